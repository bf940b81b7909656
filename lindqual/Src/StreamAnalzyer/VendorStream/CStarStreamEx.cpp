#include "StreamAnalzyer/VendorStream/CStarStreamEx.h"

#include <new>

#include "CLogicData.h"
#include "ESParse/ESLog.h"
#include "LQErrorCode.h"
#include "StreamTypeCode.h"
#include "Utils/StartCode.h"
#include "codec/NalUnitTypes.h"

namespace Tavemo {
namespace Lindqual {

namespace {

const char kParseN264[] = "Tavemo::Lindqual::CStarStreamEx::ParseN264";

bool IsMark(const uint8_t* d)
{
    return d[0] == 0xFF && d[1] == 0xFF && d[2] == 0xFF && d[3] == 0xFF && (d[4] == 1 || d[4] == 3);
}

}  // namespace

bool HasSliceNal(const uint8_t* data, int length)
{
    if (data == nullptr || length <= 0) {
        return false;
    }
    const size_t n = static_cast<size_t>(length);
    return Utils::FindStartCodeWhere(data, n, 0, [](uint8_t header) {
               return Codec::H264Nal::IsPictureSlice(Codec::H264Nal::TypeOf(header)) && (header & 0x80) == 0;
           }) < n;
}

int CStarStreamEx::GetStreamType()
{
    return STREAM_TYPE_STAREX;
}

bool CStarStreamEx::IsFrameHead(uint32_t code)
{
    return code == 0xFFFFFFFFu;
}

bool CStarStreamEx::IsFrameEnd(uint32_t code)
{
    return code == 0x46474746u;  // "FGGF"
}

void CStarStreamEx::BeginParse()
{
    m_copies.Clear();
}

int CStarStreamEx::DeliverFrame(FrameRecord* frame, FrameExtRecord*)
{
    return m_pSink != nullptr ? m_pSink->OnFrame(frame, nullptr) : 0;
}

int CStarStreamEx::ParseData(CLogicData* input, IFrameCallBack* sink)
{
    if (input == nullptr || sink == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    m_pSink = sink;
    BeginParse();
    const int size = input->GetSize();
    const uint8_t* d = size > 0 ? input->GetData(0, size) : nullptr;
    int open = -1;
    for (int i = 0; d != nullptr && i < size - 8;) {
        if (d[i + 2] != 0xFF) {
            i += 3;
            continue;
        }
        if (!IsMark(d + i)) {
            ++i;
            continue;
        }
        if (open >= 0) {
            FrameRecord fr{};
            FrameExtRecord ext{};
            fr.frameLength = i - open;
            BuildFrame(input, open, &fr, &ext);
            input->SetFramePos(open, open);
            if (fr.bodyLength != 0) {
                DeliverFrame(&fr, &ext);
            }
        }
        open = i;
        i += 5;
    }
    EndParse();
    int keep = open >= 0 ? open : 0;
    if (open < 0 && size > kMaxUnsynced) {
        keep = size - 8;  // no mark in all that: only a mark's first bytes may matter
    } else if (open >= 0 && size - open > kMaxFrame) {
        ES_LOG(kParseN264, "[%s:%d] tid:%d, frame grows past %d bytes without the next mark, dropped\n", kMaxFrame);
        keep = size - 8;
    }
    return input->SetIndex(keep < 0 ? 0 : keep);
}

int CStarStreamEx::Flush(CLogicData* input, IFrameCallBack* sink)
{
    if (input == nullptr || sink == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    // A frame mark behind the input closes the last frame (the scan looks at
    // marks with eight bytes behind them).
    static const uint8_t kMark[9] = {0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0, 0, 0, 0};
    if (input->InputData(kMark, sizeof kMark) == LQ_SUCCESS) {
        ParseData(input, sink);
        input->SetIndex(input->GetSize());
    }
    return LQ_SUCCESS;
}

bool CStarStreamEx::BuildFrame(CLogicData* input, int start, FrameRecord* frame, FrameExtRecord*)
{
    m_buffer.clear();
    uint8_t* bytes = input->GetData(start, frame->frameLength);
    if (bytes == nullptr || frame->frameLength < 8) {
        frame->body = nullptr;
        frame->bodyLength = 0;
        return false;
    }
    const uint8_t* body = bytes + 8;
    const int n = frame->frameLength - 8;
    for (int p = 4; p + 4 < n;) {
        const bool code = Utils::StartCodeLengthAt(body, static_cast<size_t>(n), static_cast<size_t>(p)) == 4;
        const int type = code ? Codec::H264Nal::TypeOf(body[p + 4]) : 0;
        if (!Codec::H264Nal::IsPictureSlice(type) && !Codec::H264Nal::IsParameterSet(type)) {
            ++p;
            continue;
        }
        int64_t length = static_cast<int32_t>(static_cast<uint32_t>(body[p - 4]) | (static_cast<uint32_t>(body[p - 3]) << 8) |
                                              (static_cast<uint32_t>(body[p - 2]) << 16) |
                                              (static_cast<uint32_t>(body[p - 1]) << 24));
        if (length < 0) {
            ++p;
            continue;
        }
        if (length > n - p) {
            ES_LOG(kParseN264, "[%s:%d] tid:%d, nalSize(%d) is more than the frame size(%d)!\n",
                   static_cast<int>(length), n);
            length = n - p;
        }
        if (length == 0) {
            ES_LOG(kParseN264, "[%s:%d] tid:%d, nalSize is 0, it's impossible!\n");
            ++p;
            continue;
        }
        m_buffer.insert(m_buffer.end(), body + p, body + p + length);
        p += static_cast<int>(length);
    }
    frame->frameType = FRAME_TYPE_VIDEO;
    frame->encodeType = Media::Video::kH264;
    frame->streamType = STREAM_TYPE_STAREX;
    if (!m_h264) {
        m_h264.reset(new (std::nothrow) CH264ESParser());
    }
    const int size = static_cast<int>(m_buffer.size());
    uint8_t* copy = size > 0 ? m_copies.Copy(m_buffer.data(), size) : nullptr;
    if (copy == nullptr || !m_h264 || !HasSliceNal(copy, size)) {
        frame->body = nullptr;
        frame->bodyLength = 0;
        return false;
    }
    frame->frame = copy;
    frame->body = copy;
    frame->frameLength = size;
    frame->bodyLength = size;
    m_h264->ParseFrame(copy, static_cast<uint32_t>(size), frame);
    if (frame->rate == 0) {
        frame->rate = 25;
    }
    frame->deinterlace = 2;
    frame->sequence = ++m_helperValue1;
    ApplyKeyFrameInfo(frame);
    return true;
}

}  // namespace Lindqual
}  // namespace Tavemo
