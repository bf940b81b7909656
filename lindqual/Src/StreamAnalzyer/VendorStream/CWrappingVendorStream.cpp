#include "StreamAnalzyer/VendorStream/CWrappingVendorStream.h"

#include "LQErrorCode.h"

namespace Tavemo {
namespace Lindqual {

CWrappingVendorStream::CWrappingVendorStream()
{
    m_own.Init(0);
}

CWrappingVendorStream::~CWrappingVendorStream() = default;

int CWrappingVendorStream::FeedNested(const uint8_t* data, int length, IStreamAnalzyer* (*make)(int32_t),
                                      int32_t kind)
{
    if (!m_nested) {
        m_nested.reset(make(kind));
        if (!m_nested) {
            return LQ_OUT_OF_MEMORY;
        }
        m_make = make;
        m_kind = kind;
    }
    if (data == nullptr || length <= 0 || m_own.InputData(data, length) != LQ_SUCCESS) {
        return 0;
    }
    m_nested->ParseData(&m_own, this);
    if (m_own.GetSize() > kMaxNestedInput) {
        // Nothing the nested parser could cut in all that: start afresh.
        m_own.Clear();
        m_own.Init(0);
        m_nested.reset(m_make(m_kind));
    }
    return 0;
}

int CWrappingVendorStream::Flush(CLogicData* input, IFrameCallBack* sink)
{
    if (input == nullptr || sink == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    m_pSink = sink;
    if (m_nested) {
        m_own.ApplyConsumed();
        m_nested->Flush(&m_own, this);
    }
    return LQ_SUCCESS;
}

int CWrappingVendorStream::OnFrame(FrameRecord* frame, FrameExtRecord*)
{
    if (frame == nullptr || frame->body == nullptr || frame->bodyLength <= 0) {
        return 0;
    }
    uint8_t* copy = m_copies.Copy(frame->body, frame->bodyLength);
    if (copy == nullptr) {
        return 0;
    }
    frame->frame = copy;
    frame->body = copy;
    frame->frameLength = frame->bodyLength;
    if (NestedStreamType() != 0) {
        frame->streamType = NestedStreamType();
    }
    return m_pSink != nullptr ? m_pSink->OnFrame(frame, nullptr) : 0;
}

}  // namespace Lindqual
}  // namespace Tavemo
