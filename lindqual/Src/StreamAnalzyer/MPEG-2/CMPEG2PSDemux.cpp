#include "StreamAnalzyer/MPEG-2/CMPEG2PSDemux.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "StreamAnalzyer/MPEG-2/CHikPsStream.h"
#include "StreamAnalzyer/MPEG-2/ESFrameStart.h"
#include "CodecTable.h"
#include "Utils/StartCode.h"

namespace Tavemo {
namespace Lindqual {

namespace {

// Input held between calls, and the largest frame assembled before its end
// is given up.
constexpr size_t kMaxInputBytes = 0xA00000;
constexpr int kMaxFrameBytes = kMpeg2MaxHeldBytes;
constexpr int kMaxMapLength = 1024;
// A frame interval (90 kHz ticks) above this is no frame interval.
constexpr uint32_t kMaxFrameInterval = 1440000;

struct EncodeTypeRow {
    int streamType;
    int32_t encodeType;
};
const EncodeTypeRow kEncodeTypes[] = {
    {0x02, 9},  {0x03, 31}, {0x04, 31}, {0x0F, 26}, {0x10, 1},  {0x1B, 4},  {0x24, 12},
    {0x81, 49}, {0x90, 14}, {0x91, 22}, {0x92, 34}, {0x93, 25}, {0x99, 8},  {0xB0, 129},
};

int32_t EncodeTypeOf(int streamType)
{
    for (const EncodeTypeRow& row : kEncodeTypes) {
        if (row.streamType == streamType) {
            return row.encodeType;
        }
    }
    return 0;
}

bool IsVideoStreamType(int t)
{
    return t == 0x02 || t == 0x10 || t == 0x1B || t == 0x24 || t == 0xB0;
}

bool IsAudioStreamType(int t)
{
    return t == 0x03 || t == 0x04 || t == 0x0F || (t >= 0x90 && t <= 0x93) || t == 0x99;
}

}  // namespace

CMPEG2PSDemux::CMPEG2PSDemux(CHikPsStream* owner) : m_owner(owner) {}

CMPEG2PSDemux::~CMPEG2PSDemux() = default;

void CMPEG2PSDemux::Reset()
{
    m_input.clear();
    m_read = 0;
    m_frameLength = 0;
    m_frameTruncated = false;
    m_current = Unit{};
    m_saved = Unit{};
    m_pending = false;
}

uint32_t CMPEG2PSDemux::SetMediaInfo(const uint8_t* header)
{
    if (header == nullptr) {
        return kDemuxBadArgument;
    }
    m_mediaInfo = ReadHikMediaInfo(header);
    m_haveMediaInfo = true;
    return 0;
}

int CMPEG2PSDemux::ForwardToPackStart(int from, int end) const
{
    const size_t n = static_cast<size_t>(end);
    const size_t at = Utils::FindStartCodeOf(m_input.data(), n, 0xBA, static_cast<size_t>(from));
    return at < n ? static_cast<int>(at) : std::max(from, end - 3);
}

CMPEG2PSDemux::StepResult CMPEG2PSDemux::ParsePackHeader(const uint8_t* p, int avail, int* used)
{
    if (avail < 14) {
        return STEP_NEED_DATA;
    }
    if (p[4] < 0x40) {
        return STEP_BAD;
    }
    const int length = (p[13] & 7) + 14;
    if (length > avail) {
        return STEP_NEED_DATA;
    }
    const uint64_t scr = (static_cast<uint64_t>((p[4] >> 3) & 7) << 30) | (static_cast<uint64_t>(p[4] & 3) << 28) |
                         (static_cast<uint64_t>(p[5]) << 20) | (static_cast<uint64_t>(p[6] >> 3) << 15) |
                         (static_cast<uint64_t>(p[6] & 3) << 13) | (static_cast<uint64_t>(p[7]) << 5) |
                         static_cast<uint64_t>(p[8] >> 3);
    m_current.scr = static_cast<uint32_t>(scr >> 1);
    if (length == 20) {
        // The recorder keeps its frame number in the four stuffing bytes.
        m_current.frameNumber = Mpeg2BE32(p + 16);
    }
    m_current.kind = UNIT_AFTER_PACK;
    *used = length;
    return STEP_DONE;
}

bool CMPEG2PSDemux::ParseDescriptors(const uint8_t* d, int length)
{
    int off = 0;
    while (off < length) {
        if (length - off < 2) {
            return false;
        }
        const uint8_t* p = d + off;
        const int size = p[1] + 2;
        if (size > length - off) {
            return false;
        }
        switch (p[0]) {
        case HIK_TAG_STREAM:
            if (size >= 12) {
                m_current.date = ReadHikStreamDate(p);
                m_current.streamInfo = static_cast<uint8_t>(p[11] & 7);
            }
            break;
        case HIK_TAG_DEVICE:
            if (size >= 20) {
                for (int i = 0; i < 4; ++i) {
                    m_current.device[i] = Mpeg2BE32(p + 4 + 4 * i);
                }
            }
            break;
        case HIK_TAG_VIDEO:
            if (size >= 16) {
                m_current.video = ReadHikVideoInfo(p);
                m_current.videoField2 = Mpeg2BE16(p + 2);
                m_current.videoYear = (p[4] >> 1) + 2000;
                m_current.videoMonth = ((p[4] & 1) << 3) | (p[5] >> 5);
                m_current.videoDay = p[5] & 0x1F;
                m_current.videoByte11 = static_cast<uint8_t>(p[11] >> 5);
                m_current.clipPresent = false;
                m_current.clipField2 = 0;
                m_current.clipValue = 0;
                m_current.clipWidth = 0;
                m_current.clipHeight = 0;
            }
            break;
        case HIK_TAG_AUDIO:
            if (size >= 11) {
                m_current.audio = ReadHikAudioInfo(p);
            }
            break;
        case HIK_TAG_VIDEO_CLIP:
            if (size >= 10) {
                m_current.clipPresent = true;
                m_current.clipField2 = Mpeg2BE16(p + 2);
                m_current.clipValue = static_cast<uint32_t>(((p[4] << 7) & 0x3FFF) | (p[5] >> 1));
                uint16_t w = Mpeg2BE16(p + 6);
                uint16_t h = Mpeg2BE16(p + 8);
                if (w == 0 || w > m_current.video.width) {
                    w = m_current.video.width;
                }
                if (h == 0 || h > m_current.video.height) {
                    h = m_current.video.height;
                }
                m_current.clipWidth = w;
                m_current.clipHeight = h;
            }
            break;
        default:
            break;
        }
        off += size;
    }
    return true;
}

CMPEG2PSDemux::StepResult CMPEG2PSDemux::ParseStreamMap(const uint8_t* p, int avail, int* used)
{
    if (avail < 6) {
        return STEP_NEED_DATA;
    }
    const int mapLength = Mpeg2BE16(p + 4);
    const int total = mapLength + 6;
    if (total > avail) {
        return STEP_NEED_DATA;
    }
    if (mapLength > kMaxMapLength || total < 12) {
        return STEP_BAD;
    }
    const int infoLength = Mpeg2BE16(p + 8);
    if (infoLength > mapLength - 4 || 10 + infoLength + 2 > total) {
        return STEP_BAD;
    }
    if (!ParseDescriptors(p + 10, infoLength)) {
        return STEP_BAD;
    }
    const int lengthAt = 10 + infoLength;
    const int areaEnd = lengthAt + 2 + Mpeg2BE16(p + lengthAt);
    if (areaEnd > total) {
        return STEP_BAD;
    }
    for (int e = lengthAt + 2; e < areaEnd;) {
        if (areaEnd - e < 4) {
            return STEP_BAD;
        }
        const int streamType = p[e];
        const int infoBytes = Mpeg2BE16(p + e + 2);
        if (e + 4 + infoBytes > areaEnd || !ParseDescriptors(p + e + 4, infoBytes)) {
            return STEP_BAD;
        }
        if (IsVideoStreamType(streamType)) {
            m_current.videoStreamType = streamType;
            m_current.flags |= 1;
        } else if (IsAudioStreamType(streamType)) {
            m_current.audioStreamType = streamType;
            m_current.flags |= 2;
        } else if (streamType == 0xBD || streamType == 0xBF) {
            m_current.privateStreamType = streamType;
            m_current.flags |= 4;
        }
        e += 4 + infoBytes;
    }
    m_current.mapSeen = true;
    m_current.kind = UNIT_AFTER_MAP;
    *used = total;
    return STEP_DONE;
}

bool CMPEG2PSDemux::AppendPayload(const uint8_t* data, int length)
{
    if (length <= 0) {
        return true;
    }
    if (m_frameLength + length > kMaxFrameBytes) {
        // The frame loses its end: it still goes out, marked as not valid.
        m_frameTruncated = true;
        length = kMaxFrameBytes - m_frameLength;
        if (length <= 0) {
            return true;
        }
    }
    try {
        if (m_frame.size() < static_cast<size_t>(m_frameLength + length)) {
            m_frame.resize(static_cast<size_t>(m_frameLength + length));
        }
    } catch (const std::bad_alloc&) {
        m_frameTruncated = true;
        return false;
    }
    std::memcpy(m_frame.data() + m_frameLength, data, static_cast<size_t>(length));
    m_frameLength += length;
    return true;
}

CMPEG2PSDemux::StepResult CMPEG2PSDemux::ParsePes(const uint8_t* p, int avail, int* used)
{
    if (avail < 6) {
        return STEP_NEED_DATA;
    }
    const int total = Mpeg2BE16(p + 4) + 6;
    if (total > avail) {
        return STEP_NEED_DATA;
    }
    if (total < 9 || !(p[6] & 0x80)) {
        return STEP_BAD;
    }
    const uint8_t id = p[3];
    if (id == 0xE0 && !(p[6] & 0x08)) {
        m_current.kind = UNIT_VIDEO_PART;
    } else if (id == 0xC0) {
        m_current.kind = UNIT_AUDIO;
    } else if ((id == 0xBD || id == 0xBF) && m_mode != 1) {
        m_current.kind = UNIT_OTHER;
    }
    m_current.scrambling = (p[6] >> 4) & 3;
    const int headerLength = p[8];
    if (headerLength + 9 > total) {
        return STEP_BAD;
    }
    if ((p[7] >> 6) != 0 && headerLength >= 5) {
        const uint8_t* t = p + 9;
        m_current.pts = (static_cast<uint32_t>((t[0] >> 1) & 7) << 29) | (static_cast<uint32_t>(t[1]) << 21) |
                        (static_cast<uint32_t>(t[2] >> 1) << 14) | (static_cast<uint32_t>(t[3]) << 6) |
                        static_cast<uint32_t>(t[4] >> 2);
    }
    // The last header byte tells how the payload joins its neighbours.
    const uint8_t marks = p[8 + headerLength];
    *used = total;
    if (!(marks & 2) && m_pending) {
        m_pending = false;
        if (m_mode != 1 && (m_saved.kind != m_current.kind || m_saved.pts != m_current.pts)) {
            MakeFrame(m_saved);
        }
    }
    AppendPayload(p + 9 + headerLength, total - 9 - headerLength);
    if (marks & 1) {
        return STEP_DONE;
    }
    if (m_current.kind == UNIT_AFTER_PACK) {
        // A PTS that steps back moves the date by nothing.
        const uint32_t step = m_current.pts >= m_lastPts ? m_current.pts - m_lastPts : 0;
        m_current.date = Mpeg2AddMilliseconds(m_current.date, step / 45);
        m_lastPts = m_current.pts;
    } else if (m_current.kind == UNIT_AFTER_MAP) {
        m_lastPts = m_current.pts;
    }
    const int32_t videoCode =
        Media::CodeOfPsStreamType(Media::kFrameVideo, static_cast<uint8_t>(m_current.videoStreamType));
    const bool waits = (Media::IsH264(videoCode) || Media::IsH265(videoCode)) &&
                       (m_current.kind == UNIT_VIDEO_PART || m_current.kind == UNIT_AFTER_PACK ||
                        m_current.kind == UNIT_AFTER_MAP);
    if (waits || m_mode == 1) {
        m_saved = m_current;
        m_pending = true;
    } else {
        MakeFrame(m_current);
    }
    return STEP_DONE;
}

int CMPEG2PSDemux::FrameRate(const Unit& unit, FrameRecord* r)
{
    if (unit.video.frameInterval != 0 && m_current.video.frameInterval <= kMaxFrameInterval) {
        return static_cast<int>(90000u / unit.video.frameInterval);
    }
    if (!m_h264) {
        const int type = r->encodeType;
        bool h264 = Media::IsH264(type);
        if (!h264 && type == 0 && GuessVideoCodec(r->body, static_cast<uint32_t>(r->bodyLength)) == 1) {
            r->encodeType = Media::Video::kH264Alt2;
            h264 = true;
        }
        if (h264) {
            m_h264 = CreateESParserForType(ES_ENCODE_H264);
        }
    }
    if (!m_h264) {
        return 0;
    }
    FrameRecord info{};
    m_h264->ParseFrame(r->body, static_cast<uint32_t>(r->bodyLength), &info);
    return info.rate != 0 ? info.rate : 25;
}

void CMPEG2PSDemux::MakeFrame(const Unit& unit)
{
    const int length = m_frameLength;
    const bool truncated = m_frameTruncated;
    m_frameLength = 0;
    m_frameTruncated = false;
    if (length <= 0 || m_owner == nullptr) {
        return;
    }
    FrameRecord& r = m_out;
    r = FrameRecord{};
    r.frame = m_frame.data();
    r.body = m_frame.data();
    r.frameLength = length;
    r.bodyLength = length;
    r.sequence = static_cast<int32_t>(unit.frameNumber);
    r.timestamp = static_cast<int32_t>(unit.pts / 45);
    r.width = unit.video.width;
    r.height = unit.video.height;
    Mpeg2StampDate(&r, unit.date);
    r.deinterlace = unit.video.interlaced ? 0 : 2;
    r.streamType = STREAM_TYPE_HIKPS;
    r.vendorFormat = unit.video.fieldMode;
    r.validity = truncated ? kTruncatedFrameValidity : FRAME_VALID;
    switch (unit.kind) {
    case UNIT_VIDEO_PART: {
        if (m_partCounter == 0) {
            return;
        }
        r.frameType = FRAME_TYPE_VIDEO;
        r.subType = FRAME_SUBTYPE_B;
        r.sequence = static_cast<int32_t>(unit.frameNumber + static_cast<uint32_t>(m_partCounter));
        r.encodeType = EncodeTypeOf(unit.videoStreamType);
        const int old = m_partCounter++;
        if (old == unit.video.fieldMode) {
            m_partCounter = 0;
        }
        break;
    }
    case UNIT_AFTER_PACK:
        r.frameType = FRAME_TYPE_VIDEO;
        r.subType = FRAME_SUBTYPE_P;
        r.encodeType = EncodeTypeOf(unit.videoStreamType);
        if (unit.video.fieldMode != 0) {
            m_partCounter = 1;
        }
        break;
    case UNIT_AFTER_MAP:
        r.frameType = FRAME_TYPE_VIDEO;
        r.subType = FRAME_SUBTYPE_I;
        r.encodeType = EncodeTypeOf(unit.videoStreamType);
        break;
    case UNIT_AUDIO:
        r.frameType = FRAME_TYPE_AUDIO;
        r.encodeType = EncodeTypeOf(unit.audioStreamType);
        r.sequence = -1;
        r.bitspersec = static_cast<int32_t>(unit.audio.bitRate);
        if (m_haveMediaInfo) {
            r.samplespersec = static_cast<int32_t>(m_mediaInfo.sampleRate);
            r.bitspersample = m_mediaInfo.bitsPerSample;
            r.channels = m_mediaInfo.channels;
        } else {
            r.samplespersec = static_cast<int32_t>(unit.audio.sampleRate);
            if (unit.audio.sampleRate != 0) {
                r.bitspersample = static_cast<int32_t>(unit.audio.bitRate / unit.audio.sampleRate);
            }
            r.channels = 1;
        }
        break;
    default:
        r.frameType = FRAME_TYPE_DATA;
        r.encodeType = 0;
        r.sequence = -1;
        break;
    }
    if (r.encodeType == ES_ENCODE_H264) {
        r.deinterlace = 2;
    }
    if (r.frameType == FRAME_TYPE_VIDEO) {
        r.rate = FrameRate(unit, &r);
        m_videoEncodeType = r.encodeType;
    }
    m_owner->OnDemuxFrame(&r);
}

uint32_t CMPEG2PSDemux::Input(int mode, const uint8_t* data, int length)
{
    if (data == nullptr || length <= 0) {
        return kDemuxBadArgument;
    }
    if (m_read > 0) {
        m_input.erase(m_input.begin(), m_input.begin() + m_read);
        m_read = 0;
    }
    if (m_input.size() + static_cast<size_t>(length) > kMaxInputBytes) {
        return kDemuxInputOverflow;
    }
    try {
        m_input.insert(m_input.end(), data, data + length);
    } catch (const std::bad_alloc&) {
        return kDemuxInputOverflow;
    }
    m_mode = mode;
    const int end = static_cast<int>(m_input.size());
    int pos = 0;
    for (;;) {
        const int avail = end - pos;
        if (avail < 4) {
            break;
        }
        const uint8_t* p = m_input.data() + pos;
        if (!Utils::IsStartCodeAt(m_input.data(), static_cast<size_t>(end), static_cast<size_t>(pos))) {
            pos = ForwardToPackStart(pos + 1, end);
            continue;
        }
        const uint8_t code = p[3];
        int used = 0;
        StepResult result = STEP_DONE;
        if (code == 0xBA) {
            result = ParsePackHeader(p, avail, &used);
        } else if (code == 0xBC) {
            result = ParseStreamMap(p, avail, &used);
        } else if ((code == 0xBD || code == 0xBF || code == 0xC0 || code == 0xE0) && m_current.mapSeen) {
            result = ParsePes(p, avail, &used);
        } else if (avail < 6) {
            result = STEP_NEED_DATA;
        } else {
            used = Mpeg2BE16(p + 4) + 6;
            if (used > avail) {
                result = STEP_NEED_DATA;
            }
        }
        if (result == STEP_NEED_DATA) {
            break;
        }
        if (result == STEP_BAD) {
            m_pending = false;
            m_frameLength = 0;
            m_frameTruncated = false;
            pos = ForwardToPackStart(pos + 1, end);
            continue;
        }
        pos += used;
    }
    if (mode == 1) {
        MakeFrame(m_current);
        m_pending = false;
    }
    m_read = pos;
    return 0;
}

}  // namespace Lindqual
}  // namespace Tavemo
