#include "StreamAnalzyer/VendorStream/CHBStreamV30.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>

#include "CLogicData.h"
#include "StreamTypeCode.h"

namespace Tavemo {
namespace Lindqual {

namespace {

uint32_t LE32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

int32_t AudioEncodeType(int codec)
{
    static const int32_t kTable[] = {Media::Audio::kPcm8,       Media::Audio::kG711A, Media::Audio::kAudio35,
                                     Media::Audio::kG726At16k, Media::Audio::kPcm16, Media::Audio::kG711U};
    return codec >= 0 && codec < 6 ? kTable[codec] : 0;
}

int32_t VideoEncodeType(int codec)
{
    if (codec <= 3) {
        return Media::Video::kH264Alt2;
    }
    if (codec <= 5) {
        return Media::Video::kH265;
    }
    if (codec == 29) {
        return Media::Video::kMjpeg;
    }
    return codec >= 30 ? Media::Video::kMpeg4 : 0;
}

}  // namespace

int CHBStreamV30::GetStreamType()
{
    return STREAM_TYPE_HB_V30;
}

bool CHBStreamV30::IsFrameHead(uint32_t code)
{
    return code == 0x680062FFu;
}

void CHBStreamV30::BeginParse()
{
    m_texts.Clear();
}

int CHBStreamV30::DeliverFrame(FrameRecord* frame, FrameExtRecord* ext)
{
    if (m_skip) {
        m_skip = false;
        return 0;
    }
    frame->streamType = STREAM_TYPE_HB_V30;
    return CStreamParseBase::DeliverFrame(frame, ext);
}

bool CHBStreamV30::BuildFrame(CLogicData* input, int start, FrameRecord* frame, FrameExtRecord* ext)
{
    m_skip = false;
    const uint8_t* h = input->GetData(start, 16);
    if (h == nullptr) {
        return false;
    }
    const int headerLength = h[4] | (h[5] << 8);
    const int payloadLength = static_cast<int>(LE32(h + 12) & 0xFFFFFF);
    const int kind = h[6] & 7;
    const int codec = h[6] >> 3;
    const int texts = h[7];
    const int frameLength = headerLength + payloadLength;
    uint8_t* bytes = input->GetData(start, frameLength);
    if (bytes == nullptr) {
        return false;
    }
    frame->frame = bytes;
    frame->frameLength = frameLength;
    frame->body = bytes + headerLength;
    frame->bodyLength = payloadLength;
    if (kind >= 5) {
        // Not a frame: stepped over, header and payload.
        m_skip = true;
        return true;
    }
    if (kind == 0) {
        frame->encodeType = AudioEncodeType(codec);
        if (frame->encodeType != 0) {
            frame->frameType = FRAME_TYPE_AUDIO;
            frame->channels = 1;
            frame->bitspersample = 16;
            frame->samplespersec = 8000;
        }
        return true;
    }
    frame->frameType = FRAME_TYPE_VIDEO;
    frame->subType = kind == 4 ? -1 : kind - 1;
    frame->encodeType = VideoEncodeType(codec);
    const uint8_t* info = input->GetData(start + 16, 24);
    if (info == nullptr) {
        return false;
    }
    const uint32_t w0 = LE32(info);
    const uint32_t w1 = LE32(info + 4);
    frame->width = static_cast<int32_t>(w0 >> 18) * 4;
    frame->height = static_cast<int32_t>(w1 & 0x1FFF) * 4;
    frame->rate = static_cast<int32_t>((w1 >> 13) & 0x7F);
    frame->sequence = static_cast<int32_t>(LE32(info + 8));
    const uint64_t seconds = static_cast<uint64_t>(LE32(info + 16)) | (static_cast<uint64_t>(LE32(info + 20)) << 32);
    const time_t t = static_cast<time_t>(seconds);
    struct tm utc {};
    if (static_cast<uint64_t>(t) == seconds && gmtime_r(&t, &utc) != nullptr) {
        frame->year = utc.tm_year + 1900;
        frame->month = utc.tm_mon + 1;
        frame->day = utc.tm_mday;
        frame->hour = utc.tm_hour;
        frame->minute = utc.tm_min;
        frame->second = utc.tm_sec;
    }
    if (frame->subType != FRAME_SUBTYPE_I) {
        return true;
    }
    // Text blocks; a text is read only inside its block and inside the frame.
    const int frameEnd = start + frameLength;
    int pos = start + 16 + static_cast<int>(w0 & 0xFF);
    for (int i = 0; i < texts; ++i) {
        const uint8_t* block = input->GetData(pos, 16);
        if (block == nullptr) {
            break;
        }
        const uint32_t word = LE32(block);
        const int blockLength = static_cast<int>(word & 0x7FF);
        if (((word >> 11) & 0x1F) == 0) {
            int limit = std::min(blockLength, frameEnd - pos) - 14;
            const uint8_t* text = limit > 0 ? input->GetData(pos + 14, limit) : nullptr;
            if (text != nullptr) {
                const size_t n = strnlen(reinterpret_cast<const char*>(text), static_cast<size_t>(limit));
                std::string copy(reinterpret_cast<const char*>(text), n);
                uint8_t* kept = m_texts.Copy(reinterpret_cast<const uint8_t*>(copy.c_str()),
                                             static_cast<int>(n) + 1);
                if (kept != nullptr && ext != nullptr) {
                    ext->userDataLength = static_cast<uint8_t>(n);
                    ext->userData = kept;
                }
            }
        }
        if (blockLength == 0) {
            break;
        }
        pos += blockLength;
    }
    return true;
}

}  // namespace Lindqual
}  // namespace Tavemo
