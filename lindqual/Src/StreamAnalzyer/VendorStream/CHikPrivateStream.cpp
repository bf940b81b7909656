#include "StreamAnalzyer/VendorStream/CHikPrivateStream.h"

#include <cstring>

#include "CLogicData.h"
#include "CodecTable.h"
#include "LQErrorCode.h"
#include "ParserMethod/VendorFrameChecks.h"
#include "StreamAnalzyer/MPEG-2/HikDescriptors.h"
#include "StreamTypeCode.h"

namespace Tavemo {
namespace Lindqual {

namespace {

using namespace HikPrivate;
namespace Audio = Media::Audio;

uint32_t LE32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t LE16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

constexpr uint32_t kMagicImkh = 0x494D4B48u;  // "IMKH"
constexpr uint32_t kMagic4hkh = 0x34484B48u;  // "4HKH"
constexpr uint32_t kMagic4msh = 0x344D5348u;  // "4MSH"

// The most bytes a group can span: its header and six blocks of the largest
// payload accepted.
constexpr int64_t kMaxGroupBytes = 48 + 6 * (20 + CHikPrivateStream::kMaxHikPayload);

struct AudioCodec {
    uint16_t code;
    int32_t encodeType;
    int32_t bitRate;
};

const AudioCodec kAudioCodecs[] = {
    {0x1000, Audio::kMsAdpcm, 0},      {0x1001, Audio::kMsAdpcm, 0},      {0x1002, Audio::kG729, 0},
    {0x7290, Audio::kG729, 0},         {0x1011, Audio::kG7221, 16000},    {0x1012, Audio::kG7221, 24000},
    {0x1013, Audio::kG7221, 32000},    {0x2000, Audio::kMp3Alt, 0},       {0x3000, Audio::kAmr, 0},
    {0x7110, Audio::kG711U, 0},        {0x7111, Audio::kG711A, 0},        {0x7231, Audio::kMp3, 0},
};

void AudioCodecOf(uint16_t code, int32_t* encodeType, int32_t* bitRate)
{
    *encodeType = 0;
    *bitRate = 0;
    for (const AudioCodec& c : kAudioCodecs) {
        if (c.code == code) {
            *encodeType = c.encodeType;
            *bitRate = c.bitRate;
            return;
        }
    }
}

bool IsVideoBlock(uint16_t type)
{
    return type >= kBlockVideoI && type <= kBlockVideoB;
}

bool IsAudioBlock(uint16_t type)
{
    return type == kBlockAudio || type == kBlockAudioAlt;
}

}  // namespace

int CHikPrivateStream::GetStreamType()
{
    return STREAM_TYPE_HIKPRIV;
}

bool CHikPrivateStream::IsFrameHead(uint32_t code)
{
    return code == 0x01000000u;
}

int CHikPrivateStream::DeliverFrame(FrameRecord* frame, FrameExtRecord*)
{
    return CStreamParseBase::DeliverFrame(frame, nullptr);
}

bool CHikPrivateStream::BlockCheck(const uint8_t* block) const
{
    return HikBlockCheck(block, m_width, m_height) && static_cast<int64_t>(LE32(block + 16)) <= kMaxHikPayload;
}

void CHikPrivateStream::StoreFileHeader(const uint8_t* h)
{
    const uint32_t magic = (static_cast<uint32_t>(h[0]) << 24) | (static_cast<uint32_t>(h[1]) << 16) |
                           (static_cast<uint32_t>(h[2]) << 8) | h[3];
    if (magic == kMagicImkh) {
        std::memcpy(m_imkhHeader, h, 40);
        switch (LE16(h + 10)) {
        case HIK_VIDEO_MPEG2:
            m_videoEncode = Media::Video::kMpeg2;
            break;
        case HIK_VIDEO_MPEG4:
            m_videoEncode = Media::Video::kMpeg4;
            break;
        case HIK_VIDEO_MJPEG:
            m_videoEncode = Media::Video::kMjpeg;
            break;
        default:
            m_videoEncode = Media::Video::kPrivate129;
            break;
        }
        AudioCodecOf(LE16(h + 12), &m_audioEncode, &m_bitRate);
        m_channels = h[14];
        m_bitsPerSample = h[15];
        m_samplesPerSec = static_cast<int32_t>(LE32(h + 16));
        m_bitRate = static_cast<int32_t>(LE32(h + 20));
        return;
    }
    std::memcpy(m_standardHeader, h, 40);
    m_channels = static_cast<int32_t>(LE16(h + 20)) - static_cast<int32_t>(kCountBase);
    m_bitsPerSample = LE16(h + 22);
    m_samplesPerSec = static_cast<int32_t>(LE32(h + 24));
    AudioCodecOf(LE16(h + 32), &m_audioEncode, &m_bitRate);
}

void CHikPrivateStream::FillGroupFields(const uint8_t* block, FrameRecord* frame) const
{
    frame->width = m_width;
    frame->height = m_height;
    frame->rate = static_cast<int32_t>(LE32(m_group + 28)) - static_cast<int32_t>(kCountBase);
    frame->deinterlace = (LE32(block + 8) & 0x20) != 0 ? 0 : 2;
    const uint32_t groupType = LE32(m_group + 24);
    frame->vendorFormat = groupType == kGroupTypeVariant2 ? 2 : (groupType == kGroupTypeVariant1 ? 1 : 0);
}

bool CHikPrivateStream::BuildFrame(CLogicData* input, int pos, FrameRecord* frame, FrameExtRecord*)
{
    const uint8_t* b = input->GetData(pos, 48);
    if (b == nullptr) {
        return false;
    }
    const uint16_t type = LE16(b);
    const int64_t length = LE32(b + 16);
    if (length > kMaxHikPayload) {
        return false;
    }
    frame->streamType = STREAM_TYPE_HIKPRIV;
    FillGroupFields(b, frame);
    const uint32_t packed = LE32(m_group + 44);
    frame->second = static_cast<int32_t>(packed & 0x3F);
    frame->minute = static_cast<int32_t>((packed >> 6) & 0x3F);
    frame->hour = static_cast<int32_t>((packed >> 12) & 0x1F);
    frame->day = static_cast<int32_t>((packed >> 17) & 0x1F);
    frame->month = static_cast<int32_t>((packed >> 22) & 0x0F);
    frame->year = static_cast<int32_t>(packed >> 26) + 2000;
    if (IsAudioBlock(type)) {
        frame->frameType = FRAME_TYPE_AUDIO;
    } else if (IsVideoBlock(type)) {
        frame->frameType = FRAME_TYPE_VIDEO;
        frame->subType = type - kBlockVideoI;
    } else {
        return false;
    }
    const int frameLength = static_cast<int>(length) + 20;
    uint8_t* bytes = input->GetData(pos, frameLength);
    if (bytes == nullptr) {
        return false;
    }
    frame->frame = bytes;
    frame->frameLength = frameLength;
    frame->body = bytes + 20;
    frame->bodyLength = static_cast<int>(length);
    if (frame->frameType == FRAME_TYPE_AUDIO) {
        frame->encodeType = m_audioEncode;
        frame->sequence = ++m_audioCounter;
        frame->samplespersec = m_samplesPerSec;
        frame->bitspersample = m_bitsPerSample;
        frame->channels = m_channels;
        frame->bitspersec = m_bitRate;
        return true;
    }
    frame->encodeType = m_videoEncode;
    frame->sequence = ++m_videoCounter;
    static const uint8_t kStartCode[4] = {0, 0, 0, 1};
    if (length < 4 || std::memcmp(frame->body, kStartCode, 4) != 0) {
        // Payloads without a start code go out with their block header.
        frame->body = bytes;
        frame->bodyLength = frameLength;
    }
    return true;
}

int CHikPrivateStream::Scan(CLogicData* input, const uint8_t* d, int size)
{
    bool resume = m_resume;
    m_resume = false;
    int used = 0;
    uint32_t window = 0xFFFFFFFFu;
    for (int p = 0; p < size; ++p) {
        window = (window << 8) | d[p];
        int g = p;
        if (p >= 3 && (window == kMagicImkh || window == kMagic4hkh || window == kMagic4msh)) {
            const int m = p - 3;
            if (size - m < 40) {
                return m;
            }
            StoreFileHeader(d + m);
            g = m + 40;
            p += 40;
        }
        if (g > size - 48) {
            return g - 3 > 0 ? g - 3 : 0;
        }
        int32_t width = m_width;
        int32_t height = m_height;
        if (!HikGroupHeaderCheck(d + g, &width, &height, m_standardHeader)) {
            continue;
        }
        const int n = static_cast<int>(LE32(d + g + 16)) - static_cast<int>(kCountBase);
        const int32_t oldWidth = m_width;
        const int32_t oldHeight = m_height;
        m_width = width;
        m_height = height;
        // First pass: every counted block must lie whole in the data.
        int q = g + 48;
        int count = 0;
        if (resume && g == 0 && m_resumeOffset <= size) {
            q = m_resumeOffset;
            count = m_resumeCount;
        }
        resume = false;
        bool giveUp = false;
        while (count < n) {
            if (q > size - 20) {
                if (static_cast<int64_t>(size) - g > kMaxGroupBytes) {
                    giveUp = true;  // no group is that long
                    break;
                }
                m_width = oldWidth;
                m_height = oldHeight;
                m_resume = true;
                m_resumeOffset = q - g;
                m_resumeCount = count;
                return g;
            }
            if (!BlockCheck(d + q)) {
                ++q;
                continue;
            }
            const int64_t length = LE32(d + q + 16);
            if (q + 48 + length > size) {
                m_width = oldWidth;
                m_height = oldHeight;
                m_resume = true;
                m_resumeOffset = q - g;
                m_resumeCount = count;
                return g;
            }
            q += 20 + static_cast<int>(length);
            ++count;
        }
        if (giveUp) {
            m_width = oldWidth;
            m_height = oldHeight;
            continue;
        }
        std::memcpy(m_group, d + g, 48);
        const int32_t base = static_cast<int32_t>(LE32(m_group + 4));
        // Second pass: deliver.
        q = g + 48;
        for (count = 0; count < n;) {
            if (q > size - 48) {
                return q;
            }
            int32_t w2 = 0;
            int32_t h2 = 0;
            if (HikGroupHeaderCheck(d + q, &w2, &h2, m_standardHeader)) {
                break;  // the next group starts early
            }
            if (!BlockCheck(d + q)) {
                ++q;
                continue;
            }
            const uint16_t type = LE16(d + q);
            const int length = static_cast<int>(LE32(d + q + 16));
            if (IsAudioBlock(type) || IsVideoBlock(type)) {
                FrameRecord fr{};
                FrameExtRecord ext{};
                fr.sequence = base + count - static_cast<int32_t>(kCountBase);
                if (BuildFrame(input, q, &fr, &ext)) {
                    input->SetFramePos(q + static_cast<int>(fr.body - fr.frame), q);
                    DeliverFrame(&fr, &ext);
                }
            }
            q += 20 + length;
            ++count;
        }
        used = q;
        window = 0xFFFFFFFFu;
        p = q - 1;
    }
    return used - 3 > 0 ? used - 3 : 0;
}

int CHikPrivateStream::ParseData(CLogicData* input, IFrameCallBack* sink)
{
    if (input == nullptr || sink == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    m_pSink = sink;
    BeginParse();
    const int size = input->GetSize();
    const uint8_t* d = size > 0 ? input->GetData(0, size) : nullptr;
    if (d == nullptr) {
        EndParse();
        return 0;
    }
    const int keep = Scan(input, d, size);
    EndParse();
    if (keep >= size) {
        return 0;
    }
    return input->SetIndex(keep);
}

int CHikPrivateStream::ParseWholeFrame(CLogicData* input, FrameRecord* frame)
{
    if (input == nullptr || frame == nullptr || frame->frame == nullptr || frame->frameLength < 48) {
        return LQ_BAD_PARAMETER;
    }
    uint8_t* p = frame->frame;
    int length = frame->frameLength;
    int32_t width = m_width;
    int32_t height = m_height;
    if (HikGroupHeaderCheck(p, &width, &height, m_standardHeader)) {
        m_width = width;
        m_height = height;
        std::memcpy(m_group, p, 48);
        p += 48;
        length -= 48;
    }
    if (length < 20 || !BlockCheck(p) || !IsVideoBlock(LE16(p))) {
        return LQ_BAD_PARAMETER;
    }
    frame->subType = LE16(p) - kBlockVideoI;
    frame->body = p;
    frame->bodyLength = length;
    frame->frameType = FRAME_TYPE_VIDEO;
    FillGroupFields(p, frame);
    frame->encodeType = Media::Video::kPrivate129;
    frame->sequence = ++m_videoCounter;
    return 0;
}

}  // namespace Lindqual
}  // namespace Tavemo
