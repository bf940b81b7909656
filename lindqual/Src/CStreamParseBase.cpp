#include "CStreamParseBase.h"

#include "LQErrorCode.h"

namespace Tavemo {
namespace Lindqual {

namespace {

// Header length of a frame whose body lies inside it; 0 otherwise (a body
// held in a copy of the parser's own).
int HeaderLength(const FrameRecord& fr)
{
    if (fr.frame == nullptr || fr.body == nullptr || fr.frameLength <= 0) {
        return 0;
    }
    const uintptr_t frame = reinterpret_cast<uintptr_t>(fr.frame);
    const uintptr_t body = reinterpret_cast<uintptr_t>(fr.body);
    if (body < frame || body - frame > static_cast<uintptr_t>(fr.frameLength)) {
        return 0;
    }
    return static_cast<int>(body - frame);
}

}  // namespace

int CStreamParseBase::DeliverFrame(FrameRecord* frame, FrameExtRecord* ext)
{
    return m_pSink != nullptr ? m_pSink->OnFrame(frame, ext) : 0;
}

int CStreamParseBase::SetFrameLength(int start, uint32_t /*code*/, int end, FrameRecord* frame)
{
    frame->frameLength = end - start - 3;
    return frame->frameLength;
}

bool CStreamParseBase::FindFrameEnd(CLogicData* input, int start, FrameRecord* frame)
{
    const int size = input->GetSize();
    uint32_t window = 0xFFFFFFFFu;
    int filled = 0;
    for (int i = start + 4; i < size; ++i) {
        window = (window << 8) | input->GetByte(i);
        if (++filled >= 4 && IsFrameEnd(window)) {
            SetFrameLength(start, window, i, frame);
            return true;
        }
    }
    return false;
}

int CStreamParseBase::ParseData(CLogicData* input, IFrameCallBack* sink)
{
    if (input == nullptr || sink == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    m_pSink = sink;
    const int size = input->GetSize();
    int last = 0;
    // End of the last frame delivered in this scan: its bytes are never kept,
    // so a later scan cannot find a head inside a frame already delivered.
    int delivered = 0;
    uint32_t window = 0xFFFFFFFFu;
    int filled = 0;  // input bytes in the window since it was last cleared
    BeginParse();
    for (int pos = 0; pos < size; ++pos) {
        window = (window << 8) | input->GetByte(pos);
        if (filled < 4) {
            ++filled;
        }
        if (filled < 4 || !IsFrameHead(window)) {
            last = pos;
            continue;
        }
        const int start = pos - 3;
        FrameRecord fr{};
        FrameExtRecord ext{};
        if (!BuildFrame(input, start, &fr, &ext)) {
            EndParse();
            return input->SetIndex(start);
        }
        if (fr.validity == FRAME_VALID) {
            FillFrameInfo(input, start, &fr, &ext);
        } else if (fr.validity == FRAME_LENGTH_UNKNOWN) {
            if (!FindFrameEnd(input, start, &fr)) {
                EndParse();
                return input->SetIndex(start);
            }
            uint8_t* bytes = input->GetData(start, fr.frameLength);
            fr.frame = bytes;
            fr.body = bytes;
        }
        if (fr.frameLength < 1) {
            // A length that does not move the scan forward: not a frame.
            last = pos;
            continue;
        }
        if (fr.frameLength > size - start) {
            // The header claims more bytes than there are: wait for them.
            EndParse();
            return input->SetIndex(start);
        }
        pos = start + fr.frameLength - 1;
        last = pos;
        delivered = start + fr.frameLength;
        input->SetFramePos(start + HeaderLength(fr), start);
        DeliverFrame(&fr, &ext);
        window = 0xFFFFFFFFu;
        filled = 0;
    }
    EndParse();
    // Keep the last bytes scanned, so that a head cut by the end of this
    // input is found once the next input completes it; an input shorter than
    // a head is kept whole.
    int keep = last - 3;
    if (keep < delivered) {
        keep = delivered;
    }
    return input->SetIndex(keep);
}

}  // namespace Lindqual
}  // namespace Tavemo
