#include "StreamAnalzyer/RawStream/CRawNalStreamBase.h"

#include "LQErrorCode.h"

namespace Tavemo {
namespace Lindqual {

int CRawNalStreamBase::ParseData(CLogicData* input, IFrameCallBack* sink)
{
    return Run(input, sink, false);
}

int CRawNalStreamBase::Flush(CLogicData* input, IFrameCallBack* sink)
{
    if (input == nullptr || sink == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    input->ApplyConsumed();
    Run(input, sink, true);
    return LQ_SUCCESS;
}

int CRawNalStreamBase::Run(CLogicData* input, IFrameCallBack* sink, bool final)
{
    if (input == nullptr || sink == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    m_pSink = sink;
    const int size = input->GetSize();
    const uint8_t* data = size > 0 ? input->GetData(0, size) : nullptr;
    if (data == nullptr && size > 0) {
        return LQ_SUCCESS;
    }
    BeginParse();
    const int result = Scan(input, data, size, final);
    EndParse();
    return result;
}

bool CRawNalStreamBase::PictureRecord(CLogicData* input, int start, int end, int32_t validity, FrameRecord* frame)
{
    if (end <= start) {
        return false;
    }
    *frame = FrameRecord{};
    frame->frameLength = end - start;
    frame->bodyLength = frame->frameLength;
    frame->validity = validity;
    frame->frame = input->GetData(start, frame->frameLength);
    frame->body = frame->frame;
    if (frame->frame == nullptr) {
        return false;
    }
    frame->frameType = FRAME_TYPE_VIDEO;
    frame->encodeType = m_encodeType;
    frame->streamType = m_streamType;
    frame->deinterlace = 2;
    frame->sequence = ++m_helperValue1;
    return true;
}

void CRawNalStreamBase::DeliverPicture(CLogicData* input, int start, FrameRecord* frame)
{
    input->SetFramePos(start, start);
    DeliverFrame(frame, nullptr);
}

}  // namespace Lindqual
}  // namespace Tavemo
