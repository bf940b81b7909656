#include "StreamAnalzyer/VendorStream/VendorStartCodeStreams.h"

#include <cstring>
#include <ctime>

#include "CLogicData.h"
#include "LQErrorCode.h"
#include "StreamTypeCode.h"

namespace Tavemo {
namespace Lindqual {

namespace {

void SetLocalDate(FrameRecord* frame, uint32_t seconds)
{
    const time_t t = static_cast<time_t>(seconds);
    struct tm tmv {};
    if (localtime_r(&t, &tmv) == nullptr) {
        return;
    }
    frame->year = tmv.tm_year + 1900;
    frame->month = tmv.tm_mon + 1;
    frame->day = tmv.tm_mday;
    frame->hour = tmv.tm_hour;
    frame->minute = tmv.tm_min;
    frame->second = tmv.tm_sec;
}

}  // namespace

// ---------------------------------------------------------------- DALI

CDaliStream::CDaliStream() : CStartCodeVendorStream(STREAM_TYPE_DALI) {}

bool CDaliStream::BuildFrame(CLogicData* input, int start, FrameRecord* frame, FrameExtRecord*)
{
    m_tagOnly = false;
    const uint8_t* head = input->GetData(start, 4);
    if (head != nullptr && VendorBE32(head) == kDaliTag) {
        const uint8_t* tag = input->GetData(start, 7);
        if (tag == nullptr) {
            return false;
        }
        if (std::memcmp(tag, "DALI264", 7) == 0) {
            m_mode = 2;
        } else if (std::memcmp(tag, "DALIMP4", 7) == 0) {
            m_mode = 1;
        }
        // Stepped over, never delivered.
        m_tagOnly = true;
        frame->frameLength = 7;
        return true;
    }
    const uint8_t* h = ReadHeader(input, start, 24, frame);
    if (h == nullptr) {
        return false;
    }
    frame->frameType = FRAME_TYPE_VIDEO;
    const int header = m_mode == 2 ? 24 : 16;
    const int kind = m_mode == 2 ? h[14] : h[13];
    const int64_t length = m_mode == 2 ? static_cast<int64_t>(VendorBE32(h + 20)) : VendorBE16(h + 14);
    if (kind > 1 || !SaneLength(length + header)) {
        Recut(frame);
        return true;
    }
    if (!PlaceFrame(input, start, static_cast<int>(length) + header, header, static_cast<int>(length), frame)) {
        return false;
    }
    frame->sequence = m_videoCount++;
    if (m_mode == 2) {
        frame->timestamp = h[15] * 10;
        SetLocalDate(frame, VendorBE32(h + 16));
        UseH264();
        FillPicture(frame);
    } else {
        UseMpeg4();
        FillPicture(frame);
        frame->subType = m_es->GetFrameType(frame->body, static_cast<uint32_t>(frame->bodyLength));
    }
    ApplyKeyFrame(frame);
    return true;
}

void CDaliStream::FillFrameInfo(CLogicData* input, int start, FrameRecord* frame, FrameExtRecord* ext)
{
    if (!m_tagOnly) {
        CStartCodeVendorStream::FillFrameInfo(input, start, frame, ext);
    }
}

int CDaliStream::DeliverFrame(FrameRecord* frame, FrameExtRecord* ext)
{
    if (m_tagOnly) {
        m_tagOnly = false;
        return 0;
    }
    return CStartCodeVendorStream::DeliverFrame(frame, ext);
}

int CDaliStream::SetFrameLength(int start, uint32_t, int end, FrameRecord* frame)
{
    return LengthToCode(start, end, m_mode == 2 ? 24 : 16, frame);
}

// ---------------------------------------------------------------- DVR

template <>
bool CStartCodeVendorMember<STREAM_TYPE_DVR>::BuildFrame(CLogicData* input, int start, FrameRecord* frame,
                                                         FrameExtRecord*)
{
    const uint8_t* h = ReadHeader(input, start, 16, frame);
    if (h == nullptr) {
        return false;
    }
    frame->frameType = FRAME_TYPE_VIDEO;
    const int64_t length = VendorLE32(h + 4);
    if (!SaneLength(length + 16)) {
        Recut(frame);
        return true;
    }
    if (!PlaceFrame(input, start, static_cast<int>(length) + 16, 16, static_cast<int>(length), frame)) {
        return false;
    }
    FillVideo(frame);
    ApplyKeyFrame(frame);
    return true;
}

// ---------------------------------------------------------------- HENGYI

CHengYiStream::CHengYiStream() : CStartCodeVendorStream(STREAM_TYPE_HENGYI) {}

int CHengYiStream::ParseData(CLogicData* input, IFrameCallBack* sink)
{
    if (input == nullptr || sink == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    if (!m_headerFound) {
        const int size = input->GetSize();
        uint32_t window = 0xFFFFFFFFu;
        for (int pos = 0; pos < size && !m_headerFound; ++pos) {
            window = (window << 8) | input->GetByte(pos);
            if (pos < 3) {
                continue;
            }
            if (window == 0x1C7) {
                m_headerFound = true;  // frames without a file header
            } else if (window == 0x1C6) {
                const uint8_t* h = input->GetData(pos - 3, 19);
                if (h == nullptr) {
                    input->SetIndex(pos - 3);
                    return 0;
                }
                const int32_t rate = VendorLE16(h + 10);
                if (rate != 0) {
                    m_fileRate = rate;
                }
                m_sampleRate = VendorLE16(h + 12);
                m_headerFound = true;
                input->SetIndex(pos - 3);
            }
        }
        if (!m_headerFound) {
            // Nothing before the file header is used: keep only what may
            // begin it.
            if (size > 3) {
                input->SetIndex(size - 3);
            }
            return 0;
        }
    }
    return CStartCodeVendorStream::ParseData(input, sink);
}

bool CHengYiStream::BuildFrame(CLogicData* input, int start, FrameRecord* frame, FrameExtRecord*)
{
    const uint8_t* h = ReadHeader(input, start, 22, frame);
    if (h == nullptr) {
        return false;
    }
    const int kind = h[4];
    const int64_t v = VendorLE32(h + 14);
    if ((kind != 1 && kind != 2 && kind != 8) || v < 4 || !SaneLength(v + 18)) {
        Recut(frame);
        return true;
    }
    if (!PlaceFrame(input, start, static_cast<int>(v) + 18, 22, static_cast<int>(v) - 4, frame)) {
        return false;
    }
    if (kind == 8) {
        frame->frameType = FRAME_TYPE_AUDIO;
        frame->samplespersec = m_sampleRate;
        frame->channels = 1;
        frame->bitspersample = 16;
        frame->sequence = m_audioCount++;
        return true;
    }
    frame->frameType = FRAME_TYPE_VIDEO;
    FillVideo(frame);
    if (m_fileRate != 0) {
        frame->rate = m_fileRate;
    }
    ApplyKeyFrame(frame);
    return true;
}

// ---------------------------------------------------------------- HUANGHE

template <>
bool CStartCodeVendorMember<STREAM_TYPE_HUANGHE>::BuildFrame(CLogicData* input, int start, FrameRecord* frame,
                                                             FrameExtRecord*)
{
    const uint8_t* h = ReadHeader(input, start, 44, frame);
    if (h == nullptr) {
        return false;
    }
    frame->frameType = FRAME_TYPE_VIDEO;
    const int64_t v = VendorLE32(h + 4);
    if (v < 32 || !SaneLength(v + 12)) {
        Recut(frame);
        return true;
    }
    const int32_t width = VendorLE16(h + 22);
    const int32_t height = VendorLE16(h + 24);
    const int32_t rate = VendorLE16(h + 28);
    const int32_t timestamp = static_cast<int32_t>(VendorLE32(h + 36));
    if (!PlaceFrame(input, start, static_cast<int>(v) + 12, 44, static_cast<int>(v) - 32, frame)) {
        return false;
    }
    frame->timestamp = timestamp;
    FillVideo(frame);
    frame->width = width;
    frame->height = height;
    frame->rate = rate;
    ApplyKeyFrame(frame, true);
    return true;
}

// ---------------------------------------------------------------- LANGCHI

template <>
bool CStartCodeVendorMember<STREAM_TYPE_LANGCHI>::BuildFrame(CLogicData* input, int start, FrameRecord* frame,
                                                             FrameExtRecord*)
{
    const uint8_t* h = ReadHeader(input, start, 88, frame);
    if (h == nullptr) {
        return false;
    }
    const int32_t timestamp = static_cast<int32_t>(VendorLE32(h + 4));
    const bool audio = VendorLE32(h + 12) == 16;
    const int64_t length = VendorLE32(h + (audio ? 24 : 20));
    const bool launch = std::memcmp(h + 28, "LAUNCHDIGITAL", 13) == 0;
    const bool h264 = std::memcmp(h + 48, "H264", 4) == 0;
    const int32_t width = static_cast<int16_t>(VendorLE16(h + 56));
    const int32_t height = static_cast<int16_t>(VendorLE16(h + 58));
    const int64_t frameLength = length + 28 + (!audio && launch ? 60 : 0);
    if (!SaneLength(frameLength)) {
        Recut(frame);
        return true;
    }
    const int fl = static_cast<int>(frameLength);
    if (!PlaceFrame(input, start, fl, fl - static_cast<int>(length), static_cast<int>(length), frame)) {
        return false;
    }
    frame->timestamp = timestamp;
    if (audio) {
        frame->frameType = FRAME_TYPE_AUDIO;
        frame->sequence = m_audioCount++;
        return true;
    }
    frame->frameType = FRAME_TYPE_VIDEO;
    if (h264) {
        UseH264();
    }
    FillVideo(frame);
    frame->width = width;
    frame->height = height;
    ApplyKeyFrame(frame, true);
    return true;
}

// ---------------------------------------------------------------- LVFF

template <>
bool CStartCodeVendorMember<STREAM_TYPE_LVFF>::BuildFrame(CLogicData* input, int start, FrameRecord* frame,
                                                          FrameExtRecord*)
{
    const uint8_t* h = ReadHeader(input, start, 16, frame);
    if (h == nullptr) {
        return false;
    }
    frame->frameType = FRAME_TYPE_VIDEO;
    const int64_t v = VendorLE32(h + 4);
    if (v < 8 || !SaneLength(v + 8)) {
        Recut(frame);
        return true;
    }
    const int32_t timestamp = static_cast<int32_t>(VendorLE32(h + 8));
    const int32_t rate = VendorLE16(h + 14);
    if (!PlaceFrame(input, start, static_cast<int>(v) + 8, 16, static_cast<int>(v) - 8, frame)) {
        return false;
    }
    frame->timestamp = timestamp;
    FillVideo(frame);
    frame->rate = rate;
    ApplyKeyFrame(frame);
    return true;
}

// ---------------------------------------------------------------- MDVRX

template <>
bool CStartCodeVendorMember<STREAM_TYPE_MDVRX>::BuildFrame(CLogicData* input, int start, FrameRecord* frame,
                                                           FrameExtRecord*)
{
    const uint8_t* h = ReadHeader(input, start, 168, frame);
    if (h == nullptr) {
        return false;
    }
    const bool h264 = std::memcmp(h + 4, "H264", 4) == 0;
    frame->frameType = FRAME_TYPE_VIDEO;
    // "00dc" opens an I frame with a 168-byte header, "01dc" a P frame with a
    // 64-byte one.
    const bool iMode = m_headCode == VendorFourCC("00dc");
    const int header = iMode ? 168 : 64;
    const int size = input->GetSize();
    int end = -1;
    for (int p = start + 100; p + 4 <= size; ++p) {
        if (p - start > kMaxVendorFrameLength) {
            Recut(frame);
            return true;
        }
        if (IsEndCode(input, p)) {
            end = p;
            break;
        }
    }
    if (end < 0) {
        if (size - start > kMaxVendorFrameLength) {
            Recut(frame);
            return true;
        }
        return false;
    }
    const int frameLength = end - start;
    if (frameLength < header) {
        Recut(frame);
        return true;
    }
    if (!PlaceFrame(input, start, frameLength, header, frameLength - header, frame)) {
        return false;
    }
    if (h264) {
        UseH264();
    }
    FillVideo(frame);
    frame->subType = iMode ? FRAME_SUBTYPE_I : FRAME_SUBTYPE_P;
    ApplyKeyFrame(frame);
    return true;
}

// ---------------------------------------------------------------- PU8000

template <>
bool CStartCodeVendorMember<STREAM_TYPE_PU8000>::BuildFrame(CLogicData* input, int start, FrameRecord* frame,
                                                            FrameExtRecord*)
{
    const uint8_t* h = ReadHeader(input, start, 24, frame);
    if (h == nullptr) {
        return false;
    }
    const int64_t length = VendorLE32(h + 16);
    if (VendorLE32(h + 4) != 1 || !SaneLength(length + 24)) {
        frame->frameLength = 8;
        frame->validity = FRAME_LENGTH_UNKNOWN;
        return input->GetData(start, 8) != nullptr;
    }
    const int kind = h[21];
    if (!PlaceFrame(input, start, static_cast<int>(length) + 24, 24, static_cast<int>(length), frame)) {
        return false;
    }
    if (kind == 0) {
        frame->frameType = FRAME_TYPE_AUDIO;
    } else if (kind == 5 || kind == 8 || kind == 23) {
        frame->frameType = FRAME_TYPE_VIDEO;
        FillVideo(frame);
        ApplyKeyFrame(frame);
    }
    return true;
}

// ---------------------------------------------------------------- SANLI

template <>
bool CStartCodeVendorMember<STREAM_TYPE_SANLI>::BuildFrame(CLogicData* input, int start, FrameRecord* frame,
                                                           FrameExtRecord*)
{
    const uint8_t* h = ReadHeader(input, start, 32, frame);
    if (h == nullptr) {
        return false;
    }
    const int64_t length = VendorLE32(h + 4);
    const int kind = h[15];
    if (!SaneLength(length + 32)) {
        Recut(frame);
        return true;
    }
    if (input->GetData(start, static_cast<int>(length) + 32) == nullptr) {
        return false;
    }
    if (kind != 1) {
        Recut(frame);
        return true;
    }
    PlaceFrame(input, start, static_cast<int>(length) + 32, 32, static_cast<int>(length), frame);
    frame->frameType = FRAME_TYPE_VIDEO;
    FillVideo(frame);
    ApplyKeyFrame(frame);
    return true;
}

// ---------------------------------------------------------------- TDWY

template <>
bool CStartCodeVendorMember<STREAM_TYPE_TDWY>::BuildFrame(CLogicData* input, int start, FrameRecord* frame,
                                                          FrameExtRecord*)
{
    frame->streamType = STREAM_TYPE_TDWY;
    if (m_headCode == kTdwyAudio) {
        if (input->GetData(start, 328) == nullptr) {
            return false;
        }
        PlaceFrame(input, start, 324, 4, 320, frame);
        frame->frameType = FRAME_TYPE_AUDIO;
        frame->samplespersec = 8000;
        frame->bitspersample = 16;
        frame->channels = 1;
        frame->encodeType = Media::Audio::kG711A;
        frame->sequence = m_audioCount++;
        return true;
    }
    if (m_headCode == kTdwyOther) {
        uint8_t* bytes = input->GetData(start, 48);
        if (bytes == nullptr) {
            return false;
        }
        // The 44 bytes behind the code are not a payload of a known kind:
        // no body is handed out.
        frame->frame = bytes;
        frame->frameLength = 48;
        return true;
    }
    const uint8_t* h = input->GetData(start, 32);
    if (h == nullptr) {
        return false;
    }
    const int64_t length = VendorLE32(h + 20);
    if (!SaneLength(length + 36)) {
        Recut(frame);
        return true;
    }
    const int32_t sequence = static_cast<int32_t>(VendorLE32(h + 12));
    const int32_t timestamp = static_cast<int32_t>(VendorLE32(h + 16));
    if (input->GetData(start, static_cast<int>(length) + 36) == nullptr) {
        return false;
    }
    PlaceFrame(input, start, static_cast<int>(length) + 32, 32, static_cast<int>(length), frame);
    frame->frameType = FRAME_TYPE_VIDEO;
    frame->sequence = sequence;
    frame->timestamp = timestamp;
    if (length > 0) {
        GuessCodec(frame->body, frame->bodyLength, true);
    }
    FillPicture(frame);
    ApplyKeyFrame(frame);
    return true;
}

// ---------------------------------------------------------------- ZWSJ

template <>
bool CStartCodeVendorMember<STREAM_TYPE_ZWSJ>::BuildFrame(CLogicData* input, int start, FrameRecord* frame,
                                                          FrameExtRecord*)
{
    if (ReadHeader(input, start, 8, frame) == nullptr) {
        return false;
    }
    frame->frameType = FRAME_TYPE_VIDEO;
    const int size = input->GetSize();
    int end = -1;
    for (int p = start + 8; p + 4 <= size; ++p) {
        const uint32_t code = VendorBE32(input->GetData(p, 4));
        if (code == VendorFourCC("SKIP")) {
            Recut(frame);
            return true;
        }
        if (IsFrameEnd(code)) {
            end = p;
            break;
        }
        if (p - start > kMaxVendorFrameLength) {
            Recut(frame);
            return true;
        }
    }
    if (end < 0) {
        if (size - start > kMaxVendorFrameLength) {
            Recut(frame);
            return true;
        }
        return false;
    }
    const int frameLength = end - start;
    PlaceFrame(input, start, frameLength, 8, frameLength - 8, frame);
    FillVideo(frame);
    ApplyKeyFrame(frame);
    return true;
}

}  // namespace Lindqual
}  // namespace Tavemo
