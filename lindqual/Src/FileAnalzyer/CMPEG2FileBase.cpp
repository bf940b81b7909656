#include "CMPEG2FileBase.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "LQErrorCode.h"
#include "ParserMethod/StreamParserTable.h"
#include "StreamAnalzyer/MPEG-2/MPEG2Common.h"

namespace Tavemo {
namespace Lindqual {

namespace {

// Payload kept per stream while no frame claims it (a parser that drops or
// rewrites bytes must not make the file front end grow without bound).
constexpr size_t kMaxKeptPayload = 32u << 20;
// How far past the expected position a body is looked for.
constexpr int64_t kSearchWindow = 8 << 20;

bool IsAudioId(uint8_t id)
{
    return (id >= 0xC0 && id <= 0xDF) || id == 0xBD;
}

bool IsVideoId(uint8_t id)
{
    return id >= 0xE0 && id <= 0xEF;
}

uint16_t BE16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

// Length of a PES header inside `avail` bytes (MPEG-2 or MPEG-1 form);
// -1 when it does not lie within them.
int64_t PesHeaderLength(const uint8_t* p, int64_t avail)
{
    if (avail < 9) {
        return -1;
    }
    if ((p[6] & 0xC0) == 0x80) {
        const int64_t length = 9 + p[8];
        return length <= avail ? length : -1;
    }
    // MPEG-1: stuffing, an optional buffer field, then the time stamps.
    int64_t j = 6;
    while (j < avail && j < 6 + 16 && p[j] == 0xFF) {
        ++j;
    }
    if (j < avail && (p[j] & 0xC0) == 0x40) {
        j += 2;
    }
    if (j >= avail) {
        return -1;
    }
    const uint8_t b = p[j];
    if ((b & 0xF0) == 0x20) {
        j += 5;
    } else if ((b & 0xF0) == 0x30) {
        j += 10;
    } else if (b == 0x0F) {
        j += 1;
    } else {
        return -1;
    }
    return j <= avail ? j : -1;
}

}  // namespace

CMPEG2FileBase::CMPEG2FileBase(Container container, int32_t streamType)
    : CFileParseBase(CreateStreamParser(streamType)), m_container(container)
{
}

CMPEG2FileBase::~CMPEG2FileBase() = default;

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
    m_pendingValid = false;
    CLQAutoMutexLock guard(m_lock);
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
    const uint8_t* c = m_carry.data();
    const size_t n = m_carry.size();
    size_t i = 0;
    while (i + 4 <= n) {
        if (c[i] != 0 || c[i + 1] != 0 || c[i + 2] != 1) {
            ++i;
            continue;
        }
        const uint8_t id = c[i + 3];
        if (id == 0xBA) {
            if (i + 5 > n) {
                break;
            }
            size_t length = 0;
            if ((c[i + 4] & 0xC0) == 0x40) {
                if (i + 14 > n) {
                    break;
                }
                length = 14 + (c[i + 13] & 7);
            } else if ((c[i + 4] & 0xF0) == 0x20) {
                length = 12;
            } else {
                i += 4;
                continue;
            }
            if (i + length > n) {
                break;
            }
            // The pack's first PES is read back from the pack start on.
            m_savedPackStart = m_carryPos + static_cast<int64_t>(i);
            i += length;
            continue;
        }
        if (id < 0xB9) {
            ++i;
            continue;
        }
        if (id == 0xB9) {
            i += 4;
            continue;
        }
        if (i + 6 > n) {
            break;
        }
        const size_t total = 6 + static_cast<size_t>(BE16(c + i + 4));
        if (total > n - i && !atEnd) {
            break;
        }
        // A PES cut by the end of the file ends there.
        const size_t avail = std::min(total, n - i);
        if (IsAudioId(id) || IsVideoId(id)) {
            const int64_t header = PesHeaderLength(c + i, static_cast<int64_t>(avail));
            if (header > 0) {
                const int64_t unit = m_carryPos + static_cast<int64_t>(i);
                const int64_t first = m_savedPackStart >= 0 ? m_savedPackStart : unit;
                m_savedPackStart = -1;
                AddPayload(id, id, c + i + header, static_cast<int64_t>(avail) - header, unit + header, first,
                           unit + static_cast<int64_t>(avail) - first);
            }
        }
        i += avail;
    }
    return i;
}

size_t CMPEG2FileBase::WalkTransportStream(bool atEnd)
{
    const uint8_t* c = m_carry.data();
    const size_t n = m_carry.size();
    const size_t P = kTsPacket;
    size_t i = 0;
    while (i < n) {
        if (c[i] != 0x47) {
            ++i;
            continue;
        }
        if (i + P > n && atEnd) {
            // A packet cut by the end of the file: the stream parser takes
            // its bytes on flush, so they belong to the last frame here too
            // (a frame the parser marks cut, which the index leaves out).
            TsPacket(c + i, static_cast<int64_t>(n - i), m_carryPos + static_cast<int64_t>(i));
            i = n;
            break;
        }
        if (i + P > n || (i + P == n && !atEnd)) {
            // The packet, or the byte that confirms it, is still to come;
            // a packet that ends exactly at the end of the file is whole.
            break;
        }
        bool accept = i + P == n || c[i + P] == 0x47;
        if (!accept) {
            size_t p = 1;
            for (; p < P; ++p) {
                if (c[i + p] == 0x47 && (i + p + P >= n || c[i + p + P] == 0x47)) {
                    break;
                }
            }
            if (p < P) {
                i += p;
                continue;
            }
            // No sync on either side: the packet stands when its counter is
            // the next one of its PID.
            const uint16_t pid = static_cast<uint16_t>(((c[i + 1] & 0x1F) << 8) | c[i + 2]);
            auto it = m_continuity.find(pid);
            accept = it != m_continuity.end() && (c[i + 3] & 0x0F) == ((it->second + 1) & 0x0F);
            if (!accept) {
                ++i;
                continue;
            }
        }
        const uint16_t pid = static_cast<uint16_t>(((c[i + 1] & 0x1F) << 8) | c[i + 2]);
        m_continuity[pid] = c[i + 3] & 0x0F;
        TsPacket(c + i, kTsPacket, m_carryPos + static_cast<int64_t>(i));
        i += P;
    }
    return i;
}

void CMPEG2FileBase::TsPacket(const uint8_t* p, int64_t packetLength, int64_t filePos)
{
    if (packetLength < 5 || (p[1] & 0x80)) {
        return;  // transport error
    }
    const bool unitStart = (p[1] & 0x40) != 0;
    const uint16_t pid = static_cast<uint16_t>(((p[1] & 0x1F) << 8) | p[2]);
    const int control = (p[3] >> 4) & 3;
    int64_t offset = 4;
    if (control & 2) {
        offset += 1 + p[4];
    }
    if (!(control & 1) || offset >= packetLength) {
        return;
    }
    const uint8_t* payload = p + offset;
    const int64_t length = packetLength - offset;
    if (pid == 0 || std::find(m_pmtPids.begin(), m_pmtPids.end(), pid) != m_pmtPids.end()) {
        Append(m_psiRanges, filePos, packetLength);
        if (pid == 0 && unitStart) {
            ParsePat(payload, length);
        }
        return;
    }
    if (unitStart) {
        m_tsStream.erase(pid);
        if (length < 9 || payload[0] != 0 || payload[1] != 0 || payload[2] != 1) {
            return;
        }
        const uint8_t id = payload[3];
        if (!IsAudioId(id) && !IsVideoId(id)) {
            return;
        }
        const int64_t header = PesHeaderLength(payload, length);
        if (header < 0) {
            return;
        }
        m_tsStream[pid] = id;
        AddPayload(pid, id, payload + header, length - header, filePos + offset + header, filePos, packetLength);
        return;
    }
    auto it = m_tsStream.find(pid);
    if (it != m_tsStream.end()) {
        AddPayload(pid, static_cast<uint8_t>(it->second), payload, length, filePos + offset, filePos, packetLength);
    }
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
    if (!pids.empty()) {
        m_pmtPids = std::move(pids);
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

void CMPEG2FileBase::AddPayload(int key, uint8_t streamId, const uint8_t* data, int64_t length, int64_t filePos,
                                int64_t unitFirst, int64_t unitLength)
{
    if (length <= 0) {
        return;
    }
    EsStream& st = m_streams[key];
    st.video = IsVideoId(streamId);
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

bool CMPEG2FileBase::LocateIn(EsStream& st, const uint8_t* body, int64_t length, Located* out)
{
    const int64_t size = static_cast<int64_t>(st.bytes.size());
    if (length > size) {
        return false;
    }
    const uint8_t* bytes = st.bytes.data();
    int64_t found = -1;
    const int64_t expected = std::max<int64_t>(0, st.expected - st.bytesStart);
    if (expected + length <= size && std::memcmp(bytes + expected, body, static_cast<size_t>(length)) == 0) {
        found = expected;
    } else {
        const int64_t probe = std::min<int64_t>(length, 16);
        const int64_t from = std::min(expected, size);
        const int64_t to = std::min(size, from + kSearchWindow + length);
        const uint8_t* it = bytes + from;
        const uint8_t* end = bytes + to;
        while (found < 0) {
            it = std::search(it, end, body, body + probe);
            if (it == end || it + length > bytes + size) {
                break;
            }
            if (std::memcmp(it, body, static_cast<size_t>(length)) == 0) {
                found = it - bytes;
            } else {
                ++it;
            }
        }
    }
    if (found < 0) {
        return false;
    }
    const int64_t a = st.bytesStart + found;
    const int64_t b = a + length;
    for (const Segment& seg : st.segments) {
        const int64_t from = std::max(a, seg.esPos);
        const int64_t to = std::min(b, seg.esPos + seg.length);
        if (from >= to) {
            continue;
        }
        Append(out->body, seg.filePos + (from - seg.esPos), to - from);
        Append(out->units, seg.unitFirst, seg.unitLength);
    }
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
        if (LocateIn(st, frame.body, frame.bodyLength, out)) {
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
    UpdateStatistics(*frame);
    const int result = IndexAndReport(&entry, frame, ext);
    m_pendingValid = false;
    return result;
}

void CMPEG2FileBase::OnIndexed(const LQIndexEntry& entry)
{
    if (m_pendingValid) {
        CLQAutoMutexLock guard(m_lock);
        m_located[entry.indexNumber] = std::move(m_pending);
    }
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

int CMPEG2FileBase::OnPacketFrame(const Located& located, std::vector<uint8_t>* units, std::vector<uint8_t>* body)
{
    const int r = ReadRanges(located.units, units);
    return r != 0 ? r : ReadRanges(located.body, body);
}

int CMPEG2FileBase::GetFrameByIndex(const LQIndexEntry* entry, FrameRecord* frame, FrameExtRecord* ext)
{
    FrameCopies().Clear();
    if (entry == nullptr || frame == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    LQIndexEntry found{};
    const int got = Index().GetEntry(entry->indexNumber, &found, frame, ext);
    if (got != 0) {
        return got;
    }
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
    std::vector<uint8_t> units;
    std::vector<uint8_t> body;
    const int r = OnPacketFrame(it->second, &units, &body);
    if (r != 0) {
        return r;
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
