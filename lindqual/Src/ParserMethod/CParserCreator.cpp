#include "ParserMethod/CParserCreator.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "CLogicData.h"
#include "ESParse/ESLog.h"
#include "FileAnalzyer/Audio/Id3Tag.h"
#include "ParserMethod/StreamParserTable.h"
#include "ParserMethod/VendorFrameChecks.h"
#include "StreamAnalzyer/MPEG-2/HikDescriptors.h"
#include "StreamTypeCode.h"
#include "codec/AdtsHeader.h"
#include "codec/NalUnitTypes.h"
#include "codec/MpegVideoStartCodes.h"

namespace Tavemo {
namespace Lindqual {

namespace {

constexpr uint32_t kAll = 0xFFFFFFFFu;

// The start-code id list is a statistic; past this many ids it holds enough
// and stops growing, so an undecidable stream cannot make it grow without end.
constexpr size_t kMaxStartCodeIds = 1u << 20;

// ASF File Properties Object and Header Extension Object GUIDs as they lie
// in a file.
const uint8_t kAsfFilePropertiesGuid[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                            0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
const uint8_t kAsfHeaderExtensionGuid[16] = {0x11, 0xD2, 0xD3, 0xAB, 0xBA, 0xA9, 0xCF, 0x11,
                                             0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};

const char kJudeTypeFunction[] = "Tavemo::Lindqual::CParserCreator::JudeType";

bool IsOldFrameWord(uint32_t word)
{
    return word == 0x1F0 || (word >= 0x1FA && word <= 0x1FD);
}

bool IsPsStartCode(uint32_t word)
{
    return word >= 0x1BA && word <= 0x1FF;
}

bool IsStartCodeLike(const uint8_t* b)
{
    return b[0] == 0 && b[1] == 0 && (b[2] == 1 || (b[2] == 0 && (b[3] == 0 || b[3] == 1)));
}

// The MVQ frame header follows the same rules as the RWVK one: a known frame
// kind, a bounded frame length and the header check byte.
bool IsQxavFrameHeader(const uint8_t* header)
{
    return IsRWVKFrameHeader(header);
}

// A recorder's own unit before a picture (00 00 01 FC or FD and private
// bytes): its first byte has the forbidden bit of a NAL header set, so it is
// no unit of an H.264 or H.265 stream, and decoders pass over it.
bool IsRecorderUnit(uint8_t id) { return id == 0xFC || id == 0xFD; }

bool IsSliceId(int id)
{
    return id >= 0x01 && id <= 0xAF;
}

// The probes of the source format table by section, in the table's order,
// gathered once.
struct ProbeLists {
    std::vector<const SourceProbe*> head;
    std::vector<const SourceProbe*> middle;
    std::vector<const SourceProbe*> tail;
    // The head probes that apply to every window (a middle probe of every
    // window counts as ranged: every window then takes the whole way).
    std::vector<const SourceProbe*> everyWindow;
    // The windows a head or middle probe names exactly, sorted, and the head
    // or middle probes that name a range or a prefix.
    std::vector<uint32_t> exact;
    std::vector<const SourceProbe*> ranged;
};

const ProbeLists& Lists()
{
    static const ProbeLists lists = [] {
        ProbeLists l;
        for (size_t i = 0; i < SourceFormatTable::kCount; ++i) {
            for (const SourceProbe& p : SourceFormatTable::kRows[i].probes) {
                if (p.probe == nullptr) {
                    break;
                }
                if (p.section == ProbeSection::Tail) {
                    l.tail.push_back(&p);
                    continue;
                }
                (p.section == ProbeSection::Head ? l.head : l.middle).push_back(&p);
                if (p.mask == 0 && p.section == ProbeSection::Head) {
                    l.everyWindow.push_back(&p);
                } else if (p.mask == kAll && p.low == p.high) {
                    l.exact.push_back(p.low);
                } else {
                    l.ranged.push_back(&p);
                }
            }
        }
        std::sort(l.exact.begin(), l.exact.end());
        return l;
    }();
    return lists;
}

bool Applies(const SourceProbe& p, uint32_t window)
{
    const uint32_t v = window & p.mask;
    return v >= p.low && v <= p.high;
}

}  // namespace

// --- judge loop ---------------------------------------------------------

int32_t CParserCreator::JudgeStreamType(CLogicData* data)
{
    if (data == nullptr) {
        return 0;
    }
    const int size = data->GetSize();
    m_data = data;
    m_size = size;
    m_startIsOldFrame = StartsWithOldFrame();
    m_scanning = true;
    // The buffered bytes lie in one piece; GetByte serves the input kinds
    // where they do not.
    const uint8_t* bytes = size > 0 ? data->GetData(0, size) : nullptr;
    uint32_t window = 0xFFFFFFFFu;
    int32_t code = 0;
    m_needMore = false;
    for (int i = 0; i < size && code == 0 && !m_needMore; ++i) {
        window = (window << 8) | (bytes != nullptr ? bytes[i] : data->GetByte(i));
        code = JudeType(data, window, i - 3);
    }
    m_scanning = false;
    if (size >= kStatisticFrom) {
        m_seenMoreThan4095 = 1;
    }
    if (size >= kDropFrom) {
        m_seenMoreThan32767 = 1;
    }
    if (code != 0) {
        return code;
    }
    if (m_needMore) {
        // The next call scans the data again from its start, more of it.
        m_needMore = false;
        m_startCodeIds.clear();
        data->SetIndex(0);
        return 0;
    }
    if (m_seenMoreThan32767) {
        code = RawStreamDecision();
        data->SetIndex(std::max(size - 3, 0));
        return code;
    }
    if (m_seenMoreThan4095) {
        code = RawStreamDecision();
        data->SetIndex(0);
        return code;
    }
    m_startCodeIds.clear();
    data->SetIndex(0);
    return 0;
}

int32_t CParserCreator::JudeType(CLogicData* data, uint32_t window, int pos)
{
    if (data == nullptr) {
        return 0;
    }
    m_data = data;
    m_size = data->GetSize();
    m_window = window;
    m_pos = pos;
    const int32_t code = MagicDecision();
    if (code > 0) {
        // Finding the type is the normal course of every conversion: a
        // debug line, not a warning on the user's terminal.
        ES_LOG_AT(::Tavemo::Baskel::LOG_DEBUG, kJudeTypeFunction, "[%s:%d] tid:%d, StreamType:%d\n", code);
        return code;
    }
    if ((window & 0xFFFFFF00u) == 0x100u && m_startCodeIds.size() < kMaxStartCodeIds) {
        m_startCodeIds.push_back(static_cast<uint8_t>(window & 0xFF));
    }
    return 0;
}

std::unique_ptr<IStreamAnalzyer> CParserCreator::CreateStreamObject(int32_t streamType)
{
    return CreateStreamParser(streamType);
}

// --- the magic decision ---------------------------------------------------

int32_t CParserCreator::RunRows(const ProbeList& rows, int32_t noMatch)
{
    for (const SourceProbe* row : rows) {
        if (!Applies(*row, m_window)) {
            continue;
        }
        const int32_t result = (this->*row->probe)();
        if (result != GO_NEXT_ROW) {
            return result;
        }
    }
    return noMatch;
}

bool CParserCreator::MayMatchRow(uint32_t w)
{
    const ProbeLists& lists = Lists();
    for (const SourceProbe* row : lists.ranged) {
        if (Applies(*row, w)) {
            return true;
        }
    }
    return std::binary_search(lists.exact.begin(), lists.exact.end(), w);
}

int32_t CParserCreator::MagicDecision()
{
    const ProbeLists& lists = Lists();
    int32_t result = 0;
    if (!MayMatchRow(m_window)) {
        // Only the probes that every window runs, then the tail.
        result = RunRows(lists.everyWindow, GO_TAIL);
    } else {
        result = RunRows(lists.head, GO_MIDDLE);
        if (result == GO_MIDDLE) {
            result = RunRows(lists.middle, GO_TAIL);
        }
    }
    if (result == GO_TAIL || result == GO_TAIL_ADTS) {
        return Tail(result == GO_TAIL_ADTS);
    }
    return result;
}

int32_t CParserCreator::Tail(bool fromAdts)
{
    m_tailAfterId3 = fromAdts;
    return RunRows(Lists().tail, 0);
}

// --- tail probes ------------------------------------------------------------

int32_t CParserCreator::ProbeId3()
{
    return !m_tailAfterId3 && m_pos == 0 ? AudioBehindId3() : GO_NEXT_ROW;
}

int32_t CParserCreator::ProbeAdts()
{
    return m_pos >= 0 && AdtsWalk() ? STREAM_TYPE_AAC : GO_NEXT_ROW;
}

int32_t CParserCreator::ProbeXgzt()
{
    const uint8_t* p = At(0, 72);
    return (p != nullptr && std::memcmp(p, "AAAAAAAA", 8) == 0) ? STREAM_TYPE_XGZT : 0;
}

int32_t CParserCreator::ProbeHbV30()
{
    const uint8_t* text = m_pos > 0 ? m_data->GetData(0, m_pos) : nullptr;
    if (text != nullptr) {
        static const char* const kTags[] = {"HBGKSTREAMV30", "HBGKIPCH", "HBGKIPCB"};
        for (const char* tag : kTags) {
            const size_t n = std::strlen(tag);
            if (std::search(text, text + m_pos, tag, tag + n) != text + m_pos) {
                return STREAM_TYPE_HB_V30;
            }
        }
    }
    return 0;
}

// --- bounded reads --------------------------------------------------------

const uint8_t* CParserCreator::At(int64_t offset, int64_t length) const
{
    const int64_t start = static_cast<int64_t>(m_pos) + offset;
    if (start < 0 || length <= 0 || start + length > m_size || start > INT_MAX) {
        return nullptr;
    }
    return m_data->GetData(static_cast<int>(start), static_cast<int>(length));
}

bool CParserCreator::BE32(int64_t offset, uint32_t* out) const
{
    const uint8_t* p = At(offset, 4);
    if (p == nullptr) {
        return false;
    }
    *out = (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
    return true;
}

bool CParserCreator::LE32(int64_t offset, uint32_t* out) const
{
    const uint8_t* p = At(offset, 4);
    if (p == nullptr) {
        return false;
    }
    *out = (static_cast<uint32_t>(p[3]) << 24) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[1]) << 8) | p[0];
    return true;
}

bool CParserCreator::IsBE32(int64_t offset, uint32_t value) const
{
    uint32_t v = 0;
    return BE32(offset, &v) && v == value;
}

// --- head probes ------------------------------------------------------------

int32_t CParserCreator::ProbeRiff()
{
    uint32_t form = 0;
    if (BE32(8, &form)) {
        if (form == WindowWord("AVI ")) {
            return STREAM_TYPE_AVI;
        }
        if (form == WindowWord("WAVE")) {
            return STREAM_TYPE_WAV;
        }
    }
    return GO_TAIL;
}

int32_t CParserCreator::ProbeQxii()
{
    return m_pos == 0 ? STREAM_TYPE_QXAV : GO_NEXT_ROW;
}

int32_t CParserCreator::ProbeQxav()
{
    const uint8_t* header = At(0, 24);
    return (header != nullptr && IsQxavFrameHeader(header)) ? STREAM_TYPE_QXAV : GO_MIDDLE;
}

int32_t CParserCreator::ProbeOldFormats()
{
    // Three recorder generations differ in which head word has the short
    // header and which the key-frame header. Any other window looks at the
    // start of the data, where all three probes read the same word.
    const bool chain = (m_window >= 0x1FA && m_window <= 0x1FD)
                           ? FrameChainProbe(8, 16) || FrameChainProbe(16, 8) || FrameChainProbe(12, 20)
                           : FrameChainProbe(8, 16);
    if (chain || QxptProbe()) {
        return STREAM_TYPE_OLD_FAMILY;
    }
    return GO_NEXT_ROW;
}

bool CParserCreator::FrameChainProbe(int firstHeader, int secondHeader)
{
    const uint32_t w = m_window;
    int64_t payload = 0;
    int64_t next = 0;
    if (w >= 0x1FA && w <= 0x1FD) {
        const int header = (w == 0x1FA || w == 0x1FC) ? firstHeader : secondHeader;
        uint32_t field = 0;
        if (!LE32(header <= 12 ? 4 : 12, &field)) {
            return false;
        }
        payload = static_cast<int64_t>(m_pos) + header;
        next = payload + (field & 0xFFFFFF);
    }
    if (payload == 0) {
        // Any other window checks the start of the data: the same answer
        // for every window of one scan.
        return m_scanning ? m_startIsOldFrame : StartsWithOldFrame();
    }
    if (payload < 0 || payload + 4 > m_size || next < 0 || next + 4 > m_size) {
        return false;
    }
    const uint8_t* start = m_data->GetData(static_cast<int>(payload), 4);
    const uint8_t* follow = m_data->GetData(static_cast<int>(next), 4);
    if (start == nullptr || follow == nullptr || !IsStartCodeLike(start)) {
        return false;
    }
    const uint32_t word = (static_cast<uint32_t>(follow[0]) << 24) | (static_cast<uint32_t>(follow[1]) << 16) |
                          (static_cast<uint32_t>(follow[2]) << 8) | follow[3];
    return IsOldFrameWord(word);
}

bool CParserCreator::StartsWithOldFrame() const
{
    const uint8_t* start = m_size >= 4 ? m_data->GetData(0, 4) : nullptr;
    if (start == nullptr || !IsStartCodeLike(start)) {
        return false;
    }
    const uint32_t word = (static_cast<uint32_t>(start[0]) << 24) | (static_cast<uint32_t>(start[1]) << 16) |
                          (static_cast<uint32_t>(start[2]) << 8) | start[3];
    if (!IsOldFrameWord(word)) {
        return false;
    }
    if (word == 0x1F0) {
        return true;
    }
    // Behind a picture's header (8, 12, 16 or 20 bytes, by generation) its
    // payload starts with a start code, and the header states the payload's
    // length (at byte 4, or at byte 12 in the longer headers), which is not
    // 0. A raw elementary stream whose recorder puts a unit of its own
    // (00 00 01 FC or FD and a few private bytes) before each picture has
    // no start code there, or one that only a header stating no payload
    // would put there (the picture's four-byte start code behind a 12-byte
    // unit reads as a length of 0); data too short to tell still counts as
    // the older frames.
    const bool shortWord = word == 0x1FA || word == 0x1FC;
    const int headers[3] = {shortWord ? 8 : 16, shortWord ? 16 : 8, shortWord ? 12 : 20};
    for (const int header : headers) {
        const uint8_t* payload = m_size >= header + 4 ? m_data->GetData(header, 4) : nullptr;
        if (payload == nullptr) {
            return true;
        }
        const uint8_t* length = m_data->GetData(header <= 12 ? 4 : 12, 3);
        if (IsStartCodeLike(payload) && (length == nullptr || (length[0] | length[1] | length[2]) != 0)) {
            return true;
        }
    }
    return false;
}

bool CParserCreator::QxptProbe()
{
    if (m_window != WindowWord("QXPT")) {
        return false;
    }
    if (++m_qxptCount >= 3) {
        return true;
    }
    uint32_t length = 0;
    return LE32(4, &length) && IsBE32(8 + static_cast<int64_t>(length), WindowWord("QXPT"));
}

bool CParserCreator::OldAudioProbe() const
{
    const uint8_t* field = At(6, 2);
    if (field == nullptr) {
        return false;
    }
    const int64_t length = field[0] | (field[1] << 8);
    if (IsBE32(8 + length, 0x1F0)) {
        return true;
    }
    uint32_t word = 0;
    return BE32(16 + length, &word) && IsOldFrameWord(word);
}

int32_t CParserCreator::ProbeHbHead()
{
    return ++m_hbHeadCount > 5 ? STREAM_TYPE_OLD_FAMILY : GO_TAIL;
}

int32_t CParserCreator::ProbeOldAudio()
{
    if (OldAudioProbe() && m_oldAudioCount++ > 10) {
        return STREAM_TYPE_OLD_FAMILY;
    }
    return GO_TAIL;
}

int32_t CParserCreator::ProbeSsav()
{
    uint32_t length = 0;
    if (LE32(21, &length) && IsBE32(25 + static_cast<int64_t>(length), WindowWord("SSAV"))) {
        return STREAM_TYPE_SSAV;
    }
    return GO_TAIL;
}

int32_t CParserCreator::ProbeStarEx()
{
    uint32_t kind = 0;
    if (LE32(4, &kind) && (kind == 1 || kind == 3) && ++m_starExCount >= 3) {
        return STREAM_TYPE_STAREX;
    }
    return GO_TAIL;
}

int32_t CParserCreator::ProbeProgramStream()
{
    return ProgramStreamWalk() ? STREAM_TYPE_PS : GO_MIDDLE;
}

bool CParserCreator::ProgramStreamWalk()
{
    const int size = m_size;
    uint32_t v = 0xFFFFFFFFu;
    int d = std::max(m_pos, 0);
    while (d < size) {
        v = (v << 8) | m_data->GetByte(d);
        const int left = size - d;
        bool jumped = false;
        if (v == 0x1BA && left > 10) {
            // Pack header: ten bytes, then as many stuffing bytes as the low
            // three bits of the tenth say.
            const int stuffing = m_data->GetByte(d + 10) & 7;
            if (left <= stuffing + 10) {
                return false;
            }
            d += stuffing + 11;
            jumped = true;
        } else if (v == 0x1BB && left > 9) {
            // System header: eight fixed bytes, then 3-byte stream entries
            // whose first byte has its top bit set.
            d += 9;
            uint8_t b = m_data->GetByte(d);
            while ((b & 0x80) != 0 && size - d > 3) {
                d += 3;
                b = m_data->GetByte(d);
            }
            if ((b & 0x80) != 0) {
                return false;
            }
            jumped = true;
        } else if (v >= 0x1BC && v <= 0x1FF && left > 2) {
            const int length = (m_data->GetByte(d + 1) << 8) | m_data->GetByte(d + 2);
            d += length;
            if (d + 2 >= size - 1) {
                return false;
            }
            d += 3;
            jumped = true;
        }
        if (!jumped) {
            ++d;
            continue;
        }
        uint32_t word = 0;
        if (d >= 0 && d + 4 <= size) {
            const uint8_t* p = m_data->GetData(d, 4);
            word = (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
                   (static_cast<uint32_t>(p[2]) << 8) | p[3];
        }
        if (IsPsStartCode(word) && ++m_psCount >= 2) {
            return true;
        }
        v = 0xFFFFFFFFu;
    }
    return false;
}

int32_t CParserCreator::ProbeAsf()
{
    const uint8_t* guid = At(0, 16);
    return (guid != nullptr && std::memcmp(guid, kAsfFilePropertiesGuid, 16) == 0) ? STREAM_TYPE_ASF : GO_TAIL;
}

int32_t CParserCreator::ProbeMp4Box()
{
    return ++m_mp4BoxCount >= 2 ? STREAM_TYPE_MP4 : GO_MIDDLE;
}

int32_t CParserCreator::ProbeHikFile()
{
    return m_pos == 0 ? STREAM_TYPE_HIKPRIV : GO_NEXT_ROW;
}

int32_t CParserCreator::ProbeFlv()
{
    return m_pos == 0 ? STREAM_TYPE_FLV : GO_NEXT_ROW;
}

int32_t CParserCreator::ProbeLiyuan()
{
    const uint8_t* kind = At(11, 1);
    if (kind != nullptr) {
        switch (*kind) {
        case 0x10:
        case 0x40:
        case 0x51:
        case 0x52:
        case 0x62:
            return STREAM_TYPE_LIYUAN;
        default:
            break;
        }
    }
    return GO_TAIL;
}

int32_t CParserCreator::ProbeTransportStream()
{
    return TransportStreamProbe() ? STREAM_TYPE_TS : GO_MIDDLE;
}

bool CParserCreator::TransportStreamProbe()
{
    for (int64_t p = static_cast<int64_t>(m_pos) + 188; p >= 0 && p < m_size; p += 188) {
        if (m_data->GetByte(static_cast<int>(p)) != 0x47) {
            m_tsCount = 0;
            return false;
        }
        if (++m_tsCount >= 10) {
            return true;
        }
    }
    return false;
}

int32_t CParserCreator::ProbeRwvk()
{
    const uint8_t* header = At(0, 24);
    return (header != nullptr && IsRWVKFrameHeader(header)) ? STREAM_TYPE_RWVK : GO_MIDDLE;
}

int32_t CParserCreator::ProbeCrearo()
{
    uint32_t length = 0;
    if (BE32(4, &length) && IsBE32(length, WindowWord("####"))) {
        return STREAM_TYPE_CREARO;
    }
    return GO_TAIL;
}

int32_t CParserCreator::ProbeH3c()
{
    return ++m_h3cCount > 5 ? STREAM_TYPE_H3C : GO_TAIL;
}

int32_t CParserCreator::ProbeHengyi()
{
    return ++m_hengyiCount > 5 ? STREAM_TYPE_HENGYI : GO_TAIL;
}

int32_t CParserCreator::ProbeHuangheFile()
{
    return m_pos == 0 ? STREAM_TYPE_HUANGHE : GO_MIDDLE;
}

int32_t CParserCreator::ProbeHuangheCode()
{
    uint32_t a = 0;
    uint32_t b = 0;
    if (LE32(12, &a) && a == 0x06070809u && LE32(40, &b) && b == 0x0A0B0C0Du) {
        return STREAM_TYPE_HUANGHE;
    }
    return GO_MIDDLE;
}

int32_t CParserCreator::ProbeDali()
{
    const uint8_t* tag = At(0, 7);
    if (tag != nullptr && (std::memcmp(tag, "DALI264", 7) == 0 || std::memcmp(tag, "DALIMP4", 7) == 0)) {
        return STREAM_TYPE_DALI;
    }
    return GO_TAIL;
}

int32_t CParserCreator::ProbeDaliSync()
{
    return ++m_daliSyncCount > 5 ? STREAM_TYPE_DALI : GO_TAIL;
}

int32_t CParserCreator::ProbeLvff()
{
    return ++m_lvffCount >= 2 ? STREAM_TYPE_LVFF : GO_MIDDLE;
}

int32_t CParserCreator::ProbePu8000Tag()
{
    m_pu8000Count += 5;
    return m_pu8000Count > 10 ? STREAM_TYPE_PU8000 : GO_TAIL;
}

int32_t CParserCreator::ProbePu8000Frame()
{
    uint32_t a = 0;
    uint32_t b = 0;
    uint32_t length = 0;
    uint32_t c = 0;
    uint32_t d = 0;
    if (LE32(0, &a) && a == 1 && LE32(4, &b) && b == 1 && LE32(16, &length) &&
        LE32(24 + static_cast<int64_t>(length), &c) && c == 1 && LE32(28 + static_cast<int64_t>(length), &d) &&
        d == 1) {
        return STREAM_TYPE_PU8000;
    }
    return ProbeHikPrivate();
}

int32_t CParserCreator::ProbeStar()
{
    m_starCount += 5;
    return m_starCount > 10 ? STREAM_TYPE_STAR : GO_TAIL;
}

int32_t CParserCreator::ProbeStarFggf()
{
    m_starCount += 5;
    return m_starCount >= 10 ? STREAM_TYPE_STAR : GO_TAIL;
}

int32_t CParserCreator::ProbeJvs()
{
    return ++m_jvsCount > 5 ? STREAM_TYPE_ZWSJ : GO_MIDDLE;
}

int32_t CParserCreator::ProbeMdvr()
{
    const uint8_t* kind = At(4, 1);
    return (kind != nullptr && *kind == 'X') ? STREAM_TYPE_MDVRX : STREAM_TYPE_H264;
}

int32_t CParserCreator::ProbeSanli()
{
    uint32_t length = 0;
    if (LE32(4, &length) && IsBE32(32 + static_cast<int64_t>(length), 0x000D5354u)) {
        return STREAM_TYPE_SANLI;
    }
    return GO_TAIL;
}

int32_t CParserCreator::ProbeLaunch()
{
    const uint8_t* text = At(0, 60);
    return (text != nullptr && std::memcmp(text, "LAUNCHDIGITAL", 13) == 0) ? STREAM_TYPE_LANGCHI : GO_TAIL;
}

int32_t CParserCreator::ProbeIfv()
{
    const uint8_t* guid = At(0, 16);
    return (guid != nullptr && std::memcmp(guid, kAsfHeaderExtensionGuid, 16) == 0) ? STREAM_TYPE_IFV : GO_TAIL;
}

// --- middle probes ----------------------------------------------------------

int32_t CParserCreator::ProbeDvr()
{
    return ++m_dvrCount >= 5 ? STREAM_TYPE_DVR : GO_TAIL;
}

int32_t CParserCreator::ProbeTdwy()
{
    uint32_t length = 0;
    uint32_t word = 0;
    if (LE32(20, &length) && BE32(32 + static_cast<int64_t>(length), &word) &&
        (word == 2 || word == 0x11600 || word == 0x1A000)) {
        return STREAM_TYPE_TDWY;
    }
    return GO_TAIL;
}

int32_t CParserCreator::ProbeImkh()
{
    const uint8_t* header = At(0, 40);
    if (header == nullptr) {
        return 0;
    }
    const int system = header[8] | (header[9] << 8);
    switch (system) {
    case HIK_SYSTEM_PRIVATE:
        return STREAM_TYPE_HIKPRIV;
    case HIK_SYSTEM_PS:
        return STREAM_TYPE_HIKPS;
    case HIK_SYSTEM_MP4:
        return STREAM_TYPE_MP4;
    case HIK_SYSTEM_ASF:
        return STREAM_TYPE_ASF;
    case HIK_SYSTEM_ELEMENTARY: {
        const int codec = header[10] | (header[11] << 8);
        if (codec == HIK_VIDEO_MPEG4) {
            return STREAM_TYPE_MPEG4;
        }
        return codec == HIK_VIDEO_H264 ? STREAM_TYPE_H264 : 0;
    }
    default:
        return GO_TAIL;
    }
}

int32_t CParserCreator::ProbeHikPrivate()
{
    const uint8_t* group = At(0, 48);
    if (group == nullptr) {
        return 0;
    }
    int32_t width = 0;
    int32_t height = 0;
    if (!HikGroupHeaderCheck(group, &width, &height, nullptr)) {
        return GO_TAIL_ADTS;
    }
    const uint8_t* block = At(48, 20);
    if (block == nullptr) {
        return 0;
    }
    return HikBlockCheck(block, width, height) ? STREAM_TYPE_HIKPRIV : GO_TAIL_ADTS;
}

int32_t CParserCreator::ProbeKaer()
{
    return m_pos == 0 ? STREAM_TYPE_KAER : GO_TAIL;
}

// --- tail walk --------------------------------------------------------------

int32_t CParserCreator::AudioBehindId3()
{
    // ADTS AAC files carry ID3v2 tags as MP3 files do: the frames behind the
    // tags decide. Frames of packed audio can be large from the first one on
    // (no priming frames of a few bytes), so the five the walk wants may lie
    // beyond the first block: the decision waits for them.
    int64_t at = 0;
    for (const uint8_t* h = At(0, kId3v2HeaderLength); h != nullptr; h = At(at, kId3v2HeaderLength)) {
        const int64_t length = Id3v2TagLength(h);
        if (length == 0) {
            break;
        }
        at += length;
    }
    const uint8_t* frame = At(at, 2);
    if (frame == nullptr) {
        return WaitForMoreOr(STREAM_TYPE_MP3);
    }
    if (frame[0] == 0xFF && (frame[1] & 0xF0) == 0xF0) {
        // Only the frames behind the tags count, each call anew.
        m_adtsCount = 0;
        bool ranOut = false;
        if (AdtsWalk(at, &ranOut)) {
            return STREAM_TYPE_AAC;
        }
        if (ranOut) {
            return WaitForMoreOr(STREAM_TYPE_MP3);
        }
    }
    return STREAM_TYPE_MP3;
}

int32_t CParserCreator::WaitForMoreOr(int32_t answer)
{
    if (m_size >= kMaxId3Wait) {
        return answer;
    }
    m_needMore = true;
    return 0;
}

bool CParserCreator::AdtsWalk(int64_t from, bool* ranOut)
{
    if (ranOut != nullptr) {
        *ranOut = false;
    }
    int64_t s = from;
    while (static_cast<int64_t>(m_pos) + s + 12 <= m_size) {
        if (static_cast<int64_t>(m_pos) + s + kId3v1Length == m_size) {
            // An ID3v1 tag ends the file.
            const uint8_t* tag = At(s, kId3v1Length);
            if (tag != nullptr && IsId3v1Tag(tag)) {
                return m_adtsCount >= kAdtsFramesToDecide;
            }
        }
        // Packed audio of live streams starts each segment with an ID3v2
        // tag: the frames behind it go on from those before it.
        const uint8_t* tag = At(s, kId3v2HeaderLength);
        const int64_t tagLength = tag != nullptr ? Id3v2TagLength(tag) : 0;
        if (tagLength > 0) {
            s += tagLength;
            continue;
        }
        const uint8_t* h = At(s, 12);
        Codec::AdtsHeader a;
        if (h == nullptr || !Codec::IsAdtsSync(h) || !Codec::ReadAdtsHeader(h, 12, &a)) {
            m_adtsCount = 0;
            return false;
        }
        // The single-bit fields a recorder leaves 0.
        if (a.privateBit != 0 || a.original != 0 || a.home != 0 || a.copyrightIdBit != 0 || a.copyrightIdStart != 0) {
            m_adtsCount = 0;
            return false;
        }
        const int frameLength = a.frameLength;
        if (frameLength > 7) {
            s += frameLength;
            // Frames that follow one another decide: what comes after them
            // (a damaged frame, the next recording) is the parser's matter.
            if (++m_adtsCount >= kAdtsFramesToDecide) {
                return true;
            }
        } else {
            s += 1;
        }
    }
    if (ranOut != nullptr) {
        *ranOut = m_adtsCount < kAdtsFramesToDecide;
    }
    return m_adtsCount >= kAdtsFramesToDecide;
}

// --- raw elementary-stream statistic ----------------------------------------

int32_t CParserCreator::RawStreamDecision()
{
    if (IsMpeg4Stream()) {
        return STREAM_TYPE_MPEG4;
    }
    if (IsMpeg2Stream()) {
        return STREAM_TYPE_MPEG2;
    }
    if (m_sliceRun != 0) {
        return 0;
    }
    if (IsH264Stream()) {
        return STREAM_TYPE_H264;
    }
    if (IsH265Stream()) {
        return STREAM_TYPE_H265;
    }
    if (IsSvacStream()) {
        return STREAM_TYPE_SVAC;
    }
    return 0;
}

bool CParserCreator::IsMpeg4Stream() const
{
    const int size = m_data->GetSize();
    const uint8_t* bytes = size > 0 ? m_data->GetData(0, size) : nullptr;
    int vop = 0;
    int vo = 0;
    int videoObject = 0;
    int vol = 0;
    int gop = 0;
    int other = 0;
    uint32_t w = 0xFFFFFFFFu;
    for (int i = 0; i < size; ++i) {
        w = (w << 8) | (bytes != nullptr ? bytes[i] : m_data->GetByte(i));
        if (w < 0x002 || w > 0x1FF) {
            continue;
        }
        if (w == 0x1B6) {
            ++vop;
        } else if (w == 0x1B5) {
            ++vo;
        } else if (w >= 0x100 && w <= 0x11F) {
            ++videoObject;
        } else if (w >= 0x120 && w <= 0x12F) {
            ++vol;
        } else if (w == 0x1B7 || w == 0x1B8) {
            ++gop;
        } else if ((w >= 0x1B0 && w <= 0x1B4) || (w >= 0x1BA && w <= 0x1C3)) {
            // neutral codes
        } else {
            ++other;
        }
    }
    if (gop > 0 && 2 * gop < vop) {
        other += gop;
    }
    return vop >= vo && vop >= vol && videoObject >= vol && vol > 0 && other == 0 && vop + videoObject > 4;
}

bool CParserCreator::IsMpeg2Stream()
{
    int prev = 0;
    int sequences = 0;
    int pictures = 0;
    int inOrder = 0;
    int outOfOrder = 0;
    int vops = 0;
    int run = 0;
    bool seen = false;
    for (const uint8_t id : m_startCodeIds) {
        if (prev == Codec::Mpeg2Start::kSequenceHeader &&
            (id == Codec::Mpeg2Start::kExtension || id == Codec::Mpeg2Start::kGroup)) {
            ++sequences;
            seen = true;
        } else if (id == Codec::Mpeg2Start::kPicture) {
            ++pictures;
        } else if (id == Codec::Mpeg4Start::kVop) {
            ++vops;
        } else if (IsSliceId(id)) {
            if (IsSliceId(prev)) {
                if (id >= prev) {
                    ++inOrder;
                } else {
                    ++outOfOrder;
                }
                run = (id == prev + 1) ? run + 1 : 0;
            } else if (id == 0x01) {
                ++inOrder;
            } else {
                ++outOfOrder;
            }
        }
        prev = id;
    }
    if (run >= 5) {
        m_sliceRun = 1;
    }
    return seen && 9 * sequences <= 10 * pictures && 9 * pictures <= 10 * inOrder && vops == 0 &&
           inOrder > outOfOrder;
}

bool CParserCreator::IsH264Stream() const
{
    int prevType = -1;
    int count = 0;
    bool seen = false;
    for (const uint8_t id : m_startCodeIds) {
        if (IsRecorderUnit(id)) {
            continue;
        }
        if (id >= 0xBA && id <= 0xFE) {
            return false;
        }
        const int t = Codec::H264Nal::TypeOf(id);
        if (prevType == Codec::H264Nal::kSps && t == Codec::H264Nal::kPps) {
            ++count;
            seen = true;
        } else if (Codec::H264Nal::IsPictureSlice(t)) {
            ++count;
        }
        prevType = t;
        if (seen && count > 5) {
            return true;
        }
    }
    return false;
}

bool CParserCreator::IsH265Stream() const
{
    bool vps = false;
    bool sps = false;
    bool pps = false;
    int slices = 0;
    for (const uint8_t id : m_startCodeIds) {
        if (IsRecorderUnit(id)) {
            continue;
        }
        if (id >= 0xBA && id <= 0xFE) {
            return false;
        }
        const int t = Codec::H265Nal::TypeOf(id);
        if (t == Codec::H265Nal::kVps) {
            vps = true;
        } else if (t == Codec::H265Nal::kSps) {
            sps = true;
        } else if (t == Codec::H265Nal::kPps) {
            pps = true;
        } else if (Codec::H265Nal::IsVcl(t)) {
            ++slices;
        }
        if (vps && sps && pps && slices > 5) {
            return true;
        }
    }
    return false;
}

bool CParserCreator::IsSvacStream() const
{
    int prevType = -1;
    int count = 0;
    bool seen = false;
    for (const uint8_t id : m_startCodeIds) {
        const int t = (id >> 2) & 0x0F;
        if (prevType == 7 && t == 8) {
            ++count;
            seen = true;
        } else if (t >= 1 && t <= 4) {
            ++count;
        }
        prevType = t;
        if (seen && count > 5) {
            return true;
        }
    }
    return false;
}

}  // namespace Lindqual
}  // namespace Tavemo
