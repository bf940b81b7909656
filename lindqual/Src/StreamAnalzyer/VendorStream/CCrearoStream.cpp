#include "StreamAnalzyer/VendorStream/CCrearoStream.h"

#include <new>

#include "CLogicData.h"
#include "LQErrorCode.h"
#include "StreamAnalzyer/RawStream/CRawH264Stream.h"
#include "StreamTypeCode.h"

namespace Tavemo {
namespace Lindqual {

namespace {

constexpr uint32_t kHead = 0x23232323u;     // "####"
constexpr uint32_t kTrailer = 0x40404040u;  // "@@@@"
constexpr int kHeader = 13;
constexpr int kOverhead = 17;  // header and trailer

IStreamAnalzyer* MakeRawH264(int32_t)
{
    return new (std::nothrow) CRawH264Stream();
}

uint32_t BE32(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

}  // namespace

int CCrearoStream::GetStreamType()
{
    return STREAM_TYPE_CREARO;
}

int32_t CCrearoStream::NestedStreamType() const
{
    return STREAM_TYPE_CREARO;
}

bool CCrearoStream::IsFrameHead(uint32_t code)
{
    if (code == kHead) {
        m_headCode = code;
        return true;
    }
    return false;
}

bool CCrearoStream::IsFrameEnd(uint32_t code)
{
    return code == kHead;
}

bool CCrearoStream::BuildFrame(CLogicData* input, int start, FrameRecord* frame, FrameExtRecord*)
{
    if (m_headCode != kHead) {
        return false;
    }
    const uint8_t* h = input->GetData(start, kHeader);
    if (h == nullptr) {
        return false;
    }
    const int64_t length = BE32(h + 4);
    if (length > kMaxWrapFrame) {
        // Damage: cut at the next trailer or header instead.
        frame->validity = FRAME_LENGTH_UNKNOWN;
        return true;
    }
    const int64_t behind = input->GetSize() - (start + length);
    if (behind <= 12 && !(m_flushing && behind >= 0)) {
        return false;
    }
    uint8_t* bytes = input->GetData(start, static_cast<int>(length));
    frame->streamType = STREAM_TYPE_CREARO;
    if (bytes == nullptr || length < kOverhead || BE32(bytes + length - 4) != kTrailer) {
        frame->validity = FRAME_LENGTH_UNKNOWN;
        return true;
    }
    frame->frame = bytes;
    frame->frameLength = static_cast<int32_t>(length);
    frame->body = bytes + kHeader;
    frame->bodyLength = static_cast<int32_t>(length - kOverhead);
    return true;
}

bool CCrearoStream::FindFrameEnd(CLogicData* input, int start, FrameRecord* frame)
{
    const int size = input->GetSize();
    const uint8_t* d = input->GetData(0, size);
    for (int e = start + 7; d != nullptr && e < size; ++e) {
        const uint32_t window = BE32(d + e - 3);
        if (window == kTrailer) {
            frame->frameLength = e - start + 1;
            m_recutBody = e - start - 16;
            return true;
        }
        if (window == kHead) {
            frame->frameLength = e - start - 3;
            m_recutBody = e - start - 16;
            return true;
        }
    }
    if (size - start > kMaxWrapFrame || m_flushing) {
        // No end in more than any frame holds (or ever): the head is given up.
        frame->frameLength = 4;
        m_recutBody = -1;
        return true;
    }
    return false;
}

int CCrearoStream::DeliverFrame(FrameRecord* frame, FrameExtRecord*)
{
    if (frame->validity == FRAME_LENGTH_UNKNOWN) {
        if (m_recutBody <= 0 || frame->frame == nullptr || m_recutBody > frame->frameLength - kHeader) {
            return 0;
        }
        frame->body = frame->frame + kHeader;
        frame->bodyLength = m_recutBody;
    }
    return FeedNested(frame->body, frame->bodyLength, MakeRawH264, 0);
}

int CCrearoStream::Flush(CLogicData* input, IFrameCallBack* sink)
{
    if (input == nullptr || sink == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    input->ApplyConsumed();
    m_flushing = true;
    ParseData(input, sink);
    m_flushing = false;
    return CWrappingVendorStream::Flush(input, sink);
}

}  // namespace Lindqual
}  // namespace Tavemo
