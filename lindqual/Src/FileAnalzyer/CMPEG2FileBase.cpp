#include "CMPEG2FileBase.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "ESParse/ESParser.h"
#include "LQErrorCode.h"
#include "ParserMethod/StreamParserTable.h"
#include "StreamAnalzyer/MPEG-2/CESFrameAssembler.h"
#include "StreamAnalzyer/MPEG-2/CPESParser.h"
#include "StreamAnalzyer/MPEG-2/MPEG2Common.h"
#include "StreamAnalzyer/MPEG-2/TsPacketWalk.h"
#include "Utils/NoteCounter.h"
#include "Utils/StartCode.h"
#include "codec/FrameRate.h"

namespace Tavemo {
namespace Lindqual {

namespace {

// Payload kept per stream while no frame claims it (a parser that drops or
// rewrites bytes must not make the file front end grow without bound).
constexpr size_t kMaxKeptPayload = 32u << 20;
// How far past the expected position a body is looked for.
constexpr int64_t kSearchWindow = 8 << 20;
// The head of a picture that mending its header reads (the header and the
// picture coding extension's first bytes) and may change.
constexpr int64_t kMendedHead = 16;
// Pictures whose rate is not known last a frame at 25 frames a second.
// Program stream units as the program stream parser measures them: the
// MPEG-2 pack header (14 bytes and its stuffing), the MPEG-1 one, and the
// least a PES packet or stream map must hold to be read.
constexpr size_t kPackHeaderFixed = 14;
constexpr size_t kMpeg1PackHeader = 12;
constexpr int kMinPesLength = 16;
constexpr int kMinMapLength = 16;
constexpr size_t kNeedMore = SIZE_MAX;

bool IsVideoId(uint8_t id)
{
    return id >= 0xE0 && id <= 0xEF;
}

uint16_t BE16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

}  // namespace

CMPEG2FileBase::CMPEG2FileBase(Container container, int32_t streamType)
    : CFileParseBase(CreateStreamParser(streamType)), m_container(container)
{
}

CMPEG2FileBase::~CMPEG2FileBase() = default;

int CMPEG2FileBase::ParseFile(LQFileHolder& file, IIndexCallBack* sink)
{
    if (file && !file->IsOpen()) {
        return LQ_OPEN_ERROR;
    }
    return CFileParseBase::ParseFile(file, sink);
}

int CMPEG2FileBase::ParseSlice(LQFileHolder& file, IIndexCallBack* sink, int64_t offset, int64_t length)
{
    if (file && !file->IsOpen()) {
        return LQ_OPEN_ERROR;
    }
    if (file && offset >= 0 && length > 0) {
        length = WholeUnitsIn(*file, offset, length);
    }
    return CFileParseBase::ParseSlice(file, sink, offset, length);
}

int64_t CMPEG2FileBase::WholeUnitsIn(IFileManipulate& file, int64_t offset, int64_t length)
{
    const int64_t size = file.GetSize();
    const int64_t end = offset + length;
    if (end >= size) {
        return length;
    }
    auto read = [&](int64_t from, int64_t to, std::vector<uint8_t>* out) {
        out->resize(static_cast<size_t>(to - from));
        return file.Seek(from, 0) && file.Read(out->data(), to - from) == to - from;
    };
    std::vector<uint8_t> b;
    if (m_container == Container::TransportStream) {
        // A packet that crosses the end is left to the slice after.
        const int64_t from = std::max(offset, end - kTsPacket);
        const int64_t to = std::min(size, end + kTsPacket + 1);
        if (!read(from, to, &b)) {
            return length;
        }
        auto at = [&](int64_t pos) { return pos >= from && pos < to && b[static_cast<size_t>(pos - from)] == 0x47; };
        if (at(end) && at(end - kTsPacket)) {
            return length;
        }
        for (int64_t p = std::max(offset, end - kTsPacket + 1); p < end; ++p) {
            if (at(p) && (p + kTsPacket >= size || at(p + kTsPacket))) {
                return p - offset;
            }
        }
        return length;
    }
    // A pack that runs past the end is left to the slice after: the slice
    // ends at the last pack start before its end.
    constexpr int64_t kBlock = 0x10000;
    int64_t to = std::min(size, end + 4);
    if (!read(end, to, &b)) {
        return length;
    }
    if (Utils::StartCodeIdAt(b.data(), b.size(), 0) == 0xBA) {
        return length;
    }
    to = std::min(size, end + 3);
    while (to > offset && end - to < kMaxFrameBytes) {
        const int64_t from = std::max(offset, to - kBlock);
        if (!read(from, to, &b)) {
            return length;
        }
        for (int64_t i = static_cast<int64_t>(b.size()) - 4; i >= 0; --i) {
            if (Utils::StartCodeIdAt(b.data(), b.size(), static_cast<size_t>(i)) == 0xBA && from + i < end) {
                return from + i - offset;
            }
        }
        if (from == offset) {
            // No pack starts within the slice.
            return 0;
        }
        to = from + 3;
    }
    return length;
}

void CMPEG2FileBase::OnParseStart()
{
    m_carry.clear();
    m_carryPos = 0;
    m_streams.clear();
    m_continuity.clear();
    m_tsStream.clear();
    m_pmtPids.clear();
    m_psiRanges.clear();
    m_savedPackStart = -1;
    m_psContinues = false;
    m_psMap.clear();
    m_pendingValid = false;
    m_durationMs = 0;
    m_durationFraction = 0;
    CLQAutoMutexLock guard(m_lock);
    m_readPmtPids.clear();
    m_located.clear();
    m_unlocated = 0;
}

void CMPEG2FileBase::OnChunk(const uint8_t* data, int64_t length, int64_t filePos)
{
    if (m_carry.empty()) {
        m_carryPos = filePos;
    }
    m_carry.insert(m_carry.end(), data, data + length);
    Walk(false);
}

void CMPEG2FileBase::OnChunksEnd()
{
    Walk(true);
}

void CMPEG2FileBase::Walk(bool atEnd)
{
    const size_t used = m_container == Container::ProgramStream ? WalkProgramStream(atEnd) : WalkTransportStream(atEnd);
    const size_t consumed = atEnd ? m_carry.size() : std::min(used, m_carry.size());
    m_carry.erase(m_carry.begin(), m_carry.begin() + static_cast<std::ptrdiff_t>(consumed));
    m_carryPos += static_cast<int64_t>(consumed);
}

size_t CMPEG2FileBase::WalkProgramStream(bool atEnd)
{
    // Packs are cut and read as the program stream parser cuts and reads
    // them, so that the payload kept here is the payload its frames are
    // made of, damaged lengths included.
    const uint8_t* c = m_carry.data();
    const size_t n = m_carry.size();
    size_t i = 0;
    for (;;) {
        size_t start = i;
        size_t header = 0;
        if (!m_psContinues) {
            start = Utils::FindStartCodeOf(c, n, 0xBA, start);
            if (start + 4 > n) {
                // The last bytes may begin a pack start code.
                return atEnd ? n : std::max(i, n >= 3 ? n - 3 : 0);
            }
            if (start + kPackHeaderFixed > n) {
                return start;
            }
            header = (c[start + 4] >> 4) == 2 ? kMpeg1PackHeader : kPackHeaderFixed + (c[start + 13] & 7);
            if (start + header > n) {
                return start;
            }
        }
        bool cut = false;
        const size_t end = PackEnd(start + header, start, atEnd, &cut);
        if (end == kNeedMore) {
            return start;
        }
        if (!m_psContinues) {
            // The pack's first PES is read back from the pack start on.
            m_savedPackStart = m_carryPos + static_cast<int64_t>(start);
        }
        m_psContinues = cut;
        ProcessPack(start + header, end);
        i = end;
    }
}

size_t CMPEG2FileBase::PackEnd(size_t from, size_t start, bool atEnd, bool* cut)
{
    const uint8_t* c = m_carry.data();
    const size_t n = m_carry.size();
    size_t q = from;
    for (;;) {
        if (q + 4 > n) {
            return atEnd ? n : kNeedMore;
        }
        size_t step = 1;
        if (Utils::IsStartCodeAt(c, n, q)) {
            const uint8_t id = c[q + 3];
            if (id == 0xBA) {
                return q;
            }
            if (id >= 0xBB) {
                step = SkipUnit(q, id <= 0xBC, atEnd);
                if (step == 0) {
                    return kNeedMore;
                }
            }
        }
        q += step;
        if (q - start >= static_cast<size_t>(kMpeg2MaxHeldBytes)) {
            // The parser cuts an endless pack here and reads on from this
            // point as the pack's continuation.
            *cut = true;
            return q;
        }
    }
}

size_t CMPEG2FileBase::SkipUnit(size_t q, bool header, bool atEnd) const
{
    const uint8_t* c = m_carry.data();
    const size_t n = m_carry.size();
    // A pack, system header or PES start code.
    auto validId = [](int id) { return id >= 0xBA; };
    if (q + 6 > n) {
        return atEnd ? 4 : 0;
    }
    const size_t length = BE16(c + q + 4);
    const size_t end = q + 6 + length;
    if (end > n) {
        if (!atEnd) {
            return 0;
        }
        if (Utils::FindStartCodeWhere(c, n, q + 6, validId) < n) {
            return 6;  // the length field is wrong
        }
        return n - q;  // cut by the end of the file
    }
    if (end + 4 > n) {
        return (!header && !atEnd) ? 0 : length + 6;
    }
    if (!validId(Utils::StartCodeIdAt(c, n, end))) {
        return header ? length + 6 : 6;
    }
    return length + 6;
}

void CMPEG2FileBase::ProcessPack(size_t from, size_t end)
{
    uint8_t* c = m_carry.data();
    size_t pos = from;
    while (pos + 4 <= end) {
        if (!Utils::IsStartCodeAt(c, end, pos)) {
            // Straight on to the next start code, or the end.
            pos = Utils::FindStartCode(c, end, pos + 1);
            continue;
        }
        const uint8_t id = c[pos + 3];
        uint8_t* unit = c + pos;
        const int rest = static_cast<int>(end - pos);
        if (id == 0xBC) {
            pos += static_cast<size_t>(ReadStreamMap(unit, rest, &m_psMap));
            continue;
        }
        const int kind = ClassifyPsStream(id);
        const bool ac3 = kind != FRAME_TYPE_AUDIO && kind != FRAME_TYPE_VIDEO &&
                         CPESParser::IsPrivateStream1(0x100u | id) &&
                         CPESParser::IsAc3SubStream(CPESParser::PrivateSubStreamId(unit, rest));
        if (kind == FRAME_TYPE_AUDIO || kind == FRAME_TYPE_VIDEO || ac3) {
            if (rest < kMinPesLength) {
                pos += 4;
                continue;
            }
            PESPayload payload{};
            int offset = 0;
            const int skip = CPESParser::GetPayloadWithParse(unit, rest, &payload, &offset, false);
            // AC-3 frames are the bytes after each sub-stream header.
            const int header = ac3 ? CPESParser::kAc3SubStreamHeader : 0;
            if (payload.data != nullptr && payload.length > header) {
                const int64_t at = m_carryPos + static_cast<int64_t>(pos);
                const int64_t first = m_savedPackStart >= 0 ? m_savedPackStart : at;
                m_savedPackStart = -1;
                const uint8_t* data = payload.data + header;
                AddPayload(ac3 ? (id << 8) | payload.data[0] : id, kind == FRAME_TYPE_VIDEO, data,
                           payload.length - header, at + (data - unit), first, at + skip - first);
            }
            pos += static_cast<size_t>(skip);
        } else if (id >= 0xBC) {
            // Private and other streams are passed over whole when they fit.
            const int total = rest >= 6 ? BE16(unit + 4) + 6 : 0;
            pos += static_cast<size_t>((total >= 6 && total <= rest) ? total : 4);
        } else {
            ++pos;
        }
    }
}

int CMPEG2FileBase::ReadStreamMap(const uint8_t* data, int length, std::map<uint8_t, uint8_t>* types)
{
    // The answers of the parser's map reader; only the entries' stream
    // types are kept, which tell audio and video streams apart.
    if (length < kMinMapLength) {
        return 4;
    }
    const int mapLength = BE16(data + 4);
    const int total = mapLength + 6;
    if (length < total) {
        return 4;
    }
    const int infoLength = BE16(data + 8);
    if (infoLength + 16 > total) {
        return 4;
    }
    const int areaStart = 12 + infoLength;
    const int areaEnd = areaStart + (mapLength - infoLength - 10);
    for (int e = areaStart; e < areaEnd;) {
        if (areaEnd - e < 4) {
            return 4;
        }
        if (types != nullptr) {
            (*types)[data[e + 1]] = data[e];
        }
        const int infoBytes = BE16(data + e + 2);
        if (e + 4 + infoBytes > areaEnd) {
            return 4;
        }
        e += 4 + infoBytes;
    }
    return total;
}

int CMPEG2FileBase::ClassifyPsStream(uint8_t id) const
{
    static const uint8_t kAudioTypes[] = {0x03, 0x04, 0x0F, 0x90, 0x91, 0x92, 0x93, 0x96, 0x99, 0x9C};
    static const uint8_t kVideoTypes[] = {0x02, 0x10, 0x1B, 0x24, 0x80, 0xB0, 0xB1};
    const auto mapped = m_psMap.find(id);
    const bool isMapped = mapped != m_psMap.end();
    auto listed = [&](const uint8_t* begin, const uint8_t* end) {
        return isMapped && std::find(begin, end, mapped->second) != end;
    };
    if (listed(std::begin(kAudioTypes), std::end(kAudioTypes)) || (id >= 0xC0 && id <= 0xDF)) {
        return FRAME_TYPE_AUDIO;
    }
    if (listed(std::begin(kVideoTypes), std::end(kVideoTypes)) || IsVideoId(id)) {
        return FRAME_TYPE_VIDEO;
    }
    return 0;
}

size_t CMPEG2FileBase::WalkTransportStream(bool atEnd)
{
    const uint8_t* c = m_carry.data();
    const size_t n = m_carry.size();
    size_t i = WalkTsPackets(
        c, n, 0, atEnd,
        [this](uint16_t pid) {
            const auto it = m_continuity.find(pid);
            return it == m_continuity.end() ? uint8_t(0) : static_cast<uint8_t>(it->second | kTsCounterKnown);
        },
        [&](size_t pos) {
            const uint16_t pid = static_cast<uint16_t>(((c[pos + 1] & 0x1F) << 8) | c[pos + 2]);
            m_continuity[pid] = c[pos + 3] & 0x0F;
            TsPacket(c + pos, kTsPacket, m_carryPos + static_cast<int64_t>(pos));
        },
        [](TsPassOver, size_t, size_t) {});
    if (atEnd) {
        // A packet cut by the end of the file: the stream parser takes its
        // bytes on flush, so they belong to the last frame here too (a frame
        // the parser marks cut, which the index leaves out).
        while (i < n && c[i] != kTsSyncByte) {
            ++i;
        }
        if (i < n) {
            TsPacket(c + i, static_cast<int64_t>(n - i), m_carryPos + static_cast<int64_t>(i));
        }
        i = n;
    }
    return i;
}

void CMPEG2FileBase::TsPacket(const uint8_t* p, int64_t packetLength, int64_t filePos)
{
    // The payload as the channels of the transport stream parser take it.
    if (packetLength < 4) {
        return;
    }
    const uint16_t pid = static_cast<uint16_t>(((p[1] & 0x1F) << 8) | p[2]);
    if (pid == 0 || std::find(m_pmtPids.begin(), m_pmtPids.end(), pid) != m_pmtPids.end()) {
        Append(m_psiRanges, filePos, packetLength);
        int64_t offset = 0;
        if (pid == 0 && (p[1] & 0x40) && TsPayloadOffset(p, packetLength, &offset)) {
            ParsePat(p + offset, packetLength - offset);
        }
        return;
    }
    int64_t offset = 0;
    if (!TsPayloadOffset(p, packetLength, &offset)) {
        return;
    }
    const uint8_t* payload = p + offset;
    const int64_t length = packetLength - offset;
    const bool cut = packetLength < kTsPacket;
    PESHeaderSummary summary{};
    if ((p[1] & 0x40) &&
        CPESParser::GetHeaderSummary(payload, static_cast<int>(length), &summary) == LQ_SUCCESS) {
        const uint8_t id = payload[3];
        const int64_t header = std::min<int64_t>(summary.payloadOffset, length);
        m_tsStream[pid] = id;
        AddPayload(pid, IsVideoId(id), payload + header, length - header, filePos + offset + header, filePos,
                   packetLength);
        return;
    }
    auto it = m_tsStream.find(pid);
    if (it == m_tsStream.end() || ((p[1] & 0x40) && cut)) {
        return;
    }
    AddPayload(pid, IsVideoId(static_cast<uint8_t>(it->second)), payload, length, filePos + offset, filePos,
               packetLength);
}

bool CMPEG2FileBase::TsPayloadOffset(const uint8_t* p, int64_t packetLength, int64_t* offset)
{
    const int control = (p[3] >> 4) & 3;
    if (control == 1) {
        *offset = 4;
    } else if (control == 3 && packetLength > 4 && p[4] < 183) {
        *offset = 5 + p[4];
    } else {
        return false;
    }
    return *offset < packetLength;
}

void CMPEG2FileBase::ParsePat(const uint8_t* payload, int64_t length)
{
    if (length < 1) {
        return;
    }
    const int64_t table = 1 + payload[0];
    if (table + 8 > length || payload[table] != 0x00) {
        return;
    }
    const int64_t sectionLength = ((payload[table + 1] & 0x0F) << 8) | payload[table + 2];
    // Program entries after the 5 bytes behind the length, before the CRC.
    const int64_t end = std::min(length, table + 3 + sectionLength - 4);
    std::vector<uint16_t> pids;
    for (int64_t e = table + 8; e + 4 <= end; e += 4) {
        const uint16_t program = BE16(payload + e);
        const uint16_t pid = static_cast<uint16_t>(BE16(payload + e + 2) & 0x1FFF);
        if (program != 0 && pid != 0) {
            pids.push_back(pid);
        }
    }
    if (!pids.empty() && pids != m_pmtPids) {
        m_pmtPids = std::move(pids);
        CLQAutoMutexLock guard(m_lock);
        m_readPmtPids = m_pmtPids;
    }
}

void CMPEG2FileBase::TakePsiRanges(Located* located)
{
    if (m_psiRanges.empty() || located->units.empty()) {
        return;
    }
    // Tables read before the frame's last packet go with it; later ones wait
    // for the next frame.
    const Range& last = located->units.back();
    const int64_t end = last.first + last.length;
    std::vector<Range> all = located->units;
    std::vector<Range> waiting;
    for (const Range& r : m_psiRanges) {
        (r.first < end ? all : waiting).push_back(r);
    }
    std::sort(all.begin(), all.end(), [](const Range& a, const Range& b) { return a.first < b.first; });
    located->units.clear();
    for (const Range& r : all) {
        Append(located->units, r.first, r.length);
    }
    m_psiRanges = std::move(waiting);
}

void CMPEG2FileBase::AddPayload(int key, bool video, const uint8_t* data, int64_t length, int64_t filePos,
                                int64_t unitFirst, int64_t unitLength)
{
    if (length <= 0) {
        return;
    }
    EsStream& st = m_streams[key];
    st.video = video;
    const int64_t esPos = st.bytesStart + static_cast<int64_t>(st.bytes.size());
    st.segments.push_back({esPos, filePos, length, unitFirst, unitLength});
    st.bytes.insert(st.bytes.end(), data, data + length);
    if (st.bytes.size() > kMaxKeptPayload) {
        const size_t drop = st.bytes.size() / 2;
        st.bytes.erase(st.bytes.begin(), st.bytes.begin() + static_cast<std::ptrdiff_t>(drop));
        st.bytesStart += static_cast<int64_t>(drop);
        while (!st.segments.empty() && st.segments.front().esPos + st.segments.front().length <= st.bytesStart) {
            st.segments.pop_front();
        }
    }
}

void CMPEG2FileBase::Append(std::vector<Range>& ranges, int64_t first, int64_t length)
{
    if (!ranges.empty()) {
        Range& last = ranges.back();
        const int64_t end = last.first + last.length;
        if (first >= last.first && first <= end) {
            last.length = std::max(end, first + length) - last.first;
            return;
        }
    }
    ranges.push_back({first, length});
}

bool CMPEG2FileBase::LocateIn(EsStream& st, const uint8_t* body, int64_t length, bool mendable, Located* out)
{
    const int64_t size = static_cast<int64_t>(st.bytes.size());
    if (length > size) {
        return false;
    }
    const uint8_t* bytes = st.bytes.data();
    const int64_t expected = std::max<int64_t>(0, st.expected - st.bytesStart);
    // A mended picture differs from its payload in its first bytes only: the
    // rest agrees, and the head does once mended as the parser mended it.
    auto matchesAt = [&](int64_t at, bool mended) {
        if (at < 0 || at + length > size) {
            return false;
        }
        if (!mended) {
            return std::memcmp(bytes + at, body, static_cast<size_t>(length)) == 0;
        }
        uint8_t head[kMendedHead];
        std::memcpy(head, bytes + at, sizeof head);
        const size_t rest = static_cast<size_t>(length - kMendedHead);
        return std::memcmp(bytes + at + kMendedHead, body + kMendedHead, rest) == 0 &&
               MendMpeg2PictureHeader(head, static_cast<int>(sizeof head)) && std::memcmp(head, body, sizeof head) == 0;
    };
    auto find = [&](bool mended) -> int64_t {
        if (matchesAt(expected, mended)) {
            return expected;
        }
        // The search probes the bytes a mend leaves alone.
        const int64_t skip = mended ? kMendedHead : 0;
        const int64_t probe = std::min<int64_t>(length - skip, 16);
        const int64_t from = std::min(expected, size) + skip;
        const int64_t to = std::min(size, from + kSearchWindow + length);
        if (probe <= 0 || from >= to) {
            return -1;
        }
        const uint8_t* it = bytes + from;
        const uint8_t* end = bytes + to;
        for (;;) {
            it = std::search(it, end, body + skip, body + skip + probe);
            const int64_t at = (it - bytes) - skip;
            if (it == end || at + length > size) {
                return -1;
            }
            if (matchesAt(at, mended)) {
                return at;
            }
            ++it;
        }
    };
    int64_t found = find(false);
    if (found < 0 && mendable && length >= kMendedHead) {
        found = find(true);
        out->mended = found >= 0;
    }
    if (found < 0) {
        return false;
    }
    const int64_t a = st.bytesStart + found;
    const int64_t b = a + length;
    // Whether the body is the whole payload of its units, no more, no less.
    bool startsWhole = false;
    int64_t lastEnd = -1;
    for (const Segment& seg : st.segments) {
        const int64_t from = std::max(a, seg.esPos);
        const int64_t to = std::min(b, seg.esPos + seg.length);
        if (from >= to) {
            continue;
        }
        if (out->body.empty()) {
            startsWhole = seg.esPos == a;
        }
        lastEnd = seg.esPos + seg.length;
        Append(out->body, seg.filePos + (from - seg.esPos), to - from);
        Append(out->units, seg.unitFirst, seg.unitLength);
    }
    out->wholeUnits = startsWhole && lastEnd == b;
    // Frames of one stream come in payload order: what lies before the end
    // of this one is not needed again.
    st.expected = b;
    const int64_t drop = b - st.bytesStart;
    st.bytes.erase(st.bytes.begin(), st.bytes.begin() + static_cast<std::ptrdiff_t>(drop));
    st.bytesStart = b;
    while (!st.segments.empty() && st.segments.front().esPos + st.segments.front().length <= b) {
        st.segments.pop_front();
    }
    return !out->body.empty();
}

bool CMPEG2FileBase::Locate(const FrameRecord& frame, Located* out)
{
    if (frame.body == nullptr || frame.bodyLength <= 0) {
        return false;
    }
    for (auto& kv : m_streams) {
        EsStream& st = kv.second;
        if ((frame.frameType == FRAME_TYPE_VIDEO && !st.video) || (frame.frameType == FRAME_TYPE_AUDIO && st.video)) {
            continue;
        }
        const bool mendable = frame.frameType == FRAME_TYPE_VIDEO && frame.encodeType == ES_ENCODE_MPEG2;
        if (LocateIn(st, frame.body, frame.bodyLength, mendable, out)) {
            return true;
        }
    }
    return false;
}

int CMPEG2FileBase::OnFrame(FrameRecord* frame, FrameExtRecord* ext)
{
    if (frame == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    if (frame->validity == FRAME_LOST_MARK || frame->validity == FRAME_LEFT_OUT_MARK) {
        // Where damage lost a frame, or a frame of a program not handed on:
        // nothing to index or to locate.
        return LQ_SUCCESS;
    }
    LQIndexEntry entry{};
    Located located;
    m_pendingValid = Locate(*frame, &located);
    if (m_pendingValid) {
        TakePsiRanges(&located);
        entry.bodyFilePos = located.body.front().first;
        entry.frameFilePos = located.units.front().first;
        m_pending = std::move(located);
    } else {
        entry.bodyFilePos = -1;
        entry.frameFilePos = -1;
        ++m_unlocated;
    }
    if (m_container == Container::TransportStream && Sink() == nullptr) {
        MPEG2_WARN("[%s:%d] tid:%d, frameCallBack is empty\n");
    }
    const int result = IndexAndReport(&entry, frame, ext);
    m_pendingValid = false;
    return result;
}

void CMPEG2FileBase::OnIndexed(const LQIndexEntry& entry, const FrameRecord& frame)
{
    CountIndexed(frame);
    if (m_pendingValid) {
        CLQAutoMutexLock guard(m_lock);
        m_located[entry.indexNumber] = std::move(m_pending);
    }
}

void CMPEG2FileBase::CountIndexed(const FrameRecord& frame)
{
    LQFileStatistics& st = StatisticsToFill();
    if (frame.bodyLength > 0) {
        st.maxFrameLength = std::max(st.maxFrameLength, static_cast<uint32_t>(frame.bodyLength));
    }
    if (frame.frameType == FRAME_TYPE_AUDIO) {
        ++st.audioFrameCount;
    } else if (frame.frameType == FRAME_TYPE_VIDEO) {
        ++st.videoFrameCount;
        if (frame.subType == FRAME_SUBTYPE_I) {
            ++st.keyFrameCount;
        }
        // The picture lasts one interval at its rate: the exact fraction
        // where the stream's clock or headers tell it (1001/30 ms at
        // 30000/1001), else the whole-number rate.
        Codec::FrameRate rate = Codec::FrameRateOfRecord(frame.rate, frame.ratevalue, frame.ratedenominator);
        if (!rate.Known()) {
            rate = Codec::FrameRate{Codec::kFallbackFrameRate, 1};
        }
        const double interval = 1000.0 * rate.den / rate.num;
        const double whole = std::floor(interval);
        m_durationMs += static_cast<int64_t>(whole);
        m_durationFraction += interval - whole;
        // A sum of fractions that makes whole milliseconds may fall a rounding
        // error short of them.
        constexpr double kRounding = 1e-9;
        if (m_durationFraction >= 1.0 - kRounding) {
            const double carried = std::floor(m_durationFraction + kRounding);
            m_durationMs += static_cast<int64_t>(carried);
            m_durationFraction = std::max(0.0, m_durationFraction - carried);
        }
        st.duration = static_cast<uint32_t>(std::min<int64_t>(m_durationMs, UINT32_MAX));
    } else {
        return;
    }
    st.frameCount = st.videoFrameCount + st.audioFrameCount;
}

int CMPEG2FileBase::ReadRanges(const std::vector<Range>& ranges, std::vector<uint8_t>* out)
{
    // A range that would take the frame past its limit is left out.
    std::vector<Range> kept;
    int64_t total = 0;
    for (const Range& r : ranges) {
        if (total + r.length > kMaxFrameBytes) {
            MPEG2_WARN("[%s:%d] tid:%d, FrameLen is more than 5M.\n");
            continue;
        }
        kept.push_back(r);
        total += r.length;
    }
    if (total <= 0) {
        return LQ_BUFFER_OVERFLOW;
    }
    try {
        out->resize(static_cast<size_t>(total));
    } catch (const std::bad_alloc&) {
        return LQ_OUT_OF_MEMORY;
    }
    LQFileHolder& file = OwnFile();
    if (!file || !file->IsOpen()) {
        return LQ_READ_ERROR;
    }
    uint8_t* dst = out->data();
    for (const Range& r : kept) {
        if (!file->Seek(r.first, 0) || file->Read(dst, r.length) != r.length) {
            return LQ_READ_ERROR;
        }
        dst += r.length;
    }
    return LQ_SUCCESS;
}

int CMPEG2FileBase::OnPacketFrame(const std::vector<Range>& ranges, std::vector<uint8_t>* units,
                                  std::vector<uint8_t>* payload)
{
    units->clear();
    payload->clear();
    if (ranges.empty()) {
        return LQ_SUCCESS;
    }
    const int r = ReadRanges(ranges, units);
    if (r != LQ_SUCCESS) {
        return r;
    }
    return ParseBuffer(units->data(), static_cast<int64_t>(units->size()), payload);
}

void CMPEG2FileBase::AddPacketPayload(const uint8_t* p, int64_t packetLength, std::vector<uint8_t>* payload)
{
    int64_t offset = 0;
    if ((p[1] & 0x80) || !TsPayloadOffset(p, packetLength, &offset)) {
        return;  // transport error, or no payload
    }
    const uint8_t* data = p + offset;
    int64_t length = packetLength - offset;
    if (p[1] & 0x40) {
        // Only what follows the PES header, when the header reads.
        PESHeaderSummary summary{};
        if (CPESParser::GetHeaderSummary(data, static_cast<int>(length), &summary) != LQ_SUCCESS) {
            return;
        }
        const int64_t header = std::min<int64_t>(summary.payloadOffset, length);
        data += header;
        length -= header;
    }
    payload->insert(payload->end(), data, data + length);
}

int CMPEG2FileBase::ParseBuffer(const uint8_t* data, int64_t length, std::vector<uint8_t>* payload) const
{
    payload->clear();
    if (data == nullptr || length <= 0) {
        return LQ_SUCCESS;
    }
    CLQAutoMutexLock guard(m_lock);
    const int64_t P = kTsPacket;
    uint8_t previous = 0;
    // Out-of-step places are passed a byte at a time: the first of each kind
    // is logged, the count after the frame.
    Utils::NoteCounter notFull;
    Utils::NoteCounter notContinued;
    try {
        int64_t o = 0;
        while (o + 4 <= length) {
            if (data[o] != 0x47) {
                ++o;
                continue;
            }
            const uint8_t* p = data + o;
            const uint16_t pid = static_cast<uint16_t>(((p[1] & 0x1F) << 8) | p[2]);
            const bool last = o + P == length;
            const bool inStep = last || (o + P < length && data[o + P] == 0x47);
            if (pid == 0 || std::find(m_readPmtPids.begin(), m_readPmtPids.end(), pid) != m_readPmtPids.end()) {
                // The tables read with the frame are passed over whole.
                o += inStep ? P : 1;
                continue;
            }
            if (last) {
                AddPacketPayload(p, P, payload);
                break;
            }
            if (inStep) {
                AddPacketPayload(p, P, payload);
                previous = p[3] & 0x0F;
                o += P;
                continue;
            }
            int64_t resync = 1;
            while (resync < P && !(o + resync + P < length && data[o + resync] == 0x47 && data[o + resync + P] == 0x47)) {
                ++resync;
            }
            if (resync < P) {
                if (notFull.Note())
                    MPEG2_WARN("[%s:%d] tid:%d, Ts Packet is not full %d \n", static_cast<int>(resync));
                ++o;
                continue;
            }
            // Out of step on both sides: the packet stands when it repeats
            // the counter of the packet before.
            if ((p[3] & 0x0F) == previous) {
                AddPacketPayload(p, std::min(P, length - o), payload);
                previous = p[3] & 0x0F;
                o += P;
                continue;
            }
            if (notContinued.Note())
                MPEG2_WARN("[%s:%d] tid:%d, Ts Packet Not continue\n");
            ++o;
        }
    } catch (const std::bad_alloc&) {
        payload->clear();
        return LQ_OUT_OF_MEMORY;
    }
    if (notFull.Count() + notContinued.Count() > 1) {
        MPEG2_WARN("[%s:%d] tid:%d, Ts Packets out of step in the frame: %lld not full, %lld not continued\n",
                   static_cast<long long>(notFull.Count()), static_cast<long long>(notContinued.Count()));
    }
    return LQ_SUCCESS;
}

int CMPEG2FileBase::ParsePsBuffer(const uint8_t* data, int64_t length, std::vector<uint8_t>* payload)
{
    payload->clear();
    if (data == nullptr || length <= 0) {
        return LQ_SUCCESS;
    }
    try {
        int64_t pos = 0;
        while (pos + 4 <= length) {
            const uint8_t* p = data + pos;
            if (!Utils::IsStartCodeAt(data, static_cast<size_t>(length), static_cast<size_t>(pos))) {
                // Straight on to the next start code, or the end.
                pos = static_cast<int64_t>(Utils::FindStartCode(data, static_cast<size_t>(length), static_cast<size_t>(pos) + 1));
                continue;
            }
            const uint8_t id = p[3];
            const int rest = static_cast<int>(std::min<int64_t>(length - pos, INT32_MAX));
            if (id == 0xBA) {
                if (rest < static_cast<int>(kPackHeaderFixed)) {
                    break;
                }
                pos += (p[4] >> 4) == 2 ? kMpeg1PackHeader : kPackHeaderFixed + (p[13] & 7);
            } else if (id == 0xBC) {
                pos += ReadStreamMap(p, rest, nullptr);
            } else if ((id >= 0xC0 && id <= 0xDF) || IsVideoId(id)) {
                PESPayload unit{};
                int offset = 0;
                const int skip = CPESParser::GetPayloadWithParse(p, rest, &unit, &offset, false);
                if (unit.data != nullptr && unit.length > 0 &&
                    static_cast<int64_t>(payload->size()) + unit.length <= kMaxFrameBytes) {
                    payload->insert(payload->end(), unit.data, unit.data + unit.length);
                }
                if (!IsVideoId(id)) {
                    // An audio frame is the payload of its first PES.
                    break;
                }
                pos += skip;
            } else if (id >= 0xBB) {
                const int total = rest >= 6 ? BE16(p + 4) + 6 : 0;
                pos += (total >= 6 && total <= rest) ? total : 4;
            } else {
                ++pos;
            }
        }
    } catch (const std::bad_alloc&) {
        payload->clear();
        return LQ_OUT_OF_MEMORY;
    }
    return LQ_SUCCESS;
}

int CMPEG2FileBase::GetFrameByIndex(const LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord* ext)
{
    LQIndexEntry found{};
    const int got = LookUpIndexed(entry, frame, ext, &found);
    if (got != LQ_SUCCESS) {
        return got;
    }
    const int64_t indexedBody = frame->bodyLength;
    frame->frame = nullptr;
    frame->frameLength = 0;
    frame->body = nullptr;
    frame->bodyLength = 0;
    CLQAutoMutexLock guard(m_lock);
    auto it = m_located.find(found.indexNumber);
    if (it == m_located.end()) {
        // The parser's body was not found in the file's payload.
        return LQ_READ_ERROR;
    }
    const Located& located = it->second;
    std::vector<uint8_t> units;
    std::vector<uint8_t> body;
    // The body is the payload of the frame's units; where the parser took
    // other bytes (a frame that begins or ends inside a PES, an MPEG audio
    // frame cut from its PES packets, packets marked as damaged, a unit cut
    // by the end of the file) its own bytes are read.
    int r = LQ_SUCCESS;
    if (m_container == Container::TransportStream) {
        r = OnPacketFrame(located.units, &units, &body);
    } else {
        r = ReadRanges(located.units, &units);
        if (r == LQ_SUCCESS && located.wholeUnits) {
            r = ParsePsBuffer(units.data(), static_cast<int64_t>(units.size()), &body);
        }
    }
    if (r == LQ_SUCCESS && (!located.wholeUnits || static_cast<int64_t>(body.size()) != indexedBody)) {
        r = ReadRanges(located.body, &body);
    }
    if (r != LQ_SUCCESS) {
        return r;
    }
    if (located.mended) {
        MendMpeg2PictureHeader(body.data(), static_cast<int>(body.size()));
    }
    frame->frame = FrameCopies().Copy(units.data(), static_cast<int>(units.size()));
    frame->body = FrameCopies().Copy(body.data(), static_cast<int>(body.size()));
    if (frame->frame == nullptr || frame->body == nullptr) {
        return LQ_OUT_OF_MEMORY;
    }
    frame->frameLength = static_cast<int32_t>(units.size());
    frame->bodyLength = static_cast<int32_t>(body.size());
    return LQ_SUCCESS;
}

}  // namespace Lindqual
}  // namespace Tavemo
