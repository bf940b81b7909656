#include "StreamAnalzyer/CQXPTStream.h"

#include <algorithm>

#include "StreamAnalzyer/QXOldFormat.h"

namespace Tavemo {
namespace Lindqual {

namespace {

constexpr uint32_t kAudioHead = 0x000001F0u;
constexpr uint32_t kVideoTag = 0x51585054u;  // "QXPT"
constexpr int kHeaderLength = 8;

// Size given to a key frame whose headers tell none.
constexpr int32_t kDefaultWidth = 352;
constexpr int32_t kDefaultHeight = 288;

}  // namespace

int CQXPTStream::GetStreamType()
{
    return STREAM_TYPE_QXPT;
}

bool CQXPTStream::IsFrameHead(uint32_t code)
{
    if (code != kAudioHead && code != kVideoTag) {
        return false;
    }
    m_headCode = code;
    return true;
}

bool CQXPTStream::IsFrameEnd(uint32_t code)
{
    return code == kAudioHead || code == kVideoTag || code == 0xFFFFFFFFu;
}

bool CQXPTStream::BuildFrame(CLogicData* input, int start, FrameRecord* frame, FrameExtRecord* /*ext*/)
{
    return m_headCode == kAudioHead ? BuildAudioFrame(input, start, frame) : BuildVideoFrame(input, start, frame);
}

bool CQXPTStream::BuildAudioFrame(CLogicData* input, int start, FrameRecord* frame)
{
    uint32_t fields = 0;
    if (!ReadLE32(input, static_cast<int64_t>(start) + 4, &fields)) {
        return false;
    }
    // bits 0..7 codec, 8..15 rate index, 16..31 payload length
    const int payload = static_cast<int>(fields >> 16);
    uint8_t* bytes = BytesAt(input, start, static_cast<int64_t>(payload) + kHeaderLength + 4);
    if (bytes == nullptr) {
        return false;
    }
    frame->frameType = FRAME_TYPE_AUDIO;
    frame->streamType = STREAM_TYPE_AUDIO;
    FillQXAudioFields(frame, static_cast<int>(fields & 0xFF), static_cast<int>((fields >> 8) & 0xFF));
    frame->frameLength = payload + kHeaderLength;
    frame->bodyLength = payload;
    frame->frame = bytes;
    frame->body = bytes + kHeaderLength;
    return true;
}

bool CQXPTStream::BuildVideoFrame(CLogicData* input, int start, FrameRecord* frame)
{
    uint32_t length = 0;
    if (!ReadLE32(input, static_cast<int64_t>(start) + 4, &length)) {
        return false;
    }
    frame->frameType = FRAME_TYPE_VIDEO;
    frame->encodeType = ES_ENCODE_MPEG4;
    frame->streamType = STREAM_TYPE_QXPT;
    frame->deinterlace = 2;
    if (length > kMaxOldFrameLength) {
        // No recorder writes such a frame: the header is damaged.
        frame->subType = FRAME_SUBTYPE_P;
        RecutAtNextEnd(input, start, frame);
        return true;
    }
    const int payload = static_cast<int>(length);
    uint8_t* bytes = BytesAt(input, start, static_cast<int64_t>(payload) + kHeaderLength + 4);
    if (bytes == nullptr) {
        return false;
    }
    frame->frameLength = payload + kHeaderLength;
    frame->bodyLength = payload;
    frame->frame = bytes;
    frame->body = bytes + kHeaderLength;
    const uint8_t* body = frame->body;
    if (m_esParser.GetFrameType(body, static_cast<uint32_t>(payload)) != ES_FRAME_INTRA) {
        frame->subType = FRAME_SUBTYPE_P;
    } else {
        frame->subType = FRAME_SUBTYPE_I;
        ReadKeyFrameHeaders(body, payload, frame);
    }
    ApplyKeyFrameInfo(frame);
    return true;
}

void CQXPTStream::ReadKeyFrameHeaders(const uint8_t* payload, int length, FrameRecord* frame)
{
    const uint32_t span = static_cast<uint32_t>(std::min(length, 100));
    if (m_esParser.ParseFrame(payload, span, frame) < 0) {
        frame->width = kDefaultWidth;
        frame->height = kDefaultHeight;
    }
    bool rateFinal = false;
    uint32_t window = 0xFFFFFFFFu;
    for (int j = 0; j < length; ++j) {
        window = (window << 8) | payload[j];
        if (window == 0x120u) {
            if (length - (j + 1) >= 11) {
                CMPEG4ESParser::ParseVolFrameRate(payload + j + 1, 11, frame, &rateFinal);
            }
        } else if (window == 0x1B2u) {
            if (!rateFinal && j + 7 < length) {
                const uint8_t value = payload[j + 7];
                frame->rate = value > 100 ? (value == 255 ? 1 : 25) : value;
            }
            j += 7;
            window = 0xFFFFFFFFu;
        } else if (window == 0x1B3u) {
            if (j + 3 < length) {
                // time_code: hours 5 bits, minutes 6, marker, seconds 6.
                const uint8_t b1 = payload[j + 1];
                const uint8_t b2 = payload[j + 2];
                const uint8_t b3 = payload[j + 3];
                frame->hour = b1 >> 3;
                frame->minute = ((b1 & 0x07) << 3) | (b2 >> 5);
                frame->second = ((b2 & 0x0F) << 2) | (b3 >> 6);
            }
            j += 3;
            window = 0xFFFFFFFFu;
        }
    }
}

void CQXPTStream::FillFrameInfo(CLogicData* input, int start, FrameRecord* frame, FrameExtRecord* /*ext*/)
{
    if (!IsFrameEndAt(input, start + frame->frameLength)) {
        RecutAtNextEnd(input, start, frame);
    }
}

int CQXPTStream::DeliverFrame(FrameRecord* frame, FrameExtRecord* ext)
{
    if (frame->frameType == FRAME_TYPE_VIDEO) {
        frame->sequence = ++m_helperValue1;
    } else if (frame->frameType == FRAME_TYPE_AUDIO) {
        frame->sequence = ++m_helperValue2;
    }
    return CCheckedParseBase::DeliverFrame(frame, ext);
}

}  // namespace Lindqual
}  // namespace Tavemo
