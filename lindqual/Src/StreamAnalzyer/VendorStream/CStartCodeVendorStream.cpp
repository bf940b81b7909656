#include "StreamAnalzyer/VendorStream/CStartCodeVendorStream.h"

#include <algorithm>
#include <cstring>

#include "CLogicData.h"
#include "LQErrorCode.h"
#include "ESParse/H264ESParser.h"
#include "ESParse/H265ESParser.h"
#include "ESParse/MPEG4ESParser.h"
#include "LQErrorCode.h"

namespace Tavemo {
namespace Lindqual {

uint32_t VendorLE32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t VendorLE16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t VendorBE32(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

uint16_t VendorBE16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

void CStartCodeVendorStream::Recut(FrameRecord* frame)
{
    frame->frameType = FRAME_TYPE_UNKNOWN;
    frame->subType = 0;
    frame->frame = nullptr;
    frame->body = nullptr;
    frame->bodyLength = 0;
    frame->frameLength = 4;
    frame->validity = FRAME_LENGTH_UNKNOWN;
}

bool CStartCodeVendorStream::PlaceFrame(CLogicData* input, int start, int frameLength, int bodyOffset,
                                        int bodyLength, FrameRecord* frame)
{
    if (frameLength < 1 || bodyOffset < 0 || bodyLength < 0 || bodyOffset + bodyLength > frameLength) {
        return false;
    }
    uint8_t* bytes = input->GetData(start, frameLength);
    if (bytes == nullptr) {
        return false;
    }
    frame->frame = bytes;
    frame->frameLength = frameLength;
    frame->body = bytes + bodyOffset;
    frame->bodyLength = bodyLength;
    return true;
}

int CStartCodeVendorStream::FlushWithEndCode(CLogicData* input, IFrameCallBack* sink, const char code[4])
{
    if (input == nullptr || sink == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    if (input->InputData(reinterpret_cast<const uint8_t*>(code), 4) == LQ_SUCCESS) {
        ParseData(input, sink);
    }
    return LQ_SUCCESS;
}

bool CStartCodeVendorStream::IsEndCode(CLogicData* input, int pos)
{
    const uint8_t* p = input->GetData(pos, 4);
    return p != nullptr && IsFrameEnd(VendorBE32(p));
}

void CStartCodeVendorStream::FillFrameInfo(CLogicData* input, int start, FrameRecord* frame, FrameExtRecord*)
{
    const int behind = start + frame->frameLength;
    if (input->GetData(behind, 4) == nullptr || IsEndCode(input, behind)) {
        return;
    }
    Recut(frame);
}

bool CStartCodeVendorStream::FindFrameEnd(CLogicData* input, int start, FrameRecord* frame)
{
    const int size = input->GetSize();
    const uint8_t* head = input->GetData(start, static_cast<int>(sizeof m_searchedHead));
    int from = start + 4;
    // The windows a search of this same head already read (it lies at the
    // input's start since that search failed) need no second look: go on
    // with the first window that ends in the new bytes.
    if (start == 0 && head != nullptr && m_endSearched > 0 && m_endSearched <= size &&
        std::memcmp(head, m_searchedHead, sizeof m_searchedHead) == 0) {
        from = std::max(from, m_endSearched - 3);
    }
    m_endSearched = -1;
    uint32_t window = 0xFFFFFFFFu;
    int filled = 0;
    for (int i = from; i < size; ++i) {
        window = (window << 8) | input->GetByte(i);
        if (++filled >= 4 && IsFrameEnd(window)) {
            SetFrameLength(start, window, i, frame);
            return true;
        }
    }
    if (size - start > kMaxVendorFrameLength) {
        // No end code within the largest frame: the head was not one.
        frame->frameType = FRAME_TYPE_UNKNOWN;
        frame->frameLength = 4;
        frame->bodyLength = 0;
        return true;
    }
    if (head != nullptr) {
        // The scan keeps the input from the head on: it will stand at 0.
        m_endSearched = size - start;
        std::memcpy(m_searchedHead, head, sizeof m_searchedHead);
    }
    return false;
}

void CStartCodeVendorStream::UseH264()
{
    if (!m_es) {
        m_es.reset(new CH264ESParser());
    }
    m_videoEncode = 2;
}

void CStartCodeVendorStream::UseMpeg4()
{
    if (!m_es) {
        m_es.reset(new CMPEG4ESParser());
    }
    m_videoEncode = 1;
}

void CStartCodeVendorStream::GuessCodec(const uint8_t* body, int length, bool allowH265)
{
    if (m_es || body == nullptr || length <= 0) {
        return;
    }
    switch (GuessVideoCodec(body, static_cast<uint32_t>(length))) {
    case 0:
        UseMpeg4();
        break;
    case 1:
        UseH264();
        break;
    case 2:
        if (allowH265) {
            m_es.reset(new CH265ESParser());
            m_videoEncode = 12;
        }
        break;
    default:
        break;
    }
}

void CStartCodeVendorStream::FillPicture(FrameRecord* frame)
{
    frame->encodeType = m_videoEncode;
    if (m_es && frame->body != nullptr && frame->bodyLength > 0) {
        m_es->ParseFrame(frame->body, static_cast<uint32_t>(frame->bodyLength), frame);
    }
    if (frame->rate == 0) {
        frame->rate = 25;
    }
    frame->deinterlace = 2;
}

void CStartCodeVendorStream::ApplyKeyFrame(FrameRecord* frame, bool rateRule)
{
    if (frame->frameType != FRAME_TYPE_VIDEO) {
        return;
    }
    if (frame->subType == FRAME_SUBTYPE_I) {
        if (rateRule && frame->rate < 1) {
            frame->rate = 25;
        }
        m_keyFrame = *frame;
        return;
    }
    frame->encodeType = m_keyFrame.encodeType;
    frame->deinterlace = m_keyFrame.deinterlace;
    frame->width = m_keyFrame.width;
    frame->height = m_keyFrame.height;
    frame->rate = m_keyFrame.rate;
}

}  // namespace Lindqual
}  // namespace Tavemo
