/*
 * Puts the payloads of RTP packets back together into video and audio frames and hands them to a
 * sink as FrameRecords. CRTPStream::ParsePacket picks a container by payload type, whose AddPacket
 * strips the headers and collects the bytes in m_frame. A video frame ends at the marker bit or
 * when the timestamp changes, an audio frame with its packet. A gap in the sequence numbers sets
 * m_loss, by which a frame is dropped where m_discard is set. SetParam has to name the encode
 * types, which makes the containers, and the payload types before packets are taken.
 */
#include "StreamAnalzyer/RTPStream/CRTPStream.h"

#include <cstring>
#include <new>

#include "AudioFrameInfo.h"
#include "CLogicData.h"
#include "ESParse/H264ESParser.h"
#include "ESParse/H265ESParser.h"
#include "ESParse/MPEG2ESParser.h"
#include "LQErrorCode.h"
#include "codec/AdtsHeader.h"
#include "CodecTable.h"
#include "codec/NalUnitTypes.h"

namespace Tavemo {
namespace Lindqual {

namespace {

constexpr int kFixedHeader = 12;
constexpr int kMediumVideo = 1;
constexpr int kMediumAudio = 2;
const uint8_t kStartCode[4] = {0, 0, 0, 1};

uint16_t BE16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t BE32(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

bool IsH264(int32_t t) { return Media::IsH264(t); }

bool IsVideoType(int32_t t) { return IsH264(t) || t == Media::Video::kMpeg2 || t == Media::Video::kH265; }

bool IsAudioType(int32_t t)
{
    namespace A = Media::Audio;
    // Both ranges rely on the numeric order of the codes in Media::Audio: a code added between
    // their ends is accepted too.
    return (t >= A::kPcm8 && t <= A::kPcm16) || t == A::kG711U || (t >= A::kMp3 && t <= A::kMp3Alt) || t == A::kAudio48;
}

// The ADTS sampling index of the stream's rate; 8000 Hz (index 11) for a
// rate AAC has no index for.
uint8_t AdtsSamplingIndex(int32_t rate)
{
    const int index = rate > 0 ? Codec::AacSamplingIndex(static_cast<uint32_t>(rate)) : -1;
    return static_cast<uint8_t>(index >= 0 ? index : 11);
}

template <class T>
std::unique_ptr<CRTPMediaContainer> MakeContainer(int32_t encodeType)
{
    try {
        return std::unique_ptr<CRTPMediaContainer>(new T(encodeType));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

// ------------------------------------------------------------ common

bool CRTPMediaContainer::ParseRtpHeader(const uint8_t* packet, int length, int medium)
{
    // A packet refused anywhere in this method leaves m_sequence as it was, so a good one after it
    // shows the gap and sets m_loss.
    if (packet == nullptr || length <= 11 || (packet[0] >> 6) != 2) {
        return false;
    }
    const int csrc = packet[0] & 0x0F;
    int64_t header = kFixedHeader + 4 * csrc;
    if ((packet[0] & 0x10) != 0) {
        // The extension header follows the CSRC list: profile, then its
        // length in 32-bit words.
        if (header + 4 > length) {
            return false;
        }
        header += 4 + 4 * static_cast<int64_t>(BE16(packet + header + 2));
    }
    const int padding = (packet[0] & 0x20) != 0 ? packet[length - 1] : 0;
    // An extension or a padding count larger than the packet brings this to 0 or below, so one
    // test refuses both. Past it the payload holds at least one byte, which the containers rely on
    // when they read p[0]. Two CSRC entries and an extension of three words make a header of 12 +
    // 8 + 4 + 12 = 36 bytes.
    const int64_t payload = static_cast<int64_t>(length) - padding - header;
    if (payload <= 0) {
        return false;
    }
    m_headerLength = static_cast<int>(header);
    m_payloadLength = static_cast<int>(payload);
    if (medium == kMediumVideo || medium == kMediumAudio) {
        const uint16_t sequence = BE16(packet + 2);
        // The cast lets 0 follow 65535. A repeated or late packet counts as a loss as well, since
        // any number but the next one does.
        if (m_haveSequence && sequence != static_cast<uint16_t>(m_sequence + 1)) {
            m_loss = true;
        }
        m_sequence = sequence;
        m_haveSequence = true;
        m_rtpTimestamp = BE32(packet + 4);
    }
    return true;
}

void CRTPMediaContainer::Append(const uint8_t* data, size_t length)
{
    if (m_frame.size() + length > kMaxFrameBytes) {
        // A frame that never ends: what was collected is lost.
        m_frame.clear();
        // Packets that follow go on filling the emptied buffer as the same frame, so the mark is
        // what tells that its beginning is gone.
        m_loss = true;
        return;
    }
    m_frame.insert(m_frame.end(), data, data + length);
}

void CRTPMediaContainer::DropFrame()
{
    m_frame.clear();
    m_haveFrame = false;
    m_newFrame = true;
}

// ------------------------------------------------------------ video

void CRTPVideoContainer::AddPacket(const uint8_t* packet, int length, int medium)
{
    if (!ParseRtpHeader(packet, length, medium)) {
        DropFrame();
        return;
    }
    if (!m_newFrame && m_haveFrame && m_rtpTimestamp != m_frameRtpTimestamp) {
        // The marker packet of the picture collected so far was lost: that
        // picture ends here, marked, and this packet begins the next one.
        m_loss = true;
        // m_frameRtpTimestamp still belongs to the old picture here, so Deliver gives it its own
        // time. H.264 data without a slice is no picture and is dropped.
        if (!m_frame.empty() && (m_sliceSeen || !IsH264(m_encodeType))) {
            Deliver();
        }
        DropFrame();
        // The packets lost were most likely that picture's last ones.
        m_loss = false;
        m_sliceSeen = false;
    }
    if (m_newFrame) {
        m_frame.clear();
        m_haveFrame = true;
        m_newFrame = false;
        m_frameRtpTimestamp = m_rtpTimestamp;
    }
    const uint8_t* p = Payload(packet);
    const int n = m_payloadLength;
    if (IsH264(m_encodeType)) {
        const int type = Codec::H264Nal::TypeOf(p[0]);
        if (type == Codec::H264Nal::kFuA) {
            if (n < 2) {
                return;
            }
            // The first fragment has to restore the NAL header that was split up: its upper three
            // bits come from the FU indicator, its type from the FU header. 7C 85 gives 0x60 |
            // 0x05 = 0x65. Later fragments are appended bare, since a start code between them
            // would cut the unit in two.
            if ((p[1] & 0x80) != 0) {
                const uint8_t nal = static_cast<uint8_t>((p[0] & 0xE0) | (p[1] & 0x1F));
                Append(kStartCode, 4);
                Append(&nal, 1);
                const int fuType = p[1] & 0x1F;
                m_sliceSeen = m_sliceSeen || Codec::H264Nal::IsPictureSlice(fuType);
            }
            Append(p + 2, static_cast<size_t>(n - 2));
        } else if (type == Codec::H264Nal::kStapA) {
            // STAP-A: units behind their 16-bit sizes, each its own NAL unit.
            for (int at = 1; at + 2 <= n;) {
                const int size = (p[at] << 8) | p[at + 1];
                at += 2;
                // Past a bad size the next unit cannot be found. The units before it stay in the
                // frame, which m_loss marks.
                if (size == 0 || size > n - at) {
                    m_loss = true;
                    break;
                }
                const int unitType = Codec::H264Nal::TypeOf(p[at]);
                m_sliceSeen = m_sliceSeen || Codec::H264Nal::IsPictureSlice(unitType);
                Append(kStartCode, 4);
                Append(p + at, static_cast<size_t>(size));
                at += size;
            }
        } else {
            m_sliceSeen = m_sliceSeen || Codec::H264Nal::IsPictureSlice(type);
            Append(kStartCode, 4);
            Append(p, static_cast<size_t>(n));
        }
    } else if (m_encodeType == Media::Video::kMpeg2) {
        if (n >= 5) {
            Append(p + 4, static_cast<size_t>(n - 4));
        }
    } else if (m_encodeType == Media::Video::kH265) {
        const int type = Codec::H265Nal::TypeOf(p[0]);
        if (type < Codec::H265Nal::kAggregation) {
            Append(kStartCode, 4);
            Append(p, static_cast<size_t>(n));
        } else if (type == Codec::H265Nal::kFragmentation && n > 3) {
            if ((p[2] & 0x80) != 0) {
                // The type in the FU header replaces the fragmentation type in the payload header,
                // while the layer and temporal id bits stay. 62 01 93 gives 26 01, a unit of type
                // 19.
                const uint8_t nal[2] = {static_cast<uint8_t>((p[0] & 0x81) | ((p[2] & 0x3F) << 1)), p[1]};
                Append(kStartCode, 4);
                Append(nal, 2);
            }
            Append(p + 3, static_cast<size_t>(n - 3));
        }
    }
}

bool CRTPVideoContainer::EnsureEsParser()
{
    // Made for the first frame and kept for the later ones. It stays null for an encode type that
    // none of the branches names, and the callers then fail.
    if (!m_esParser) {
        try {
            if (IsH264(m_encodeType)) {
                m_esParser.reset(new CH264ESParser());
            } else if (m_encodeType == Media::Video::kMpeg2) {
                m_esParser.reset(new CMPEG2ESParser());
            } else if (m_encodeType == Media::Video::kH265) {
                m_esParser.reset(new CH265ESParser());
            }
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    return m_esParser != nullptr;
}

bool CRTPVideoContainer::EndVideoFrame()
{
    if (!EnsureEsParser()) {
        return false;
    }
    // The frame stays open: m_newFrame is still false, so packets with the same timestamp go on
    // filling it although the marker was seen.
    if (IsH264(m_encodeType) && !m_sliceSeen) {
        return true;  // parameter sets alone: the slices join the same frame
    }
    if (!m_haveFrame) {
        return false;
    }
    const bool delivered = Deliver();
    m_sliceSeen = false;
    DropFrame();
    return delivered;
}

bool CRTPVideoContainer::Deliver()
{
    if (!EnsureEsParser()) {
        return false;
    }
    // Counted before the frame can be dropped, so that a discarded or empty one leaves a hole in
    // the sequence numbers the sink sees, and the distance to m_lastDeliveredCounter tells how
    // many were passed over.
    ++m_frameCounter;
    if (m_loss && m_discard) {
        m_loss = false;
        return true;
    }
    if (m_frame.empty()) {
        m_loss = false;
        return true;
    }
    FrameRecord frame{};
    frame.frameType = FRAME_TYPE_VIDEO;
    frame.streamType = STREAM_TYPE_RTP;
    // The record points into m_frame and owns nothing. The callers clear that buffer right after
    // Deliver, so a sink that needs the bytes longer than its OnFrame call has to copy them.
    frame.body = m_frame.data();
    frame.frame = m_frame.data();
    frame.bodyLength = static_cast<int32_t>(m_frame.size());
    frame.frameLength = frame.bodyLength;
    m_esParser->ParseFrame(frame.body, static_cast<uint32_t>(frame.bodyLength), &frame);
    if (frame.rate == 0) {
        frame.rate = 25;
    }
    frame.subType = m_esParser->GetFrameType(frame.body, static_cast<uint32_t>(frame.bodyLength));
    frame.encodeType = m_esParser->GetEncodeType();
    frame.macurchannel = static_cast<uint8_t>(m_channelId);
    frame.sequence = m_frameCounter;
    // Set after ParseFrame, which is handed the whole record and could otherwise overwrite the
    // mark.
    if (m_loss) {
        frame.validity = kDamaged;
        m_loss = false;
    }
    if (m_deliveredCount > 0) {
        // The unsigned difference carries over a wrap of the RTP clock: from 0xFFFFFF00 to
        // 0x00000D10 it is 3600 ticks, 40 ms at 90 kHz. For the next picture lying 3600 ticks back
        // it reads as -3600 once signed, and the timestamp goes back 40 ms.
        uint32_t d = m_frameRtpTimestamp - m_lastDeliveredRtp;
        if (m_frameRtpTimestamp < m_lastDeliveredRtp) {
            const bool close = m_frameCounter - m_lastDeliveredCounter <= 2;
            if (!(close && static_cast<int32_t>(d - 1) <= 900000)) {
                d -= 1;
            }
        }
        frame.timestamp = static_cast<int32_t>(m_lastTimestamp + static_cast<int32_t>(d) / 90.0);
    }
    frame.deinterlace = frame.deinterlace == 0 ? 2 : 0;
    const float estimate = m_rateEstimator.Update(frame);
    // An estimate below 1 or of exactly 13 is not used; the rate given as rtp_frame_rate comes
    // next, then 25.
    frame.rate = estimate >= 1 && estimate != 13 ? static_cast<int32_t>(estimate)
                 : m_frameRate != 0         ? m_frameRate
                                            : 25;
    if (m_sink != nullptr) {
        m_sink->OnFrame(&frame, nullptr);
    }
    // These describe the last frame handed out, not the last one received. After discarded frames
    // the next step is measured across them, so the timestamps keep the length of the gap.
    ++m_deliveredCount;
    m_lastTimestamp = frame.timestamp;
    m_lastDeliveredRtp = m_frameRtpTimestamp;
    m_lastDeliveredCounter = m_frameCounter;
    return true;
}

// ------------------------------------------------------------ audio

void CRTPAudioContainer::AddPacket(const uint8_t* packet, int length, int medium)
{
    if (!ParseRtpHeader(packet, length, medium)) {
        DropFrame();
        return;
    }
    if (m_newFrame) {
        m_frame.clear();
        m_haveFrame = true;
        m_newFrame = false;
    }
    // Taken from each packet, not just from the first: a frame completed by a second packet
    // carries the time of the later one.
    m_frameRtpTimestamp = m_rtpTimestamp;
    const uint8_t* p = Payload(packet);
    const int n = m_payloadLength;
    if (m_encodeType == Media::Audio::kAac) {
        // RFC 3640 (AAC-hbr): the AU-headers-length in bits, then a 16-bit
        // header per access unit (13-bit size, 3-bit index), then the units,
        // each handed out behind its own ADTS header.
        if (n < 4) {
            m_loss = true;
            return;
        }
        const int headerBits = (p[0] << 8) | p[1];
        const int units = headerBits / 16;
        // Two units give 32 header bits, so their data begins at 2 + 4 = 6. The test below makes
        // sure that the headers lie inside the payload before they are read.
        const int dataAt = 2 + (headerBits + 7) / 8;
        if (units == 0 || headerBits % 16 != 0 || dataAt > n) {
            m_loss = true;
            return;
        }
        int at = dataAt;
        // Headers and data advance in step: the header of unit u lies at 2 + 2 * u, its bytes at
        // `at`. A header of 0x0A40 without its three index bits gives 328 bytes.
        for (int u = 0; u < units; ++u) {
            // A single unit takes the rest of the payload, as its header says
            // or not; several units go by their sizes.
            const int size = units == 1 ? n - dataAt : ((p[2 + 2 * u] << 8) | p[3 + 2 * u]) >> 3;
            const int frameLength = size + static_cast<int>(Codec::kAdtsHeaderLength);
            // Units appended before a bad one stay in m_frame, and m_loss lets EndAudioFrame drop
            // them where m_discard is set. The upper bound is there because the ADTS header has a
            // fixed width for the frame length.
            if (size <= 0 || size > n - at || frameLength > static_cast<int>(Codec::kAdtsMaxFrameLength)) {
                m_loss = true;
                return;
            }
            Codec::AdtsHeader header;
            header.profile = 1;   // AAC LC
            header.samplingIndex = AdtsSamplingIndex(m_sampleRate);
            header.channelConfig = static_cast<uint8_t>(m_channels & 7);
            header.frameLength = static_cast<uint16_t>(frameLength);
            uint8_t adts[Codec::kAdtsHeaderLength];
            Codec::WriteAdtsHeader(header, adts);
            Append(adts, sizeof adts);
            Append(p + at, static_cast<size_t>(size));
            at += size;
        }
    } else if (m_encodeType == Media::Audio::kMpegAudio) {
        // Four bytes of payload header come first, as for MPEG video. A packet with nothing behind
        // them leaves the frame empty, and EndAudioFrame passes it over.
        if (n > 4) {
            Append(p + 4, static_cast<size_t>(n - 4));
        }
    } else {
        Append(p, static_cast<size_t>(n));
    }
}

bool CRTPAudioContainer::EndAudioFrame(int sampleRate, int channels)
{
    if (!m_haveFrame) {
        return false;
    }
    ++m_frameCounter;
    if (m_loss && m_discard) {
        m_loss = false;
        DropFrame();
        return true;
    }
    m_loss = false;
    if (m_frame.empty()) {
        DropFrame();
        return true;
    }
    FrameRecord frame{};
    frame.frameType = FRAME_TYPE_AUDIO;
    frame.streamType = STREAM_TYPE_RTP;
    frame.encodeType = m_encodeType;
    frame.samplespersec = sampleRate;
    frame.channels = channels;
    frame.matotalchannels = static_cast<uint8_t>(m_channelCount);
    frame.macurchannel = static_cast<uint8_t>(m_channelId);
    frame.sequence = m_frameCounter;
    if (m_encodeType == Media::Audio::kPcm16) {
        if (m_frame.size() % 2 != 0) {
            // Takes back the count made above, since the frame is still the same one. m_frame and
            // m_haveFrame are kept, and returning ahead of the swap below leaves the bytes in
            // network order, so that none is swapped twice.
            --m_frameCounter;
            return false;  // the next packet completes the odd byte
        }
        // 16-bit PCM arrives in RTP with the high byte first; the record carries it low byte
        // first.
        for (size_t i = 0; i + 1 < m_frame.size(); i += 2) {
            std::swap(m_frame[i], m_frame[i + 1]);
        }
    }
    frame.body = m_frame.data();
    frame.frame = m_frame.data();
    frame.bodyLength = static_cast<int32_t>(m_frame.size());
    frame.frameLength = frame.bodyLength;
    if (m_deliveredCount > 0) {
        uint32_t timestamp = static_cast<uint32_t>(m_lastTimestamp);
        if (sampleRate > 0) {
            const uint32_t rate = static_cast<uint32_t>(sampleRate);
            uint32_t d = m_frameRtpTimestamp - m_lastDeliveredRtp;
            if (m_frameRtpTimestamp < m_lastDeliveredRtp) {
                d -= 1;
            }
            if (m_frameCounter - m_lastDeliveredCounter <= 2) {
                const uint32_t ms = d * 1000u / rate;
                const uint32_t own = static_cast<uint32_t>(AudioFramePlayMs(frame));
                // Some senders count audio time at 90 kHz instead of the sample rate. A step that
                // is longer than the frame plays gives them away: for 20 ms of audio at 8000 Hz, a
                // step of 160 is 20 ms and is taken as it is, while a step of 1800 would be 225
                // ms, so it is read at 90 kHz and gives 20 ms.
                if (ms > own) {
                    timestamp += d * 1000u / 90000u;
                    m_clock90k = true;
                } else {
                    timestamp += ms;
                }
            } else {
                // After several frames passed over, the step is longer than one frame with either
                // clock and proves nothing, so the clock found earlier is used.
                timestamp += m_clock90k ? d * 1000u / 90000u : d * 1000u / rate;
            }
        }
        frame.timestamp = static_cast<int32_t>(timestamp);
    }
    if (m_sink != nullptr) {
        m_sink->OnFrame(&frame, nullptr);
    }
    ++m_deliveredCount;
    m_lastTimestamp = frame.timestamp;
    m_lastDeliveredRtp = m_frameRtpTimestamp;
    m_lastDeliveredCounter = m_frameCounter;
    DropFrame();
    return true;
}

// ------------------------------------------------------------ stream

CRTPStream::CRTPStream() = default;
CRTPStream::~CRTPStream() = default;

int CRTPStream::ParsePacket(const uint8_t* packet, int length, IFrameCallBack* sink)
{
    // `packet` must not be null here; ParseData checks that before it calls.
    if (length <= 11 || (packet[0] >> 6) != 2) {
        return LQ_BAD_PARAMETER;
    }
    const int pt = packet[1] & 0x7F;
    const bool marker = (packet[1] & 0x80) != 0;
    if (pt != m_videoPayloadType && pt != m_audioPayloadType) {
        return LQ_BAD_PARAMETER;
    }
    // Payload type 0 is the static number of mu-law audio, so it goes to the audio container even
    // where m_videoPayloadType is 0.
    if (pt != 0 && pt == m_videoPayloadType) {
        if (!m_video) {
            return LQ_BAD_PARAMETER;
        }
        m_video->SetSink(sink);
        m_video->AddPacket(packet, length, kMediumVideo);
        if (marker) {
            // The result is not passed on: the 0 below says that the packet went to its container,
            // not that a frame came out.
            m_video->EndVideoFrame();
        }
        return 0;
    }
    if (!m_audio) {
        return LQ_BAD_PARAMETER;
    }
    m_audio->SetSink(sink);
    // Handed over before AddPacket, which needs the rate and channels for the ADTS headers. Doing
    // so with each packet lets SetParam give them before or after the audio container is made.
    m_audio->m_sampleRate = m_audioSampleRate;
    m_audio->SetChannels(m_audioChannels);
    m_audio->AddPacket(packet, length, kMediumAudio);
    // Audio does not wait for the marker bit. A 16-bit PCM frame with an odd byte stays open for
    // the next packet.
    m_audio->EndAudioFrame(m_audioSampleRate, m_audioChannels);
    return 0;
}

int CRTPStream::ParseData(CLogicData* input, IFrameCallBack* sink)
{
    if (input == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    const int size = input->GetSize();
    const uint8_t* packet = size > 0 ? input->GetData(0, size) : nullptr;
    const int r = packet != nullptr ? ParsePacket(packet, size, sink) : LQ_BAD_PARAMETER;
    // The packet has been read: the next input is the next packet.
    if (size > 0) {
        // Done for a refused packet too, so that it is not parsed again together with the next
        // one.
        input->SetIndex(size);
    }
    return r;
}

bool CRTPStream::SetParam(const char* name, int64_t value)
{
    if (name == nullptr) {
        return true;
    }
    const int32_t v = static_cast<int32_t>(value);
    if (std::strcmp(name, "rtp_encode_type") == 0) {
        m_videoEncodeType = v;
        // A new container starts empty: a picture being collected and the settings given to the
        // old one, such as the channel id, are gone. An unsupported type leaves no container, and
        // ParsePacket then refuses the video packets.
        m_video = IsVideoType(v) ? MakeContainer<CRTPVideoContainer>(v) : nullptr;
    } else if (std::strcmp(name, "rtp_audio_encode_type") == 0) {
        m_audioEncodeType = v;
        m_audio = IsAudioType(v) ? MakeContainer<CRTPAudioContainer>(v) : nullptr;
    } else if (std::strcmp(name, "rtp_payload_type") == 0) {
        m_videoPayloadType = v;
    } else if (std::strcmp(name, "rtp_audio_payload_type") == 0) {
        m_audioPayloadType = v;
    } else if (std::strcmp(name, "rtp_audio_sample") == 0) {
        m_audioSampleRate = v;
    } else if (std::strcmp(name, "rtp_audio_channels") == 0) {
        m_audioChannels = v;
    }
    CRTPMediaContainer* const both[2] = {m_video.get(), m_audio.get()};
    // These values go to the containers that exist now and are not kept in the stream, so the
    // encode types have to be set first. Otherwise the value is lost, though the method still
    // answers true.
    for (CRTPMediaContainer* c : both) {
        if (c == nullptr) {
            continue;
        }
        if (std::strcmp(name, "rtp_channel_count") == 0) {
            c->m_channelCount = v;
        } else if (std::strcmp(name, "rtp_channel_id") == 0) {
            c->m_channelId = v;
        } else if (std::strcmp(name, "rtp_discard_flag") == 0) {
            c->m_discard = value != 0;
        }
    }
    if (m_video) {
        if (std::strcmp(name, "rtp_deinter_lace") == 0) {
            m_video->m_deinterlace = v;
        } else if (std::strcmp(name, "rtp_frame_rate") == 0) {
            m_video->m_frameRate = v;
        }
    }
    return true;
}

bool CRTPStream::GetParam(const char* name, int64_t* value)
{
    if (name == nullptr || value == nullptr) {
        return true;
    }
    CRTPMediaContainer* c = m_video ? m_video.get() : m_audio.get();
    // An unknown name, or one whose container does not exist, leaves *value as it was and still
    // answers true, so the caller should set it beforehand.
    if (std::strcmp(name, "rtp_encode_type") == 0) {
        *value = m_videoEncodeType;
    } else if (std::strcmp(name, "rtp_audio_encode_type") == 0) {
        *value = m_audioEncodeType;
    } else if (std::strcmp(name, "rtp_payload_type") == 0) {
        *value = m_videoPayloadType;
    } else if (std::strcmp(name, "rtp_audio_payload_type") == 0) {
        *value = m_audioPayloadType;
    } else if (std::strcmp(name, "rtp_audio_sample") == 0) {
        *value = m_audioSampleRate;
    } else if (std::strcmp(name, "rtp_audio_channels") == 0) {
        *value = m_audioChannels;
    } else if (c != nullptr && std::strcmp(name, "rtp_channel_count") == 0) {
        *value = c->m_channelCount;
    } else if (c != nullptr && std::strcmp(name, "rtp_channel_id") == 0) {
        *value = c->m_channelId;
    } else if (c != nullptr && std::strcmp(name, "rtp_discard_flag") == 0) {
        *value = c->m_discard ? 1 : 0;
    } else if (m_video && std::strcmp(name, "rtp_deinter_lace") == 0) {
        *value = m_video->m_deinterlace;
    } else if (m_video && std::strcmp(name, "rtp_frame_rate") == 0) {
        *value = m_video->m_frameRate;
    }
    return true;
}

}  // namespace Lindqual
}  // namespace Tavemo
