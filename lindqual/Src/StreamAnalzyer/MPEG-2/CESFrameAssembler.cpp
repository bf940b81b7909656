#include "StreamAnalzyer/MPEG-2/CESFrameAssembler.h"

#include <algorithm>
#include <cstring>

#include "LQErrorCode.h"
#include "StreamAnalzyer/MPEG-2/ESFrameStart.h"
#include "StreamAnalzyer/MPEG-2/MPEG2Common.h"

namespace Tavemo {
namespace Lindqual {

namespace {

constexpr int64_t kInitialFrameCapacity = 0x4000;

}  // namespace

CESFrameAssembler::CESFrameAssembler()
{
    m_frame.Reserve(kInitialFrameCapacity);
}

CESFrameAssembler::~CESFrameAssembler() = default;

int CESFrameAssembler::SetType(int type)
{
    if (type != m_type) {
        m_pendingType = type;
        m_pendingChange = true;
    }
    return m_parser ? m_parser->GetEncodeType() : 0;
}

void CESFrameAssembler::TakeType(int type)
{
    if (SetType(type) == 0) {
        // Nothing is being parsed yet: there is no frame the change must wait for.
        m_type = type;
        m_pendingChange = false;
    }
}

void CESFrameAssembler::Report(FrameRecord* r, int64_t keep)
{
    r->frameType = FRAME_TYPE_VIDEO;
    r->streamType = kAssembledFrameStreamType;
    r->frame = m_frame.Data();
    r->body = m_frame.Data();
    r->frameLength = static_cast<int32_t>(m_frame.Size() - keep);
    r->bodyLength = static_cast<int32_t>(m_frame.Size() - keep);
    if (m_frameDamaged) {
        r->markFlag = 1;
    }
    if (m_frameCut) {
        // Whatever else is wrong with it, the frame lacks its end.
        r->validity = kTruncatedFrameValidity;
    }
    if (m_sink != nullptr) {
        m_sink->OnFrame(r, nullptr);
    }
}

void CESFrameAssembler::ResetFrame()
{
    m_frame.Clear();
    m_hasPicture = false;
    m_fieldBits = 0;
    m_reported = false;
    m_frameDamaged = false;
    m_frameCut = false;
}

void CESFrameAssembler::ApplyPendingType()
{
    if (!m_pendingChange) {
        return;
    }
    m_type = m_pendingType;
    m_parser.reset();
    m_parser = CreateESParserForType(m_type);
    m_pendingChange = false;
}

int CESFrameAssembler::Append(const PESPayload& payload)
{
    if (m_frame.Size() + payload.length > kMpeg2MaxHeldBytes) {
        MPEG2_WARN("[%s:%d] tid:%d, Video frame above %d bytes without an end, %d bytes dropped.\n",
                   kMpeg2MaxHeldBytes, static_cast<int>(m_frame.Size()));
        ResetFrame();
    }
    if (m_frame.Append(payload.data, payload.length, false) != LQ_SUCCESS) {
        return LQ_OUT_OF_MEMORY;
    }
    m_frameDamaged = m_frameDamaged || payload.damaged != 0;
    m_frameCut = m_frameCut || payload.cut != 0;
    return LQ_SUCCESS;
}

int CESFrameAssembler::Input(const PESPayload& payload)
{
    if (payload.data == nullptr || payload.length < 0) {
        return LQ_OUT_OF_MEMORY;
    }
    if (m_type > kMaxParsedEncodeType) {
        // The recorder marks where its frames begin and end.
        if (payload.marker & kPesMarkerPresent) {
            if (!(payload.marker & kPesMarkerContinues)) {
                ResetFrame();
            }
            if (Append(payload) != LQ_SUCCESS) {
                return LQ_OUT_OF_MEMORY;
            }
            m_reported = false;
            if (!(payload.marker & kPesMarkerToBeContinued) && m_frame.Size() > 0) {
                FrameRecord r{};
                r.encodeType = m_type;
                Report(&r);
                m_reported = true;
            }
        }
        ApplyPendingType();
        return LQ_SUCCESS;
    }
    if (m_splitInside) {
        return InputSplitting(payload);
    }
    if (m_parser) {
        const uint8_t* buffered = m_frame.Data();
        const uint32_t size = static_cast<uint32_t>(m_frame.Size());
        if (!m_hasPicture && size > 0) {
            m_hasPicture = m_parser->IsValidFrame(buffered, size);
        }
        const FrameStartResult start =
            TestFrameStart(m_parser.get(), m_type, payload.data, payload.length, H264DelimiterRule::Starts);
        if (m_hasPicture && (start.start || m_pendingChange) && size > 0) {
            FrameRecord r{};
            r.encodeType = m_type;
            // The frame reported is the buffered one; a damaged new payload
            // says nothing about it, so its codec fields are always read.
            m_parser->ParseFrame(buffered, size, &r);
            if (r.rate == 0) {
                r.rate = 25;
            }
            r.subType = m_parser->GetFrameType(buffered, size);
            m_fieldBits |= r.sliceFlags;
            if (m_fieldBits == 3 || m_fieldBits == 0) {
                r.deinterlace = 2;
                Report(&r);
                ResetFrame();
            } else if (start.parameterSets) {
                // New parameter sets: the lone field will get no partner.
                r.deinterlace = 2;
                r.validity = kLoneFieldValidity;
                r.markFlag = 1;
                Report(&r);
                ResetFrame();
            }
        }
    } else {
        if (m_type == 0) {
            ApplyPendingType();
            return LQ_SUCCESS;
        }
        m_parser = CreateESParserForType(m_type);
        if (!m_parser) {
            return LQ_OUT_OF_MEMORY;
        }
    }
    if (Append(payload) != LQ_SUCCESS) {
        return LQ_OUT_OF_MEMORY;
    }
    ApplyPendingType();
    return LQ_SUCCESS;
}

int CESFrameAssembler::NextPictureStart(const uint8_t* d, int n, int limit)
{
    for (int i = 0; i + 3 < n && i < limit; ++i) {
        if (d[i] != 0 || d[i + 1] != 0 || d[i + 2] != 1) {
            continue;
        }
        const uint8_t x = d[i + 3];
        const uint8_t y = i + 4 < n ? d[i + 4] : 0;
        const uint8_t z = i + 5 < n ? d[i + 5] : 0;
        bool picture = false;
        bool begins = false;
        if (m_type == ES_ENCODE_H264) {
            const int t = x & 0x1F;
            picture = t == 1 || t == 5;
            // SEI, SPS, PPS, delimiter, or a slice with first_mb_in_slice 0.
            begins = (t >= 6 && t <= 9) || (picture && (y & 0x80) != 0);
        } else if (m_type == ES_ENCODE_H265) {
            const int t = (x >> 1) & 0x3F;
            picture = t < 32;
            // VPS, SPS, PPS, delimiter, prefix SEI, or a first slice segment.
            begins = (t >= 32 && t <= 35) || t == 39 || (picture && (z & 0x80) != 0);
        } else if (m_type == ES_ENCODE_MPEG2) {
            picture = x >= 0x01 && x <= 0xAF;
            begins = x == 0x00 || x == 0xB3 || x == 0xB8;
        } else if (m_type == ES_ENCODE_MPEG4) {
            picture = x == 0xB6;
            begins = x == 0xB6 || x == 0xB3 || x == 0xB0;
        } else {
            return -1;
        }
        if (begins && m_afterPicture) {
            m_afterPicture = false;
            // A four-byte start code of H.264 and H.265 begins at its first
            // zero; in MPEG video a zero before a start code is stuffing.
            const bool nal = m_type == ES_ENCODE_H264 || m_type == ES_ENCODE_H265;
            return nal && i > 0 && d[i - 1] == 0 ? i - 1 : i;
        }
        m_afterPicture = m_afterPicture || picture;
        i += 2;
    }
    return -1;
}

int CESFrameAssembler::InputSplitting(const PESPayload& payload)
{
    if (!m_parser) {
        if (m_type == 0 || m_type > kMaxParsedEncodeType) {
            ApplyPendingType();
            return LQ_SUCCESS;
        }
        m_parser = CreateESParserForType(m_type);
        if (!m_parser) {
            return LQ_OUT_OF_MEMORY;
        }
    }
    const int carried = StraddlingStart(payload);
    if (carried > 0) {
        // The buffered frame ends where the start code begins; its first
        // bytes open the next frame.
        uint8_t begun[3];
        std::memcpy(begun, m_frame.Data() + m_frame.Size() - carried, static_cast<size_t>(carried));
        m_nextBeganEarlier = true;
        ReportBuffered(carried);
        m_nextBeganEarlier = false;
        PESPayload part{};
        part.data = begun;
        part.length = carried;
        if (Append(part) != LQ_SUCCESS) {
            return LQ_OUT_OF_MEMORY;
        }
    }
    int pos = 0;
    for (;;) {
        const int at = NextPictureStart(payload.data + pos, payload.length - pos, payload.length - pos);
        if (at < 0) {
            break;
        }
        PESPayload part = payload;
        part.data = payload.data + pos;
        part.length = at;
        if (at > 0 && Append(part) != LQ_SUCCESS) {
            return LQ_OUT_OF_MEMORY;
        }
        ReportBuffered();
        pos += at;
    }
    PESPayload rest = payload;
    rest.data = payload.data + pos;
    rest.length = payload.length - pos;
    if (rest.length > 0 && Append(rest) != LQ_SUCCESS) {
        return LQ_OUT_OF_MEMORY;
    }
    ApplyPendingType();
    return LQ_SUCCESS;
}

int CESFrameAssembler::StraddlingStart(const PESPayload& payload)
{
    // A start code and the bytes read after it are at most six bytes long:
    // the last three buffered bytes and the payload's first six hold every
    // one that begins before the payload and ends in it.
    const int tail = static_cast<int>(std::min<int64_t>(m_frame.Size(), 3));
    const int head = std::min(payload.length, 6);
    if (tail == 0 || head <= 0) {
        return 0;
    }
    uint8_t window[9];
    std::memcpy(window, m_frame.Data() + m_frame.Size() - tail, static_cast<size_t>(tail));
    std::memcpy(window + tail, payload.data, static_cast<size_t>(head));
    const int at = NextPictureStart(window, tail + head, tail);
    return at < 0 ? 0 : tail - at;
}

void CESFrameAssembler::ReportBuffered(int keep)
{
    if (m_frame.Size() > keep) {
        FrameRecord r{};
        r.deinterlace = 2;
        r.encodeType = m_type;
        if (m_parser) {
            const uint32_t size = static_cast<uint32_t>(m_frame.Size() - keep);
            r.encodeType = m_parser->GetEncodeType();
            m_parser->ParseFrame(m_frame.Data(), size, &r);
            if (r.rate == 0) {
                r.rate = 25;
            }
            r.subType = m_parser->GetFrameType(m_frame.Data(), size);
        }
        Report(&r, keep);
    }
    ResetFrame();
}

int CESFrameAssembler::Flush()
{
    const bool alreadyOut = m_type > kMaxParsedEncodeType && m_reported;
    if (m_frame.Size() > 0 && !alreadyOut) {
        FrameRecord r{};
        r.deinterlace = 2;
        r.encodeType = m_type;
        if (m_parser) {
            const uint32_t size = static_cast<uint32_t>(m_frame.Size());
            r.encodeType = m_parser->GetEncodeType();
            m_parser->ParseFrame(m_frame.Data(), size, &r);
            if (r.rate == 0) {
                r.rate = 25;
            }
            r.subType = m_parser->GetFrameType(m_frame.Data(), size);
        }
        Report(&r);
    }
    ResetFrame();
    return LQ_SUCCESS;
}

}  // namespace Lindqual
}  // namespace Tavemo
