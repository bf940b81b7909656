#include "StreamAnalzyer/RawStream/CRawMPEG2Stream.h"

#include "LQErrorCode.h"
#include "StreamAnalzyer/QXOldFormat.h"
#include "StreamAnalzyer/RawStream/RawFlushTail.h"

namespace Tavemo {
namespace Lindqual {

namespace {

// A frame is cut only once this many bytes are buffered behind its head.
constexpr int kHeaderSpan = 100;

constexpr uint32_t kPictureCode = 0x100;
constexpr uint32_t kSequenceHeader = 0x1B3;
constexpr uint32_t kGroupOfPictures = 0x1B8;

// The frame's picture header could not be read to a slice.
constexpr int32_t kValidityBadPicture = 9;

}  // namespace

int CRawMPEG2Stream::GetStreamType()
{
    return STREAM_TYPE_MPEG2;
}

bool CRawMPEG2Stream::IsFrameHead(uint32_t code)
{
    if (!IsFrameEnd(code)) {
        return false;
    }
    m_headCode = code;
    return true;
}

bool CRawMPEG2Stream::IsFrameEnd(uint32_t code)
{
    return code == kPictureCode || code == kSequenceHeader || code == kGroupOfPictures;
}

bool CRawMPEG2Stream::BuildFrame(CLogicData* input, int start, FrameRecord* frame, FrameExtRecord* /*ext*/)
{
    if (BytesAt(input, start, kHeaderSpan) == nullptr) {
        return false;
    }
    frame->frameType = FRAME_TYPE_VIDEO;
    frame->subType = FRAME_SUBTYPE_I;
    frame->encodeType = ES_ENCODE_MPEG2;

    // The frame holds one picture: it ends at the first accepted code after
    // the picture start code.
    const int size = input->GetSize();
    bool pictureSeen = false;
    int end = -1;
    uint32_t window = 0xFFFFFFFFu;
    for (int j = start; j < size; ++j) {
        window = (window << 8) | input->GetByte(j);
        if ((window & 0xFFFFFF00u) != 0x100u) {
            continue;
        }
        if (pictureSeen && IsFrameEnd(window)) {
            end = j - 3;
            break;
        }
        if (window == kPictureCode) {
            pictureSeen = true;
        }
    }
    if (end <= start) {
        return false;
    }
    frame->frameLength = end - start;
    frame->bodyLength = frame->frameLength;
    frame->deinterlace = 2;
    frame->streamType = STREAM_TYPE_MPEG2;
    frame->frame = input->GetData(start, frame->frameLength);
    frame->body = frame->frame;
    if (frame->frame == nullptr) {
        return false;
    }
    if (m_esParser.ParseFrame(frame->frame, static_cast<uint32_t>(frame->frameLength), frame) != 0) {
        frame->validity = kValidityBadPicture;
    }
    ApplyKeyFrameInfo(frame);
    return true;
}

void CRawMPEG2Stream::FillFrameInfo(CLogicData* /*input*/, int /*start*/, FrameRecord* /*frame*/,
                                    FrameExtRecord* /*ext*/)
{
}

int CRawMPEG2Stream::DeliverFrame(FrameRecord* frame, FrameExtRecord* ext)
{
    frame->sequence = ++m_helperValue1;
    return CCheckedParseBase::DeliverFrame(frame, ext);
}

int CRawMPEG2Stream::Flush(CLogicData* input, IFrameCallBack* sink)
{
    if (input == nullptr || sink == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    static const uint8_t kTail[4] = {0x00, 0x00, 0x01, 0xB3};
    if (input->InputData(kTail, sizeof(kTail)) != LQ_SUCCESS) {
        return LQ_SUCCESS;
    }
    ParseData(input, sink);
    // A sequence end code may stand before it.
    PassOverFlushTail(input, static_cast<int>(sizeof(kTail)), {kPictureCode});
    return LQ_SUCCESS;
}

}  // namespace Lindqual
}  // namespace Tavemo
