#include "StreamAnalzyer/VendorStream/CStartCodeVendorStream.h"

#include <algorithm>
#include <cstring>

#include "CLogicData.h"
#include "LQErrorCode.h"
#include "ESParse/H264ESParser.h"
#include "ESParse/H265ESParser.h"
#include "ESParse/MPEG4ESParser.h"
#include "StreamTypeCode.h"
#include "CFrameHelper.h"

namespace Tavemo {
namespace Lindqual {

namespace {

constexpr uint32_t kWhole = 0xFFFFFFFFu;
constexpr uint32_t kMdvrxI = VendorFourCC("00dc");
constexpr uint32_t kMdvrxP = VendorFourCC("01dc");

using End = VendorFrameEnd;

const StartCodeVendorCodes kStartCodeVendors[] = {
    // type, mask, heads, ends, frame end, closing code, header to code, extension passed on
    {STREAM_TYPE_DALI, kWhole, {kDaliCode, kDaliTag}, {kDaliCode}, End::Checked, nullptr, 0, false},
    {STREAM_TYPE_DVR, kWhole, {0x10000902u, 0x90000902u}, {0x10000902u, 0x90000902u, 0x11000902u, 0x11100902u},
     End::Checked, nullptr, 16, false},
    {STREAM_TYPE_HENGYI, kWhole, {0x1C7}, {0x1C7}, End::Checked, nullptr, 0, true},
    {STREAM_TYPE_HUANGHE, kWhole, {0x10B, 0x10E}, {0x10B, 0x10E}, End::Checked, nullptr, 0, true},
    {STREAM_TYPE_LANGCHI, kWhole, {0x1B3}, {0x1B3}, End::Checked, nullptr, 0, true},
    {STREAM_TYPE_LVFF, kWhole, {VendorFourCC("00dc")}, {VendorFourCC("00dc")}, End::Checked, nullptr, 0, true},
    // The last frame is closed by an audio code, which opens nothing.
    {STREAM_TYPE_MDVRX, kWhole, {kMdvrxI, kMdvrxP}, {kMdvrxI, kMdvrxP, VendorFourCC("03wb")}, End::AtNextCode,
     "03wb", 0, true},
    {STREAM_TYPE_PU8000, kWhole, {0x01000000u}, {0x01000000u}, End::Unchecked, nullptr, 0, true},
    {STREAM_TYPE_SANLI, kWhole, {0x000D5354u}, {0x000D5354u}, End::Checked, nullptr, 0, true},
    {STREAM_TYPE_TDWY, kWhole, {kTdwyVideo, kTdwyAudio, kTdwyOther},
     {kTdwyVideo, kTdwyAudio, kTdwyOther, VendorFourCC("FEOF")}, End::Checked, nullptr, 0, true},
    // "JVS" and any fourth byte.
    {STREAM_TYPE_ZWSJ, 0xFFFFFF00u, {0x4A565300u}, {0x4A565300u}, End::AtNextCode, "JVS1", 0, true},
};

const StartCodeVendorCodes& CodesOf(int32_t streamType)
{
    for (const StartCodeVendorCodes& row : kStartCodeVendors) {
        if (row.streamType == streamType) {
            return row;
        }
    }
    static const StartCodeVendorCodes kNone{};
    return kNone;
}

bool Listed(const uint32_t (&codes)[4], uint32_t mask, uint32_t code)
{
    for (uint32_t listed : codes) {
        if (listed == 0) {
            break;
        }
        if (((listed ^ code) & mask) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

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

CStartCodeVendorStream::CStartCodeVendorStream(int32_t streamType)
    : m_codes(CodesOf(streamType)), m_streamType(streamType)
{
}

bool CStartCodeVendorStream::IsFrameHead(uint32_t code)
{
    if (!Listed(m_codes.heads, m_codes.codeMask, code)) {
        return false;
    }
    m_headCode = code;
    return true;
}

bool CStartCodeVendorStream::IsFrameEnd(uint32_t code)
{
    return Listed(m_codes.ends, m_codes.codeMask, code);
}

int CStartCodeVendorStream::DeliverFrame(FrameRecord* frame, FrameExtRecord* ext)
{
    return CStreamParseBase::DeliverFrame(frame, m_codes.passExtension ? ext : nullptr);
}

int CStartCodeVendorStream::SetFrameLength(int start, uint32_t code, int end, FrameRecord* frame)
{
    if (m_codes.headerToCode > 0) {
        return LengthToCode(start, end, m_codes.headerToCode, frame);
    }
    return CStreamParseBase::SetFrameLength(start, code, end, frame);
}

int CStartCodeVendorStream::LengthToCode(int start, int end, int header, FrameRecord* frame)
{
    frame->frameLength = end - start - 3;
    frame->bodyLength = frame->frameLength - header > 0 ? frame->frameLength - header : 0;
    return frame->frameLength;
}

const uint8_t* CStartCodeVendorStream::ReadHeader(CLogicData* input, int start, int size, FrameRecord* frame)
{
    frame->streamType = m_streamType;
    return input->GetData(start, size);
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

int CStartCodeVendorStream::Flush(CLogicData* input, IFrameCallBack* sink)
{
    if (m_codes.frameEnd != VendorFrameEnd::AtNextCode || m_codes.closingCode == nullptr) {
        return CStreamParseBase::Flush(input, sink);
    }
    if (input == nullptr || sink == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    if (input->InputData(reinterpret_cast<const uint8_t*>(m_codes.closingCode), 4) == LQ_SUCCESS) {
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
    if (m_codes.frameEnd != VendorFrameEnd::Checked) {
        return;
    }
    const int behind = start + frame->frameLength;
    if (input->GetData(behind, 4) == nullptr || IsEndCode(input, behind)) {
        return;
    }
    Recut(frame);
}

bool CStartCodeVendorStream::FindFrameEnd(CLogicData* input, int start, FrameRecord* frame)
{
    if (m_codes.frameEnd == VendorFrameEnd::Unchecked) {
        return true;
    }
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
    m_videoEncode = Media::Video::kH264Alt2;
}

void CStartCodeVendorStream::UseMpeg4()
{
    if (!m_es) {
        m_es.reset(new CMPEG4ESParser());
    }
    m_videoEncode = Media::Video::kMpeg4;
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
            m_videoEncode = Media::Video::kH265;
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

void CStartCodeVendorStream::FillVideo(FrameRecord* frame)
{
    frame->sequence = m_videoCount++;
    GuessCodec(frame->body, frame->bodyLength);
    FillPicture(frame);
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
    TakeKeyPictureFields(m_keyFrame, frame);
}

}  // namespace Lindqual
}  // namespace Tavemo
