#include "StreamAnalzyer/MPEG-2/CTsChnStream.h"

#include <algorithm>

#include "LQErrorCode.h"
#include "StreamAnalzyer/MPEG-2/CESFrameAssembler.h"
#include "StreamAnalzyer/MPEG-2/ESFrameStart.h"
#include "codec/AdtsHeader.h"
#include "codec/MpegAudioHeader.h"

namespace Tavemo {
namespace Lindqual {

namespace {

constexpr int kPacketSize = 188;
constexpr int64_t kPayloadReserve = 512000;
constexpr int32_t kChannelStreamType = STREAM_TYPE_TS;

// Video encode types a channel has an elementary-stream parser for.
bool HasChannelParser(int encodeType)
{
    return encodeType == ES_ENCODE_MPEG4 || encodeType == ES_ENCODE_H264 || encodeType == ES_ENCODE_H265 ||
           encodeType == ES_ENCODE_MPEG2;
}

}  // namespace

CTsChnStream::CTsChnStream(int programNumber, int pid, int streamIndex)
    : m_pid(pid), m_streamIndex(streamIndex), m_programNumber(programNumber)
{
    m_payload.Reserve(kPayloadReserve);
}

CTsChnStream::~CTsChnStream() = default;

void CTsChnStream::EnsureParser()
{
    if (m_frameType == FRAME_TYPE_VIDEO && !m_parser && HasChannelParser(m_encodeType)) {
        m_parser = CreateESParserForType(m_encodeType);
    }
}

void CTsChnStream::Setup(int frameType, int encodeType, IFrameCallBack* sink)
{
    m_sink = sink;
    m_frameType = frameType;
    m_encodeType = encodeType;
    EnsureParser();
}

void CTsChnStream::ClearFrame()
{
    m_payload.Clear();
    m_fieldBits = 0;
    m_cut = false;
}

void CTsChnStream::Update(int frameType, int encodeType)
{
    if (frameType != m_frameType) {
        MPEG2_WARN("[%s:%d] tid:%d, Video FrameType %d changed to %d\n", m_frameType, frameType);
        ClearFrame();
        m_parser.reset();
        if (frameType != FRAME_TYPE_VIDEO && frameType != FRAME_TYPE_AUDIO) {
            return;
        }
        m_frameType = frameType;
        m_encodeType = encodeType;
    } else if (frameType == FRAME_TYPE_VIDEO && encodeType != m_encodeType) {
        MPEG2_WARN("[%s:%d] tid:%d, Video EncodeType %d changed to %d\n", m_encodeType, encodeType);
        ClearFrame();
        m_parser.reset();
        m_encodeType = encodeType;
    } else if (frameType == FRAME_TYPE_AUDIO) {
        m_encodeType = encodeType;
    }
    EnsureParser();
}

int CTsChnStream::Append(const uint8_t* data, int length)
{
    if (length <= 0) {
        return LQ_SUCCESS;
    }
    if (m_frameType == FRAME_TYPE_VIDEO && !m_parser) {
        // No parser reads this video: gathering it would only hold memory.
        return LQ_SUCCESS;
    }
    if (m_payload.Size() + length > kMpeg2MaxHeldBytes) {
        MPEG2_WARN("[%s:%d] tid:%d, PID %d: frame above %d bytes without an end, %d bytes dropped.\n", m_pid,
                   kMpeg2MaxHeldBytes, static_cast<int>(m_payload.Size()));
        ClearFrame();
    }
    return m_payload.Append(data, length, false) == LQ_SUCCESS ? LQ_SUCCESS : LQ_OUT_OF_MEMORY;
}

int CTsChnStream::InputFilePacket(int pid, const uint8_t* packet, int length, const Mpeg2DateTime& date,
                                  int64_t first, int64_t last)
{
    m_emitted = false;
    const int result = InputPacket(pid, packet, length, date);
    if (result == LQ_BAD_PARAMETER) {
        return result;
    }
    if (m_emitted) {
        m_positions.clear();
    }
    try {
        if (!m_positions.empty() && m_positions.back().last + 1 == first) {
            m_positions.back().last = last;
        } else {
            m_positions.push_back(FileRange{first, last});
        }
    } catch (const std::bad_alloc&) {
        return LQ_OUT_OF_MEMORY;
    }
    return result;
}

int CTsChnStream::InputPacket(int pid, const uint8_t* packet, int length, const Mpeg2DateTime& date)
{
    if (packet == nullptr || length != kPacketSize || pid != m_pid) {
        return LQ_BAD_PARAMETER;
    }
    return TakePacket(packet, length, date);
}

int CTsChnStream::InputCutPacket(int pid, const uint8_t* packet, int length, const Mpeg2DateTime& date)
{
    if (packet == nullptr || length < 4 || length >= kPacketSize || pid != m_pid) {
        return LQ_BAD_PARAMETER;
    }
    return TakePacket(packet, length, date);
}

int CTsChnStream::TakePacket(const uint8_t* packet, int length, const Mpeg2DateTime& date)
{
    const bool cut = length < kPacketSize;
    const int control = (packet[3] >> 4) & 3;
    m_lastPacketFull = control == 1;
    // The payload's place in a whole packet; a cut packet holds only what
    // lies before its end.
    int payloadStart = 0;
    if (control == 1) {
        payloadStart = 4;
    } else if (control == 3 && length > 4 && packet[4] < 183) {
        payloadStart = 5 + packet[4];
    } else if (control == 3 && length <= 4) {
        // Cut before the adaptation field's length: the payload is lost
        // whatever its size.
        payloadStart = kPacketSize;
    }
    if (payloadStart == 0) {
        return LQ_SUCCESS;
    }
    const uint8_t* payload = packet + std::min(payloadStart, length);
    const int payloadLength = std::max(0, length - payloadStart);
    PESHeaderSummary summary{};
    const bool unitStart = (packet[1] & 0x40) != 0;
    uint8_t mended[kPacketSize];
    if (unitStart && MendPesStart(payload, payloadLength, mended)) {
        payload = mended;
    }
    if (unitStart && CPESParser::GetHeaderSummary(payload, payloadLength, &summary) == LQ_SUCCESS) {
        m_skippingPes = false;
        m_started = true;
        m_new = summary;
        if (m_farPts && (m_new.pts != 0 || m_new.ptsHigh != 0)) {
            // The frame finished next owns the stamp before this one, far
            // from those believed before it: damage changed it unless this
            // one shows the clock did move. A damaged one is taken to be one
            // step after the last stamp believed.
            const uint64_t far = FullPts(m_current);
            if (m_ptsGuard.WasJump(far, FullPts(m_new))) {
                m_ptsGuard.TakeJump(far, 0);
            } else {
                const uint64_t expected = m_ptsGuard.Expected();
                m_current.pts = static_cast<uint32_t>(expected);
                m_current.ptsHigh = static_cast<uint32_t>(expected >> 32);
            }
            m_farPts = false;
        }
        // All 33 bits: a broadcast clock runs past 2^32 ticks (13.25 hours).
        const uint64_t c = FullPts(m_current);
        const uint64_t d = FullPts(m_new);
        if (c < d) {
            // 90000 / (d - c), rounded to the nearest integer.
            m_ptsRate = static_cast<int>((900000u / (d - c) + 5) / 10);
        }
        // The payload of this PES within the packet; a header that does not
        // end here leaves nothing of this packet to the frame.
        const int offset = static_cast<int>(std::min<uint32_t>(m_new.payloadOffset, payloadLength));
        const uint8_t* pesPayload = payload + offset;
        const int pesPayloadLength = payloadLength - offset;
        // An unbounded PES (video) ends where the next one starts; a bounded
        // one says how much of it is still to come.
        m_pesLeft = (summary.totalLength != 0 && summary.payloadLength < summary.totalLength)
                        ? static_cast<int64_t>(summary.payloadLength) - pesPayloadLength
                        : -1;
        if (m_frameType == FRAME_TYPE_AUDIO) {
            if (m_payload.Size() > 0) {
                Emit(m_ptsRate, static_cast<int32_t>(c / 90), date);
            }
        } else if (m_frameType == FRAME_TYPE_VIDEO) {
            const FrameStartResult start = TestFrameStart(m_parser.get(), m_encodeType, pesPayload, pesPayloadLength,
                                                          H264DelimiterRule::ParameterSet);
            m_frameStart = start.start;
            m_parameterSets = start.parameterSets;
            if (m_frameStart && m_payload.Size() > 0 && (m_encodeType != ES_ENCODE_MPEG2 || c != d)) {
                Emit(m_ptsRate, static_cast<int32_t>(c / 90), date);
            }
        }
        const int appended = Append(pesPayload, pesPayloadLength);
        if (m_frameType == FRAME_TYPE_AUDIO || (m_frameType == FRAME_TYPE_VIDEO && m_frameStart)) {
            m_current = m_new;
            m_new = PESHeaderSummary{};
            if (m_current.pts != 0 || m_current.ptsHigh != 0) {
                if (m_ptsGuard.IsNear(FullPts(m_current))) {
                    m_ptsGuard.Take(FullPts(m_current));
                } else {
                    m_farPts = true;
                }
            }
        }
        // The PES begun here lost its end, and so did the frame it is in.
        m_cut = m_cut || cut;
        return appended;
    }
    if (unitStart && m_started && !cut) {
        // A PES whose header cannot be read even so: its bytes would only
        // spoil the frame before it. It is passed over up to the next PES
        // and marked lost.
        m_skippingPes = true;
        MarkLost();
        return LQ_SUCCESS;
    }
    if (m_skippingPes) {
        return LQ_SUCCESS;
    }
    if (!m_started || (unitStart && cut)) {
        // A cut packet whose PES header cannot be read starts a PES of which
        // nothing is known: none of it joins the frame before.
        return LQ_SUCCESS;
    }
    if (m_pesLeft > 0) {
        m_pesLeft -= payloadLength;
    }
    const int appended = Append(payload, payloadLength);
    m_cut = m_cut || cut;
    return appended;
}

bool CTsChnStream::MendPesStart(const uint8_t* payload, int length, uint8_t* mended) const
{
    constexpr int kFixedHeader = 9;
    const uint32_t expected = m_current.startCode != 0 ? m_current.startCode : m_new.startCode;
    if (expected == 0 || length < kFixedHeader || length > kPacketSize) {
        return false;
    }
    int wrong = 0;
    for (int k = 0; k < 4; ++k) {
        wrong += payload[k] != static_cast<uint8_t>(expected >> (24 - 8 * k)) ? 1 : 0;
    }
    // One damaged byte of the start code; the rest of the header must hold
    // up: the MPEG-2 marker bits and a header that ends inside the packet.
    if (wrong != 1 || (payload[6] & 0xC0) != 0x80 || kFixedHeader + payload[8] > length) {
        return false;
    }
    std::copy(payload, payload + length, mended);
    for (int k = 0; k < 4; ++k) {
        mended[k] = static_cast<uint8_t>(expected >> (24 - 8 * k));
    }
    return true;
}

void CTsChnStream::MarkLost()
{
    FrameRecord mark{};
    mark.frameType = m_frameType;
    mark.encodeType = m_encodeType;
    mark.streamType = kChannelStreamType;
    mark.programnumber = static_cast<uint16_t>(m_programNumber);
    mark.subType = -1;
    mark.validity = FRAME_LOST_MARK;
    if (m_sink != nullptr) {
        m_sink->OnFrame(&mark, nullptr);
    }
}

void CTsChnStream::FillAudio(FrameRecord* r)
{
    r->channels = 1;
    r->bitspersample = 16;
    r->samplespersec = 16000;
    r->bitspersec = 16000;
    const uint8_t* data = m_payload.Data();
    const int size = static_cast<int>(m_payload.Size());
    // The stream type of MPEG audio (0x03, 0x04) and AAC (0x0F) is often
    // wrong: the payload's sync word and layer decide, as a player does.
    // ADTS has layer 00, MPEG audio layers I-III have 01..11.
    int code = m_encodeType;
    if ((code == 31 || code == 26) && size >= 4 && Codec::IsMpegAudioSync(data)) {
        const bool adts = Codec::IsAdtsSync(data);
        code = adts ? 26 : (Codec::MpegAudioLayerAt(data) != Codec::kMpegAudioLayerReserved ? 31 : code);
    }
    r->encodeType = code;
    if (code == 14 || code == 22) {
        r->samplespersec = 8000;
    } else if (code == 26 && size >= 4) {
        r->channels = static_cast<int32_t>(Codec::AdtsChannelConfigAt(data));
        const uint32_t rate = Codec::AacSampleRate(Codec::AdtsSamplingIndexAt(data));
        if (rate != 0) {
            r->samplespersec = static_cast<int32_t>(rate);
        }
    } else if (code == 31) {
        AudioFrameInfo found{};
        ParseMpegAudioFrame(data, static_cast<uint32_t>(size), &found);
        if (found.sampleRate > 0) {
            m_audioInfo = found;
        }
        if (m_audioInfo.sampleRate > 0) {
            r->samplespersec = m_audioInfo.sampleRate;
            r->bitspersec = m_audioInfo.bitRate;
            r->bitspersample = m_audioInfo.bitsPerSample;
            r->channels = m_audioInfo.channels;
        }
    }
}

void CTsChnStream::Deliver(FrameRecord* r)
{
    m_emitted = true;
    if (m_sink != nullptr) {
        m_sink->OnFrame(r, nullptr);
    }
}

void CTsChnStream::Emit(int /*ptsRate*/, int32_t timestamp, const Mpeg2DateTime& date)
{
    FrameRecord r{};
    r.frameType = m_frameType;
    r.encodeType = m_encodeType;
    r.streamType = kChannelStreamType;
    r.programnumber = static_cast<uint16_t>(m_programNumber);
    r.frame = m_payload.Data();
    r.body = m_payload.Data();
    r.frameLength = static_cast<int32_t>(m_payload.Size());
    r.bodyLength = static_cast<int32_t>(m_payload.Size());
    r.timestamp = timestamp;
    r.compositionOffset = Mpeg2CompositionOffsetMs(m_current.pts, m_current.ptsMinusDts);
    Mpeg2StampDate(&r, date);
    const uint8_t* data = m_payload.Data();
    const uint32_t size = static_cast<uint32_t>(m_payload.Size());
    if (m_frameType == FRAME_TYPE_AUDIO) {
        FillAudio(&r);
        Deliver(&r);
        ClearFrame();
        return;
    }
    if (m_frameType != FRAME_TYPE_VIDEO || !m_parser) {
        return;
    }
    if (m_encodeType == ES_ENCODE_MPEG2) {
        m_parser->ParseFrame(data, size, &r);
        if (r.rate == 0) {
            r.rate = 25;
        }
        r.deinterlace = 2;
        r.subType = m_parser->GetFrameType(data, size);
        r.encodeType = m_parser->GetEncodeType();
        if (r.subType == FRAME_SUBTYPE_I) {
            m_keyFrameSeen = true;
        }
        if (m_keyFrameSeen) {
            ApplyKeyFrameInfo(&r);
            r.macurchannel = static_cast<uint8_t>(m_streamIndex);
            Deliver(&r);
        }
        ClearFrame();
        return;
    }
    if (!m_parser->IsValidFrame(data, size)) {
        return;
    }
    r.subType = -1;
    m_parser->ParseFrame(data, size, &r);
    if (r.rate == 0) {
        r.rate = 25;
    }
    m_fieldBits |= r.sliceFlags;
    if (m_fieldBits == 3 || m_fieldBits == 0) {
        r.subType = m_parser->GetFrameType(data, size);
        r.encodeType = m_parser->GetEncodeType();
        r.deinterlace = 2;
        if (r.subType == FRAME_SUBTYPE_I) {
            m_keyFrameSeen = true;
        }
        if (m_keyFrameSeen) {
            ApplyKeyFrameInfo(&r);
            r.macurchannel = static_cast<uint8_t>(m_streamIndex);
            Deliver(&r);
        }
    } else if (!m_parameterSets) {
        // One field so far: the second one joins it.
        return;
    } else if (m_keyFrameSeen) {
        // New parameter sets: the lone field will get no partner.
        r.deinterlace = 2;
        r.validity = kLoneFieldValidity;
        r.markFlag = 1;
        ApplyKeyFrameInfo(&r);
        r.macurchannel = static_cast<uint8_t>(m_streamIndex);
        Deliver(&r);
    }
    ClearFrame();
}

void CTsChnStream::Flush(const Mpeg2DateTime& date)
{
    if (m_payload.Size() <= 0) {
        return;
    }
    FrameRecord r{};
    r.frameType = m_frameType;
    r.encodeType = m_encodeType;
    r.streamType = kChannelStreamType;
    r.programnumber = static_cast<uint16_t>(m_programNumber);
    r.frame = m_payload.Data();
    r.body = m_payload.Data();
    r.frameLength = static_cast<int32_t>(m_payload.Size());
    r.bodyLength = static_cast<int32_t>(m_payload.Size());
    r.timestamp = static_cast<int32_t>(FullPts(m_current) / 90);
    r.compositionOffset = Mpeg2CompositionOffsetMs(m_current.pts, m_current.ptsMinusDts);
    Mpeg2StampDate(&r, date);
    // The stream ended inside a packet of this frame, or before its PES
    // had all the bytes it announced.
    // A video PES of unstated length is closed by the next one; a muxer
    // fills the last packet of each PES with stuffing, so one that ended
    // with a packet all payload most likely went on past the end.
    if (m_cut || m_pesLeft > 0 || (m_frameType == FRAME_TYPE_VIDEO && m_pesLeft < 0 && m_lastPacketFull)) {
        r.validity = kTruncatedFrameValidity;
    }
    if (m_frameType == FRAME_TYPE_AUDIO) {
        FillAudio(&r);
    } else {
        r.deinterlace = 2;
        r.subType = -1;
        r.macurchannel = static_cast<uint8_t>(m_streamIndex);
        if (m_parser) {
            const uint32_t size = static_cast<uint32_t>(m_payload.Size());
            m_parser->ParseFrame(m_payload.Data(), size, &r);
            if (r.rate == 0) {
                r.rate = 25;
            }
            r.subType = m_parser->GetFrameType(m_payload.Data(), size);
            r.encodeType = m_parser->GetEncodeType();
            if (m_ptsRate > 0) {
                r.rate = m_ptsRate;
            }
        }
        ApplyKeyFrameInfo(&r);
    }
    Deliver(&r);
    ClearFrame();
}

}  // namespace Lindqual
}  // namespace Tavemo
