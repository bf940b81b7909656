#include "StreamAnalzyer/MPEG-2/CHikPsStream.h"

#include <algorithm>

#include "LQErrorCode.h"
#include "StreamAnalzyer/MPEG-2/HikDescriptors.h"

namespace Tavemo {
namespace Lindqual {

namespace {

constexpr uint32_t kPackStartCode = 0x000001BA;

}  // namespace

CHikPsStream::CHikPsStream() : m_demux(this) {}

CHikPsStream::~CHikPsStream() = default;

int CHikPsStream::ParseData(CLogicData* input, IFrameCallBack* sink)
{
    if (input == nullptr || sink == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    m_copies.Clear();
    m_pSink = sink;
    if (!m_headerSeen) {
        const int size = input->GetSize();
        uint32_t window = 0;
        int keep = std::max(0, size - 3);
        for (int pos = 0; pos < size; ++pos) {
            window = (window << 8) | input->GetByte(pos);
            if (pos < 3) {
                continue;
            }
            const int start = pos - 3;
            if (window == kHikHeaderMagic) {
                if (start + kHikHeaderLength > size) {
                    // The header is read whole once the next input completes it.
                    keep = start;
                    break;
                }
                uint8_t header[kHikHeaderLength];
                for (int i = 0; i < kHikHeaderLength; ++i) {
                    header[i] = input->GetByte(start + i);
                }
                const HikMediaInfo info = ReadHikMediaInfo(header);
                m_ps.SetHikMediaInfo(info);
                m_demux.SetMediaInfo(header);
                m_headerSeen = true;
                break;
            }
            if (window == kPackStartCode) {
                m_headerSeen = true;
                break;
            }
        }
        if (!m_headerSeen) {
            // Neither a header nor a pack: the last three bytes may begin
            // either one, the rest is no use.
            return input->SetIndex(keep);
        }
    }
    m_ps.ParseData(input, sink);
    return LQ_SUCCESS;
}

int CHikPsStream::Flush(CLogicData* input, IFrameCallBack* sink)
{
    if (input == nullptr || sink == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    if (m_headerSeen) {
        m_ps.Flush(input, sink);
    }
    return LQ_SUCCESS;
}

int CHikPsStream::InputFrameRecord(FrameRecord* frame, IFrameCallBack* sink)
{
    if (frame == nullptr || frame->frame == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    m_copies.Clear();
    m_inputRecord = *frame;
    m_recordSink = sink;
    m_indexSink = nullptr;
    m_demux.Input(1, frame->frame, frame->frameLength);
    m_recordSink = nullptr;
    return LQ_SUCCESS;
}

int CHikPsStream::InputIndexedFrame(const LQIndexEntry* entry, FrameRecord* frame, IIndexCallBack* sink)
{
    if (entry == nullptr || frame == nullptr || frame->frame == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    m_copies.Clear();
    m_inputRecord = *frame;
    m_inputEntry = *entry;
    m_indexSink = sink;
    m_recordSink = nullptr;
    m_demux.Input(1, frame->frame, frame->frameLength);
    m_indexSink = nullptr;
    return LQ_SUCCESS;
}

int CHikPsStream::ParseWholeFrame(FrameRecord* frame, IFrameCallBack* sink)
{
    return InputFrameRecord(frame, sink);
}

int CHikPsStream::ParseFrame(const LQIndexEntry* entry, FrameRecord* frame, IIndexCallBack* sink)
{
    if (sink == nullptr || frame == nullptr || frame->frameLength <= 0) {
        return LQ_BAD_PARAMETER;
    }
    return InputIndexedFrame(entry, frame, sink);
}

void CHikPsStream::OnDemuxFrame(FrameRecord* frame)
{
    if (frame == nullptr) {
        return;
    }
    uint8_t* copy = m_copies.Copy(frame->frame, frame->frameLength);
    if (frame->frameType == FRAME_TYPE_VIDEO) {
        frame->sequence = m_videoCounter++;
    } else if (frame->frameType == FRAME_TYPE_AUDIO) {
        frame->sequence = m_audioCounter++;
    }
    if (copy != nullptr) {
        frame->frame = copy;
        frame->body = copy;
    }
    if (m_recordSink != nullptr) {
        m_recordSink->OnFrame(frame, nullptr);
    }
    if (m_indexSink != nullptr) {
        // The index keeps pointing at the whole frame as it lies in the file.
        frame->frame = m_inputRecord.frame;
        frame->frameLength = m_inputRecord.frameLength;
        LQIndexEntry entry = m_inputEntry;
        m_indexSink->OnIndex(&entry, frame, nullptr);
    }
}

}  // namespace Lindqual
}  // namespace Tavemo
