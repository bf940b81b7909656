#include "StreamAnalzyer/VendorStream/CDongYangStream.h"

#include <algorithm>

#include "CLogicData.h"
#include "ESParse/ESLog.h"
#include "LQErrorCode.h"
#include "StreamTypeCode.h"
#include "Utils/StartCode.h"

namespace Tavemo {
namespace Lindqual {

namespace {

const char kParseData[] = "Tavemo::Lindqual::CDongYangStream::ParseData";

}  // namespace

int CDongYangStream::GetStreamType()
{
    return STREAM_TYPE_DONGYANG;
}

int CDongYangStream::ParseData(CLogicData* input, IFrameCallBack* sink)
{
    if (input == nullptr || sink == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    m_pSink = sink;
    const int size = input->GetSize();
    if (m_resume >= size) {
        if (size > 0) {
            ES_LOG(kParseData,
                   "[%s:%d] tid:%d, [CDongYangStream] m_nCurParseIndex >= logicDataSize ! It's impossible!\n");
        }
        m_resume = 0;
        input->SetIndex(size > 0 ? size - 1 : 0);
        return LQ_SUCCESS;
    }
    m_copies.Clear();
    BeginParse();
    const uint8_t* d = input->GetData(0, size);
    int c = m_resume;
    int lastField = -1;
    const size_t n = static_cast<size_t>(size);
    while (d != nullptr && c < size - 8) {
        // The last eight bytes are left to the next call: a start code is
        // judged with six bytes after it.
        const size_t at = Utils::FindStartCode(d, n, static_cast<size_t>(c), 6);
        if (at >= n) {
            c = size - 8;
            break;
        }
        c = static_cast<int>(at);
        if (d[c + 4] == 0 && d[c + 5] == 0 && d[c + 6] == 0) {
            c += 1;
            continue;
        }
        int start = c;
        int field = c - 4;
        if (c >= 2 && d[c - 2] == 0) {
            start = c - 1;
            field = c - 5;
        }
        if (field < 0) {
            ES_LOG(kParseData,
                   "[%s:%d] tid:%d, Header is not enough! MAYBE lost data or it's not DONGYANG stream!\n");
            c += 1;
            continue;
        }
        lastField = field;
        const int length = d[field] | (d[field + 1] << 8);
        if (start + length > size) {
            break;
        }
        FrameRecord fr{};
        const bool cut = m_collector.CutBefore(d + start, length, STREAM_TYPE_DONGYANG, &m_copies, &fr);
        if (cut) {
            input->SetFramePos(start, start);
            DeliverFrame(&fr, nullptr);
        }
        m_collector.Append(d + start, length);
        c = cut && length > 0 ? start + length : c + 3;
    }
    EndParse();
    // From the last length field on (or, without one, the bytes that may
    // still begin one).
    int keep = lastField >= 0 ? lastField : std::max(0, std::min(c, size) - 5);
    keep = std::min(keep, c);
    m_resume = c - keep;
    return input->SetIndex(keep);
}

int CDongYangStream::Flush(CLogicData* input, IFrameCallBack* sink)
{
    if (input == nullptr || sink == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    // A unit holding a slice header of macroblock 0 (its first byte 0x80 or
    // more tells). The scan never looks at the last eight bytes of its
    // input, so bytes that form no start code follow it.
    static const uint8_t kEnd[17] = {0x05, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x41, 0x80,
                                     0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    if (input->InputData(kEnd, sizeof kEnd) == LQ_SUCCESS) {
        ParseData(input, sink);
    }
    return LQ_SUCCESS;
}

}  // namespace Lindqual
}  // namespace Tavemo
