#include "StreamAnalzyer/VendorStream/CSsavStream.h"

#include <cstring>
#include <new>

#include "CLogicData.h"
#include "ESParse/ESLog.h"
#include "LQErrorCode.h"
#include "StreamAnalzyer/MPEG-2/CHikPsStream.h"
#include "StreamAnalzyer/MPEG-2/HikDescriptors.h"
#include "StreamAnalzyer/VendorStream/CHikPrivateStream.h"
#include "StreamTypeCode.h"

namespace Tavemo {
namespace Lindqual {

namespace {

constexpr uint32_t kSsav = 0x53534156u;  // "SSAV"
constexpr int kHeader = 25;

const char kBuildFrame[] = "Tavemo::Lindqual::CSsavStream::BuildFrame";

IStreamAnalzyer* MakeHik(int32_t kind)
{
    if (kind == STREAM_TYPE_HIKPS) {
        return new (std::nothrow) CHikPsStream();
    }
    return new (std::nothrow) CHikPrivateStream();
}

}  // namespace

int CSsavStream::GetStreamType()
{
    return STREAM_TYPE_SSAV;
}

bool CSsavStream::IsFrameHead(uint32_t code)
{
    if (code == kSsav) {
        m_headCode = code;
        return true;
    }
    return false;
}

bool CSsavStream::IsFrameEnd(uint32_t code)
{
    return code == kSsav;
}

bool CSsavStream::BuildFrame(CLogicData* input, int start, FrameRecord* frame, FrameExtRecord*)
{
    if (m_headCode != kSsav) {
        return false;
    }
    const uint8_t* h = input->GetData(start, kHeader);
    if (h == nullptr) {
        return false;
    }
    const int64_t length = static_cast<int64_t>(h[21]) | (static_cast<int64_t>(h[22]) << 8) |
                           (static_cast<int64_t>(h[23]) << 16) | (static_cast<int64_t>(h[24]) << 24);
    if (length > kMaxWrapFrame) {
        // Damage: the head is passed over and the scan looks for the next.
        ES_LOG(kBuildFrame, "[%s:%d] tid:%d, payload length %u is not possible, skipped\n",
               static_cast<unsigned>(length));
        frame->frameLength = 0;
        return true;
    }
    if (input->GetSize() - (start + length) <= 24) {
        return false;
    }
    uint8_t* payload = input->GetData(start + kHeader, static_cast<int>(length));
    if (payload == nullptr && length > 0) {
        return false;
    }
    frame->streamType = STREAM_TYPE_SSAV;
    frame->frame = payload;
    frame->body = payload;
    frame->frameLength = static_cast<int32_t>(length);
    frame->bodyLength = static_cast<int32_t>(length);
    const uint8_t kind = h[4];
    if (kind == 1) {
        if (length < 40 || std::memcmp(payload, "IMKH", 4) != 0) {
            m_nestedKind = -1;
        } else {
            const int system = payload[8] | (payload[9] << 8);
            m_nestedKind = system == HIK_SYSTEM_PRIVATE ? STREAM_TYPE_HIKPRIV : (system == HIK_SYSTEM_PS ? STREAM_TYPE_HIKPS : 0);
        }
    }
    if (kind != 0) {
        m_started = true;
    }
    if (m_nestedKind != 0) {
        frame->streamType = m_nestedKind;
    }
    return true;
}

int CSsavStream::Flush(CLogicData* input, IFrameCallBack* sink)
{
    if (input == nullptr || sink == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    input->ApplyConsumed();
    const int size = input->GetSize();
    const uint8_t* d = size > 0 ? input->GetData(0, size) : nullptr;
    bool head = false;
    for (int i = 0; d != nullptr && i + 4 <= size && !head; ++i) {
        head = std::memcmp(d + i, "SSAV", 4) == 0;
    }
    if (!head) {
        input->SetIndex(size);
    }
    return CWrappingVendorStream::Flush(input, sink);
}

int CSsavStream::DeliverFrame(FrameRecord* frame, FrameExtRecord*)
{
    if (!m_started) {
        return 0;
    }
    if (m_nestedKind == STREAM_TYPE_HIKPRIV || m_nestedKind == STREAM_TYPE_HIKPS) {
        return FeedNested(frame->body, frame->bodyLength, MakeHik, m_nestedKind);
    }
    return m_pSink != nullptr ? m_pSink->OnFrame(frame, nullptr) : 0;
}

}  // namespace Lindqual
}  // namespace Tavemo
