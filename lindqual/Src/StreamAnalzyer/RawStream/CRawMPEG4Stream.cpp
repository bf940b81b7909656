#include "StreamAnalzyer/RawStream/CRawMPEG4Stream.h"

#include "LQErrorCode.h"
#include "StreamAnalzyer/QXOldFormat.h"
#include "StreamAnalzyer/RawStream/RawFlushTail.h"

namespace Tavemo {
namespace Lindqual {

namespace {

// A frame's headers are looked for in its first bytes only, and a video frame
// is cut only once that many bytes are buffered behind its head.
constexpr int kHeaderSpan = 100;

constexpr uint32_t kVideoObject0 = 0x100;
constexpr uint32_t kVideoObject1 = 0x101;
constexpr uint32_t kVolCode = 0x120;
constexpr uint32_t kVisualObjectSequence = 0x1B0;
constexpr uint32_t kUserData = 0x1B2;
constexpr uint32_t kGroupOfVop = 0x1B3;
constexpr uint32_t kVopCode = 0x1B6;
constexpr uint32_t kPrivateAudio = 0x1F0;

constexpr int kAudioHeaderLength = 8;

bool IsStartCodeWindow(uint32_t window)
{
    return (window & 0xFFFFFF00u) == 0x100u;
}

// Rate written in a user-data block: a byte above 100 is no rate (255 is the
// encoder's mark for one picture per second), 0 means the default.
int32_t UserDataRate(uint8_t value)
{
    if (value > 100) {
        return value == 255 ? 1 : 25;
    }
    return value == 0 ? 25 : value;
}

}  // namespace

int CRawMPEG4Stream::GetStreamType()
{
    return STREAM_TYPE_MPEG4;
}

bool CRawMPEG4Stream::IsFrameHead(uint32_t code)
{
    if (!IsFrameEnd(code)) {
        return false;
    }
    m_headCode = code;
    return true;
}

bool CRawMPEG4Stream::IsFrameEnd(uint32_t code)
{
    return code == kVideoObject0 || code == kVideoObject1 || code == kVisualObjectSequence ||
           code == kVopCode || code == kPrivateAudio;
}

bool CRawMPEG4Stream::BuildFrame(CLogicData* input, int start, FrameRecord* frame, FrameExtRecord* /*ext*/)
{
    if (m_headCode == kPrivateAudio) {
        return BuildAudioFrame(input, start, frame);
    }
    return BuildVideoFrame(input, start, frame);
}

bool CRawMPEG4Stream::BuildVideoFrame(CLogicData* input, int start, FrameRecord* frame)
{
    const int size = input->GetSize();
    const uint8_t* head = BytesAt(input, start, kHeaderSpan);
    if (head == nullptr) {
        return false;
    }
    frame->frameType = FRAME_TYPE_VIDEO;
    frame->subType = FRAME_SUBTYPE_I;
    frame->encodeType = ES_ENCODE_MPEG4;
    if (m_esParser.ParseFrame(head, kHeaderSpan, frame) == 0) {
        m_width = frame->width;
        m_height = frame->height;
    }

    // Header phase: the codes of the frame's first bytes up to its VOP.
    bool rateFinal = false;
    bool vopSeen = false;
    uint32_t window = 0xFFFFFFFFu;
    int j = start;
    for (; j < start + kHeaderSpan && !vopSeen; ++j) {
        window = (window << 8) | input->GetByte(j);
        if (!IsStartCodeWindow(window)) {
            continue;
        }
        if (window == kVolCode) {
            const uint8_t* vol = BytesAt(input, j + 1, 11);
            if (vol != nullptr) {
                CMPEG4ESParser::ParseVolFrameRate(vol, 11, frame, &rateFinal);
            }
        } else if (window == kUserData) {
            if (!rateFinal) {
                frame->rate = UserDataRate(input->GetByte(j + 7));
            }
            j += 7;
            window = 0xFFFFFFFFu;
        } else if (window == kGroupOfVop) {
            // time_code: hours 5 bits, minutes 6, marker, seconds 6.
            const uint8_t b1 = input->GetByte(j + 1);
            const uint8_t b2 = input->GetByte(j + 2);
            const uint8_t b3 = input->GetByte(j + 3);
            frame->hour = b1 >> 3;
            frame->minute = ((b1 & 0x07) << 3) | (b2 >> 5);
            frame->second = ((b2 & 0x0F) << 2) | (b3 >> 6);
            j += 3;
            window = 0xFFFFFFFFu;
        } else if (window == kVopCode) {
            static const int32_t kVopKinds[4] = {FRAME_SUBTYPE_I, FRAME_SUBTYPE_P, FRAME_SUBTYPE_B,
                                                 FRAME_SUBTYPE_P};  // a sprite VOP counts as P
            frame->subType = kVopKinds[input->GetByte(j + 1) >> 6];
            j += 2;
            window = 0xFFFFFFFFu;
            vopSeen = true;
        }
    }

    // The frame ends at the next accepted code.
    int end = -1;
    for (; j < size; ++j) {
        window = (window << 8) | input->GetByte(j);
        if (IsStartCodeWindow(window) && IsFrameEnd(window)) {
            end = j - 3;
            break;
        }
    }
    if (end <= start) {
        return false;
    }
    frame->frameLength = end - start;
    frame->bodyLength = frame->frameLength;
    frame->deinterlace = 2;
    frame->width = m_width;
    frame->height = m_height;
    frame->streamType = STREAM_TYPE_MPEG4;
    frame->frame = input->GetData(start, frame->frameLength);
    frame->body = frame->frame;
    if (frame->frame == nullptr) {
        return false;
    }
    ApplyKeyFrameInfo(frame);
    return true;
}

bool CRawMPEG4Stream::BuildAudioFrame(CLogicData* input, int start, FrameRecord* frame)
{
    return BuildAudioFrameWithHeader(input, start, kAudioHeaderLength, frame);
}

bool CRawMPEG4Stream::BuildAudioFrameWithHeader(CLogicData* input, int start, int headerLength, FrameRecord* frame)
{
    uint8_t* header = BytesAt(input, start, headerLength);
    if (header == nullptr) {
        return false;
    }
    const int payload = header[6] | (header[7] << 8);
    // The whole frame and the head that follows it.
    if (BytesAt(input, start, static_cast<int64_t>(headerLength) + payload + 4) == nullptr) {
        return false;
    }
    const int codec = header[4];
    const int rateIndex = header[5];
    if (!IsKnownQXAudioRateIndex(rateIndex)) {
        header[5] = 0;  // the frame leaves with the index of its default rate
    }
    frame->frameType = FRAME_TYPE_AUDIO;
    frame->streamType = STREAM_TYPE_AUDIO;
    FillQXAudioFields(frame, codec, rateIndex);
    frame->frameLength = headerLength + payload;
    frame->bodyLength = payload;
    frame->frame = header;
    frame->body = header + headerLength;
    return true;
}

bool CRawMPEG4Stream::IsCodeAt(CLogicData* input, int start, int offset)
{
    return IsFrameEndAt(input, start + offset);
}

void CRawMPEG4Stream::FillFrameInfo(CLogicData* input, int start, FrameRecord* frame, FrameExtRecord* /*ext*/)
{
    if (frame->frameType == FRAME_TYPE_AUDIO && !IsCodeAt(input, start, frame->frameLength)) {
        RecutAtNextEnd(input, start, frame);
    }
}

int CRawMPEG4Stream::DeliverFrame(FrameRecord* frame, FrameExtRecord* ext)
{
    if (frame->frameType == FRAME_TYPE_VIDEO) {
        frame->sequence = ++m_helperValue1;
    } else if (frame->frameType == FRAME_TYPE_AUDIO) {
        frame->sequence = ++m_helperValue2;
    }
    return CCheckedParseBase::DeliverFrame(frame, ext);
}

int CRawMPEG4Stream::Flush(CLogicData* input, IFrameCallBack* sink)
{
    if (input == nullptr || sink == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    static const uint8_t kTail[4] = {0x00, 0x00, 0x01, 0xF0};
    if (input->InputData(kTail, sizeof(kTail)) != LQ_SUCCESS) {
        return LQ_SUCCESS;
    }
    ParseData(input, sink);
    PassOverFlushTail(input, static_cast<int>(sizeof(kTail)), {kVopCode, kPrivateAudio});
    return LQ_SUCCESS;
}

}  // namespace Lindqual
}  // namespace Tavemo
