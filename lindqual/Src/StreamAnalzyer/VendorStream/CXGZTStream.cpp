#include "StreamAnalzyer/VendorStream/CXGZTStream.h"

#include <cstring>

#include "CLogicData.h"
#include "ESParse/ESLog.h"
#include "LQErrorCode.h"
#include "StreamTypeCode.h"

namespace Tavemo {
namespace Lindqual {

namespace {

constexpr int kHeader = 72;
constexpr int kFrameDamaged = 11;

const char kParseData[] = "Tavemo::Lindqual::CXGZTStream::ParseData";

uint64_t LE64(const uint8_t* p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) {
        v = (v << 8) | p[i];
    }
    return v;
}

uint32_t LE32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

int CXGZTStream::GetStreamType()
{
    return STREAM_TYPE_XGZT;
}

bool CXGZTStream::IsFrameHead(uint32_t code)
{
    if (code == 0x41414141u) {  // "AAAA"
        m_headCode = code;
        return true;
    }
    return false;
}

int CXGZTStream::ParseData(CLogicData* input, IFrameCallBack* sink)
{
    if (input == nullptr || sink == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    m_pSink = sink;
    m_copies.Clear();
    BeginParse();
    const int size = input->GetSize();
    if (size <= kHeader) {
        return LQ_SUCCESS;
    }
    const uint8_t* d = input->GetData(0, size);
    int s = 0;
    while (d != nullptr && s + kHeader < size) {
        if (std::memcmp(d + s, "AAAAAAAA", 8) != 0) {
            ++s;
            continue;
        }
        const uint64_t length = LE64(d + s + 64);
        if (length > static_cast<uint64_t>(kMaxPiece)) {
            ES_LOG(kParseData, "[%s:%d] tid:%d, piece length %llu is not possible, skipped\n",
                   static_cast<unsigned long long>(length));
            ++s;
            continue;
        }
        const int payload = static_cast<int>(length);
        if (static_cast<int64_t>(s) + kHeader + payload + 4 > size) {
            EndParse();
            return input->SetIndex(s);
        }
        if (LE32(d + s + 24) == 0) {
            const uint8_t* p = d + s + kHeader;
            if (LE32(p + payload) != 0xFFFFFFFFu) {
                m_damaged = true;
            }
            FrameRecord fr{};
            if (m_collector.CutBefore(p, payload, STREAM_TYPE_XGZT, &m_copies, &fr)) {
                fr.markFlag = m_damaged ? 1 : 0;
                if (m_damaged) {
                    fr.validity = kFrameDamaged;
                }
                m_damaged = false;
                input->SetFramePos(s, s);
                DeliverFrame(&fr, nullptr);
            }
            m_collector.Append(p, payload);
        }
        s += kHeader + payload + 4;  // behind the trailer
    }
    EndParse();
    return input->SetIndex(s);
}

}  // namespace Lindqual
}  // namespace Tavemo
