#include "StreamAnalzyer/VendorStream/CLiyuanStream.h"

#include <algorithm>
#include <climits>
#include <new>

#include "CLogicData.h"
#include "ESParse/ESLog.h"
#include "LQErrorCode.h"
#include "StreamAnalzyer/VendorStream/CStarStreamEx.h"
#include "StreamTypeCode.h"
#include "Utils/StartCode.h"
#include "codec/NalUnitTypes.h"

namespace Tavemo {
namespace Lindqual {

namespace {

constexpr uint32_t kHead = 0x4E574A4Bu;   // "NWJK"
constexpr uint32_t kTrail = 0x6E776A6Bu;  // "nwjk"
constexpr int kHeader = 16;
constexpr int kOverhead = 20;  // header and trailer
constexpr int kFrameInvalid = 11;
// What this parser answers for a null input or sink (not the usual 6).
constexpr int kNullArgument = 16;

const char kParseData[] = "Tavemo::Lindqual::CLiyuanStream::ParseData";
const char kBuildFrame[] = "Tavemo::Lindqual::CLiyuanStream::BuildFrame";
const char kParse1[] = "Tavemo::Lindqual::CLiyuanStream::ParseN264_1";
const char kParse2[] = "Tavemo::Lindqual::CLiyuanStream::ParseN264_2";
const char kParseNew[] = "Tavemo::Lindqual::CLiyuanStream::ParseN264_New";

uint32_t BE32(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

uint32_t LE32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

bool IsCode4(const uint8_t* p)
{
    return Utils::StartCodeLengthAt(p, 4, 0) == 4;
}

bool IsAllFF(const uint8_t* p)
{
    return p[0] == 0xFF && p[1] == 0xFF && p[2] == 0xFF && p[3] == 0xFF;
}

}  // namespace

int CLiyuanStream::GetStreamType()
{
    return STREAM_TYPE_LIYUAN;
}

bool CLiyuanStream::IsFrameHead(uint32_t code)
{
    return code == kHead;
}

bool CLiyuanStream::IsFrameEnd(uint32_t code)
{
    return code == kTrail;
}

int CLiyuanStream::DeliverFrame(FrameRecord* frame, FrameExtRecord*)
{
    if (frame->validity == kFrameInvalid || frame->validity == FRAME_LENGTH_UNKNOWN) {
        return 0;
    }
    return m_pSink != nullptr ? m_pSink->OnFrame(frame, nullptr) : 0;
}

void CLiyuanStream::ResetScan()
{
    m_resume = 0;
    m_open = false;
    m_openStart = 0;
    m_lastEnd = 0;
}

int32_t CLiyuanStream::CheckedRate(int32_t rate, bool zeroToo)
{
    if (rate > 50 || (zeroToo && rate == 0)) {
        ES_LOG(kBuildFrame, "[%s:%d] tid:%d, frame rate is more than 50, modify to 25.\n");
        return 25;
    }
    return rate;
}

int CLiyuanStream::ParseData(CLogicData* input, IFrameCallBack* sink)
{
    if (input == nullptr || sink == nullptr) {
        return kNullArgument;
    }
    m_pSink = sink;
    m_copies.Clear();
    const int size = input->GetSize();
    if (size > kMaxHeld) {
        ES_LOG(kParseData, "[%s:%d] tid:%d, logicData's size is more than 4MB, clear!\n");
        ResetScan();
        return input->SetIndex(size - 1);
    }
    if (m_resume > size) {
        ::Tavemo::Baskel::printLog(::Tavemo::Baskel::LOG_ERROR, "QUORREL", __FILE__, kParseData, __LINE__, "",
                                   "[%s:%d] tid:%d, nIndex is more than LogicData's size, something wrong in code!\n",
                                   ESLogFileName(__FILE__), __LINE__, ESLogThreadId());
        ResetScan();
        return input->SetIndex(size > 0 ? size - 1 : 0);
    }
    const uint8_t* d = size > 0 ? input->GetData(0, size) : nullptr;
    int pos = m_resume;
    m_lastEnd = 0;
    while (d != nullptr && pos + 4 <= size) {
        const uint32_t code = BE32(d + pos);
        if (code == kHead) {
            m_open = true;
            m_openStart = pos;
            if (pos + kHeader <= size) {
                const int64_t length = LE32(d + pos + 4);
                const int64_t trailer = pos + kHeader + length;
                if (trailer + 4 > size) {
                    break;  // wait for the whole frame
                }
                if (BE32(d + trailer) == kTrail) {
                    pos = static_cast<int>(trailer);
                    continue;
                }
            }
        } else if (code == kTrail && m_open) {
            const int end = pos + 4;
            FrameRecord fr{};
            FrameExtRecord ext{};
            fr.frameLength = end - m_openStart;
            if (BuildFrame(input, m_openStart, &fr, &ext)) {
                input->SetFramePos(m_openStart + kHeader, m_openStart);
                DeliverFrame(&fr, &ext);
            }
            m_open = false;
            m_lastEnd = end;
            pos = end;
            continue;
        }
        ++pos;
    }
    const int keep = m_open ? m_openStart : std::max(m_lastEnd, std::min(pos, std::max(size - 3, 0)));
    m_resume = std::max(0, pos - keep - 3);
    if (m_open) {
        m_openStart = 0;
    }
    return input->SetIndex(keep);
}

bool CLiyuanStream::BuildFrame(CLogicData* input, int start, FrameRecord* frame, FrameExtRecord*)
{
    const int frameLength = frame->frameLength;
    if (input->GetSize() - start < frameLength) {
        return false;
    }
    if (frameLength < kOverhead) {
        ES_LOG(kBuildFrame, "[%s:%d] tid:%d, the FRAME is too SMALL! actual(%d), should more than %d!\n", frameLength,
               kOverhead);
        return false;
    }
    uint8_t* f = input->GetData(start, frameLength);
    if (f == nullptr) {
        return false;
    }
    const int64_t declared = LE32(f + 4);
    int bodyLength = static_cast<int>(std::min<int64_t>(declared, frameLength - kOverhead));
    if (frameLength < declared + kOverhead) {
        frame->validity = FRAME_LENGTH_UNKNOWN;
        ES_LOG(kBuildFrame, "[%s:%d] tid:%d, value(%d) of length filed is not same as the actual dataLen(%d)\n",
               static_cast<int>(declared), frameLength - kOverhead);
    }
    frame->frame = f;
    frame->body = f + kHeader;
    frame->bodyLength = bodyLength;
    frame->streamType = STREAM_TYPE_LIYUAN;
    const int32_t byte9 = f[9];
    const int32_t word12 = static_cast<int32_t>(LE32(f + 12));
    switch (f[11]) {
    case 0x10:
        if (!m_mpeg4) {
            m_mpeg4.reset(new (std::nothrow) CMPEG4ESParser());
            if (!m_mpeg4) {
                return false;
            }
        }
        frame->frameType = FRAME_TYPE_VIDEO;
        frame->encodeType = Media::Video::kMpeg4;
        m_mpeg4->ParseFrame(frame->body, static_cast<uint32_t>(bodyLength), frame);
        frame->deinterlace = 2;
        frame->subType = m_mpeg4->GetFrameType(frame->body, static_cast<uint32_t>(bodyLength));
        frame->rate = CheckedRate(byte9, true);
        frame->sequence = word12;
        ApplyKeyFrameInfo(frame);
        return true;
    case 0x40: {
        frame->frameType = FRAME_TYPE_VIDEO;
        frame->encodeType = Media::Video::kH264;
        m_buffer.assign(f, f + frameLength);
        if (ParseN264_New(frame->body, bodyLength, &m_buffer) != 0) {
            return false;
        }
        if (!m_h264) {
            m_h264.reset(new (std::nothrow) CH264ESParser());
        }
        uint8_t* copy = m_copies.Copy(m_buffer.data(), static_cast<int>(m_buffer.size()));
        if (copy == nullptr || !m_h264) {
            return false;
        }
        const int rebuilt = static_cast<int>(m_buffer.size()) - frameLength;
        frame->frame = copy;
        frame->body = rebuilt > 0 ? copy + frameLength : nullptr;
        frame->bodyLength = rebuilt;
        if (rebuilt > 0) {
            m_h264->ParseFrame(frame->body, static_cast<uint32_t>(rebuilt), frame);
        }
        frame->deinterlace = 2;
        if (word12 >= 0 && word12 <= 50) {
            frame->rate = word12;
            if (byte9 == 0) {
                m_wrap += 256;
            }
            frame->sequence = byte9 + m_wrap;
        } else {
            frame->rate = byte9;
            frame->sequence = word12;
        }
        ApplyKeyFrameInfo(frame);
        frame->rate = CheckedRate(frame->rate, false);
        return true;
    }
    case 0x51:
    case 0x52:
        frame->frameType = FRAME_TYPE_VIDEO;
        frame->encodeType = 0;
        frame->deinterlace = 2;
        frame->bodyLength = frameLength - kOverhead;
        frame->rate = CheckedRate(byte9, false);
        frame->sequence = word12;
        return true;
    case 0x62: {
        frame->frameType = FRAME_TYPE_VIDEO;
        frame->encodeType = Media::Video::kH264;
        m_pieces.insert(m_pieces.end(), frame->body, frame->body + bodyLength);
        if (!HasSliceNal(m_pieces.data(), static_cast<int>(m_pieces.size()))) {
            frame->validity = kFrameInvalid;
            if (m_pieces.size() > static_cast<size_t>(kMaxHeld)) {
                ES_LOG(kBuildFrame, "[%s:%d] tid:%d, m_pBuffer62's size is more than 4MB, Clear!\n");
                m_pieces.clear();
            }
            return true;
        }
        if (!m_h264) {
            m_h264.reset(new (std::nothrow) CH264ESParser());
        }
        uint8_t* copy = m_copies.Copy(m_pieces.data(), static_cast<int>(m_pieces.size()));
        const int collected = static_cast<int>(m_pieces.size());
        m_pieces.clear();
        if (copy == nullptr || !m_h264) {
            return false;
        }
        frame->body = copy;
        frame->bodyLength = collected;
        m_h264->ParseFrame(copy, static_cast<uint32_t>(collected), frame);
        frame->deinterlace = 2;
        frame->rate = CheckedRate(byte9, true);
        frame->sequence = word12;
        ApplyKeyFrameInfo(frame);
        return true;
    }
    default:
        return false;
    }
}

int CLiyuanStream::ParseN264_New(const uint8_t* body, int length, std::vector<uint8_t>* out)
{
    for (int i = 0; body != nullptr && i < length - 16; ++i) {
        if (IsAllFF(body + i)) {
            return IsCode4(body + i + 12) ? ParseN264_1(body + i, length - i, out)
                                          : ParseN264_2(body + i, length - i, out);
        }
        if (IsCode4(body + i)) {
            int from = i - 8;
            if (IsCode4(body + i + 7)) {
                from = i - 1;
            } else if (IsCode4(body + i + 6)) {
                from = i - 2;
            }
            // A layout whose length field would lie before the body is not
            // one of the known ones.
            if (from < 0) {
                break;
            }
            return ParseN264_1(body + from, length - from, out);
        }
    }
    ES_LOG(kParseNew, "[%s:%d] tid:%d, this format is not support!\n");
    return -1;
}

int CLiyuanStream::ParseN264_1(const uint8_t* d, int s, std::vector<uint8_t>* out)
{
    if (d == nullptr || s < 4) {
        return -1;
    }
    const int k = IsAllFF(d) ? 4 : 2;
    const size_t n = static_cast<size_t>(s);
    // Only start codes with three bytes after them count here.
    for (size_t found = Utils::FindStartCode(d, n, 2 * k, 3); found < n;) {
        const int a = static_cast<int>(found);
        found = Utils::FindStartCode(d, n, found + 1, 3);
        const int type = Codec::H264Nal::TypeOf(d[a + 3]);
        if (!Codec::H264Nal::IsPictureSlice(type) && !Codec::H264Nal::IsParameterSet(type)) {
            continue;
        }
        const int start = (Codec::H264Nal::IsPictureSlice(type) && d[a + 4] < 0x80) ? a : a - 1;
        if (start < 4) {
            continue;  // no room for the length field before the unit
        }
        int64_t length = k == 4 ? static_cast<int64_t>(LE32(d + start - 4))
                                : static_cast<int64_t>(d[start - 4] | (d[start - 3] << 8));
        if (length > s - start) {
            ES_LOG(kParse1, "[%s:%d] tid:%d, all nals's size(%d) is more than the frame's size(%d)!\n",
                   static_cast<int>(std::min<int64_t>(length, INT_MAX)), s);
            length = s - start;
        }
        if (length == 0) {
            ES_LOG(kParse1, "[%s:%d] tid:%d, the NAL size is 0! LengthField's size is %d\n", k);
            continue;
        }
        out->insert(out->end(), d + start, d + start + length);
        found = Utils::FindStartCode(d, n, static_cast<size_t>(start + length) + 1, 3);
    }
    return 0;
}

int CLiyuanStream::ParseN264_2(const uint8_t* d, int s, std::vector<uint8_t>* out)
{
    if (d == nullptr || s <= 7) {
        return -1;
    }
    const uint32_t count = LE32(d + 4);
    static const uint8_t kCode[4] = {0, 0, 0, 1};
    int64_t offset = 8;
    for (uint32_t unit = 0; unit < count && offset + 4 < s; ++unit) {
        int64_t length = LE32(d + offset);
        length = std::min<int64_t>(length, s - offset - 4);
        if (length == 0) {
            ES_LOG(kParse2, "[%s:%d] tid:%d, NAL size is 0!\n");
            return -1;
        }
        out->insert(out->end(), kCode, kCode + 4);
        out->insert(out->end(), d + offset + 4, d + offset + 4 + length);
        offset = (offset + 4 + length + 3) & ~int64_t(3);
    }
    return 0;
}

}  // namespace Lindqual
}  // namespace Tavemo
