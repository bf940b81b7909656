/*
 * Cuts encoded video and audio frames into RTP packets and hands them on as output blocks.
 * InputData checks the frame and picks the output area, its own buffer or the caller's packet.
 * Input undoes clocks and sequence numbers if packing fails. Packetise moves the stream's clock
 * and chooses the payload format, whose method builds pieces that AppendPacket joins behind an RTP
 * header. Deliver runs last, after success only. Settings that change packet sizes pass
 * ValidLength first, because the cutting loops need payload room in each packet.
 */
#include "rtppacket/CRtpPacket.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <random>

#include "Memory/CPacket.h"
#include "SVAdts.h"
#include "codec/AdtsHeader.h"
#include "SVLog.h"
#include "rtppacket/CRtpHeader.h"
#include "packaging/AudioTool.h"
#include "codec/NalScan.h"
#include "WriterCodecs.h"
#include "codec/NalUnitTypes.h"
#include "codec/FrameRate.h"

namespace Tavemo {
namespace Sorvane {

namespace {

// RTP video timestamps run at 90 kHz, so 40 ms are 3600 ticks.
constexpr uint32_t kVideoClockPerMs = 90;

// AAC frames of this size or more, and MPEG audio frames of 1496 bytes or
// more, are not packetised.
constexpr size_t kMaxAacFrame = 1500;
constexpr size_t kMaxMpegAudioFrame = 1496;

// Largest RTP packet a 2-byte length field can announce.
constexpr int32_t kMaxPacketLength = 65535;

constexpr uint8_t kFuA = Codec::H264Nal::kFuA;               // RFC 6184 FU-A
constexpr uint8_t kHevcFu = Codec::H265Nal::kFragmentation;  // RFC 7798 FU payload type
constexpr uint8_t kFuStart = 0x80;
constexpr uint8_t kFuEnd = 0x40;
constexpr uint8_t kJpegRestartType = 64;  // added to the type when restart markers are used
// Q value which tells the receiver that quantization tables travel with the frame.
constexpr uint8_t kJpegInBandTables = 128;

// Any audio frame is taken; the list names the codecs packed by their own
// payload formats.
constexpr auto kCodecTable = MakeWriterCodecs({
    VideoCodec(Media::Video::kH264), VideoCodec(Media::Video::kH265), VideoCodec(Media::Video::kMpeg4),
    VideoCodec(Media::Video::kMjpeg), VideoCodec(Media::Video::kH264Alt2, kCodecTaken),
    AudioCodec(Media::Audio::kG711A), AudioCodec(Media::Audio::kG711U), AudioCodec(Media::Audio::kAac),
    AudioCodec(Media::Audio::kMpegAudio), AudioCodec(Media::Audio::kPcm8),
});
constexpr WriterCodecs kCodecs = kCodecTable.View();

// SSRCs must differ between sessions and packagers (RFC 3550 8.1): one
// generator for the process, seeded from the system's entropy source.
uint32_t RandomSsrc()
{
    // Both statics are created once, on first use; the lock guards the engine, whose state changes
    // with each draw.
    static std::mutex lock;
    static std::mt19937 engine = [] {
        // std::random_device may throw, and the constructor of CRtpPacket depends on getting a
        // number.
        try {
            std::random_device device;
            std::seed_seq seed{device(), device(), device(), device()};
            return std::mt19937(seed);
        } catch (...) {
            // No entropy source: the clock still differs between sessions.
            const auto now = std::chrono::high_resolution_clock::now().time_since_epoch().count();
            std::seed_seq seed{static_cast<uint32_t>(now), static_cast<uint32_t>(now >> 32)};
            return std::mt19937(seed);
        }
    }();
    std::lock_guard<std::mutex> guard(lock);
    return static_cast<uint32_t>(engine());
}

bool StartsWithAdts(const uint8_t* p, size_t length)
{
    // The length is tested first, so the sync check is not handed fewer than two bytes.
    return length >= 2 && Codec::IsAdtsSync(p);
}

// A 4-byte extension header plus the data rounded up to 32-bit words: 5 bytes take 4 + 8 = 12. No
// data means no extension header either.
size_t ExtensionBytes(size_t length) { return length ? 4 + (length + 3) / 4 * 4 : 0; }

}  // namespace

// The NAL units of an Annex-B payload without the zero bytes that may stand
// before the next start code: they belong to the byte stream, and a NAL unit
// never ends in a zero byte.
std::vector<CRtpPacket::Span> CRtpPacket::NalUnits(const uint8_t* data, size_t length)
{
    std::vector<Span> nals;
    Codec::ForEachNal(data, length, [&](size_t start, size_t n) {
        // Trimming stops at one byte, even for a unit made of zeros. The spans point into the
        // frame and hold no copy, so they last only as long as its bytes.
        while (n > 1 && data[start + n - 1] == 0)
            --n;
        nals.push_back({data + start, n});
        return true;
    });
    return nals;
}

namespace {

}  // namespace

// A failed allocation of the object gives null instead of an exception.
CPackage* CreateRtpPacket(const SVPackageSetup& setup) { return new (std::nothrow) CRtpPacket(setup); }

// Each stream draws an SSRC of its own, so a receiver can tell them apart; SetRtpParam may replace
// both.
CRtpPacket::CRtpPacket(const SVPackageSetup& setup) : CFramePackage(setup)
{
    m_video.ssrc = RandomSsrc();
    m_audio.ssrc = RandomSsrc();
}

CRtpPacket::~CRtpPacket() { FreeBuffer(m_area); }

// RTP has no file header or tail, so this and CreateTailer only check that an argument was given.
int CRtpPacket::CreateHeader(const SVHeaderInfo* header, void*) { return header ? SV_OK : SV_ERR_PARAM; }

int CRtpPacket::CreateTailer(void* arg1, void*) { return arg1 ? SV_OK : SV_ERR_PARAM; }

bool CRtpPacket::IsSupported(const SVFrameInfo* frame)
{
    if (!frame)
        return false;
    // Audio passes by its frame type alone; a codec without a payload format of its own is cut by
    // CutPlain later.
    return frame->frame_type == SV_FRAME_AUDIO || kCodecs.Takes(frame);
}

int CRtpPacket::GetPacketCapacityC(int32_t type, const SVCapacityEntry** list, int32_t* count)
{
    return kCodecs.Capacity(false, type, list, count);
}

int CRtpPacket::GetPacketCapacityCPP(int32_t type, const SVCapacityEntry** list, int32_t* count)
{
    return kCodecs.Capacity(true, type, list, count);
}

// ----------------------------------------------------------------- settings

bool CRtpPacket::ValidLength(int32_t length, size_t videoCustom, size_t audioCustom, size_t extension) const
{
    // The extension length is sent as a 16-bit count of 32-bit words, hence the last of these
    // limits.
    if (length < 0 || length > kMaxPacketLength || (extension + 3) / 4 > 0xFFFF)
        return false;
    // 0 stands for the default length. The larger custom block counts because both streams must
    // keep kMinPayloadRoom, and the 2 is the length field, counted even where packets go without
    // it. With 5 extension bytes and no custom data, fixed is 12 + 12 + 0 + 2 = 26.
    const size_t limit = static_cast<size_t>(length ? length : kDefaultPacketLength);
    const size_t fixed = CRtpHeader::kFixedLength + ExtensionBytes(extension) + std::max(videoCustom, audioCustom) + 2;
    return limit >= fixed + kMinPayloadRoom;
}

bool CRtpPacket::SetMaxPacketLength(int32_t length)
{
    // The new length must leave payload room with the data blocks already set; otherwise the old
    // one stays.
    if (!ValidLength(length, m_video.custom.size(), m_audio.custom.size(), m_extension.size()))
        return false;
    m_maxLength = length;
    return true;
}

bool CRtpPacket::SetCustomData(const uint8_t* data, int32_t length)
{
    if (!data || length < 0 || static_cast<size_t>(length) > kMaxVideoCustom)
        return false;
    // Checked against the other settings as they stand, so the order of calls matters: a long
    // block may need a larger packet length first.
    if (!ValidLength(m_maxLength, static_cast<size_t>(length), m_audio.custom.size(), m_extension.size()))
        return false;
    // A copy first: the bytes may be the ones handed out by GetRtpParam.
    std::vector<uint8_t> copy(data, data + length);
    m_video.custom.swap(copy);
    return true;
}

bool CRtpPacket::SetAudioCustomData(const uint8_t* data, int32_t length)
{
    if (!data || length < 0 || static_cast<size_t>(length) > kMaxAudioCustom)
        return false;
    if (!ValidLength(m_maxLength, m_video.custom.size(), static_cast<size_t>(length), m_extension.size()))
        return false;
    std::vector<uint8_t> copy(data, data + length);
    m_audio.custom.swap(copy);
    return true;
}

int CRtpPacket::SetExtensionData(const uint8_t* data, int32_t length)
{
    // Null removes the extension. That can only widen the payload room, so it needs no check.
    if (!data) {
        m_extension.clear();
        return SV_OK;
    }
    if (length < 0 || !ValidLength(m_maxLength, m_video.custom.size(), m_audio.custom.size(), size_t(length)))
        return SV_ERR_PARAM;
    // The copy is complete before the swap, so data may point into m_extension, and a failed
    // allocation keeps the old bytes.
    std::vector<uint8_t> copy(data, data + length);
    m_extension.swap(copy);
    return SV_OK;
}

int CRtpPacket::GetExtensionData(const uint8_t** data, int32_t* length)
{
    // The pointer leads into the object's own vector and may go stale with the next change of the
    // extension data.
    if (data)
        *data = m_extension.empty() ? nullptr : m_extension.data();
    if (length)
        *length = static_cast<int32_t>(m_extension.size());
    return SV_OK;
}

void CRtpPacket::SetAudioSample(int32_t rate)
{
    m_audioSample = rate;
    // Whole samples per millisecond: 44100 gives 44, which is why a rate that is no multiple of
    // 1000 draws a warning. A result of 0 makes Packetise refuse audio.
    m_samplesPerMs = rate > 0 ? static_cast<uint32_t>(rate / 1000) : 0;
    if (rate % 1000 != 0)
        SV_LOG_WARN("AuidoSample is not multiple of 1000! May cause out-sync!\n");
}

int CRtpPacket::SetRtpParam(const SVRtpParam& p)
{
    // The data blocks as they would be after the call; a refused custom block
    // keeps the previous one.
    std::vector<uint8_t> custom = m_video.custom;
    if (p.rtp_custom_data && p.rtp_custom_data_length >= 0 &&
        static_cast<size_t>(p.rtp_custom_data_length) <= kMaxVideoCustom)
        custom.assign(p.rtp_custom_data, p.rtp_custom_data + p.rtp_custom_data_length);
    std::vector<uint8_t> audioCustom = m_audio.custom;
    if (p.rtp_audio_custom_data && p.rtp_audio_custom_data_length >= 0 &&
        static_cast<size_t>(p.rtp_audio_custom_data_length) <= kMaxAudioCustom)
        audioCustom.assign(p.rtp_audio_custom_data, p.rtp_audio_custom_data + p.rtp_audio_custom_data_length);
    std::vector<uint8_t> extension;
    // Unlike a custom block, an extension with a negative length refuses the whole call, and a
    // null pointer removes the present extension.
    if (p.rtp_extension_data) {
        if (p.rtp_extension_data_length < 0)
            return SV_ERR_PARAM;
        extension.assign(p.rtp_extension_data, p.rtp_extension_data + p.rtp_extension_data_length);
    }
    // A packet must keep room for payload, or the cutting could never end.
    if (!ValidLength(p.max_rtp_packet_length, custom.size(), audioCustom.size(), extension.size()))
        return SV_ERR_PARAM;

    // Members change only after the check has passed, so a refused call leaves the settings as
    // they were.
    m_maxLength = p.max_rtp_packet_length;
    m_video.custom.swap(custom);
    m_audio.custom.swap(audioCustom);
    m_extension.swap(extension);
    SetVideoSequence(p.rtp_sequence_number);
    SetVideoTimestamp(p.rtp_timestamp);
    SetVideoSsrc(p.rtp_ssrc);
    SetAudioSample(p.rtp_audio_sample);
    SetVideoPayloadType(p.rtp_payload_type);
    SetOutputAll(p.rtp_packet_output_all_flag);
    SetAudioPayloadType(p.rtp_audio_payload_type);
    m_audio.sequence = static_cast<uint16_t>(p.rtp_audio_sequence_number);
    // Both values are set because the first audio frame starts from initialTimestamp, unless video
    // has come before it.
    m_audio.initialTimestamp = m_audio.rtpTimestamp = p.rtp_audio_timestamp;
    m_audio.ssrc = p.rtp_audio_ssrc;
    return SV_OK;
}

// Once packets have been built, the sequence numbers and timestamps are those of the last one in
// each stream. The data pointers lead into the object's vectors, so a later setter may invalidate
// them.
int CRtpPacket::GetRtpParam(SVRtpParam& p)
{
    p.max_rtp_packet_length = MaxPacketLength();
    p.rtp_sequence_number = m_video.sequence;
    p.rtp_timestamp = m_video.rtpTimestamp;
    p.rtp_ssrc = m_video.ssrc;
    p.rtp_audio_sample = m_audioSample;
    p.rtp_payload_type = m_video.payloadType;
    p.rtp_extension_data = m_extension.empty() ? nullptr : m_extension.data();
    p.rtp_extension_data_length = static_cast<int32_t>(m_extension.size());
    p.rtp_custom_data = m_video.custom.empty() ? nullptr : m_video.custom.data();
    p.rtp_custom_data_length = static_cast<int32_t>(m_video.custom.size());
    p.rtp_packet_output_all_flag = m_outputAll;
    p.rtp_audio_payload_type = m_audio.payloadType;
    p.rtp_audio_sequence_number = m_audio.sequence;
    p.rtp_audio_timestamp = m_audio.rtpTimestamp;
    p.rtp_audio_ssrc = m_audio.ssrc;
    return SV_OK;
}

// -------------------------------------------------------------------- input

CRtpPacket::Timing CRtpPacket::Save() const
{
    // Holds what a frame moves while it is being packed: both streams with their sequence numbers,
    // clocks and frame counts, and the carried fractions of a millisecond.
    return {m_video, m_audio, m_videoCarry, m_audioCarry, m_audioPreviousDuration};
}

void CRtpPacket::Restore(const Timing& t)
{
    m_video = t.video;
    m_audio = t.audio;
    m_videoCarry = t.videoCarry;
    m_audioCarry = t.audioCarry;
    m_audioPreviousDuration = t.audioPreviousDuration;
}

int CRtpPacket::InputData(const SVFrameInfo* frame)
{
    if (!frame || !frame->frame_pointer || frame->frame_size == 0)
        return SV_ERR_PARAM;
    if (!IsSupported(frame))
        return RefuseEncodeType(*frame);
    // The buffer is made for the first accepted frame, reused for later ones and freed by the
    // destructor.
    if (!m_area)
        m_area = AllocBuffer(kAreaSize);
    if (!m_area)
        return SV_ERR_PARAM;  // the next frame tries again
    Area area;
    area.data = m_area;
    area.capacity = kAreaSize;
    int result = Input(frame, area);
    // Blocks go out only when the whole frame is packed, so a failure midway emits nothing.
    if (result == SV_OK)
        Deliver(area);
    return result;
}

int CRtpPacket::InputData(const SVFrameInfo* frame, CPacket& out)
{
    // The packet holds this frame's packets or nothing.
    if (out.valid())
        out.resize(0);
    if (!frame || !frame->frame_pointer || frame->frame_size == 0)
        return SV_ERR_PARAM;
    if (!IsSupported(frame))
        return RefuseEncodeType(*frame);
    if (!out.valid() || !out.getBuffer())
        return SV_ERR_PARAM;
    // AppendPacket writes straight into the caller's packet, bounded by its capacity. The packet
    // is not grown: a frame that does not fit is an error and leaves it empty.
    Area area;
    area.data = out.getBuffer();
    area.capacity = out.capacity();
    int result = Input(frame, area);
    out.resize(result == SV_OK ? area.used : 0);
    if (result == SV_OK)
        Deliver(area);
    return result;
}

int CRtpPacket::Input(const SVFrameInfo* frame, Area& area)
{
    // Sequence numbers and clocks move only for a frame that goes out whole.
    const Timing saved = Save();
    int result;
    try {
        // The format methods build vectors, so memory can run out in the middle of a frame; the
        // catch turns this into an error code and the same rollback as other failures.
        result = Packetise(*frame, area);
    } catch (const std::bad_alloc&) {
        result = SV_ERR_MEMORY;
    }
    if (result != SV_OK) {
        Restore(saved);
        area.used = 0;
        area.units.clear();
    }
    return result;
}

// Moves m_video.rtpTimestamp to this frame and answers the frame's time in ms through frameTime.
// Packetise stores that time once the frame is packed, as the base of the next step.
void CRtpPacket::AdvanceVideoClock(const SVFrameInfo& frame, uint32_t* frameTime)
{
    // The first frame sets the clock instead of moving it. With audio at 32000 and 16 samples per
    // ms, video starts at 32000 / 16 * 90 = 180000.
    if (m_video.frames == 0) {
        // Video that follows audio starts at the audio's place in time.
        if (m_audio.frames > 0 && m_samplesPerMs)
            m_video.initialTimestamp = m_audio.rtpTimestamp / m_samplesPerMs * kVideoClockPerMs;
        m_video.rtpTimestamp = m_video.initialTimestamp;
        *frameTime = frame.timestamp;
        return;
    }
    // The rate is a divisor below, so 0 is replaced by the fallback.
    const uint32_t rate = frame.frame_rate ? frame.frame_rate : Codec::kFallbackFrameRate;
    int64_t delta;
    if (frame.timestamp) {
        // Signed 64-bit arithmetic keeps a step back negative. At 25 frames a second, going from
        // 65520 to 24 gives -65496; adding 65536 makes 40, under the limit of 2000 / 25 = 80, so
        // it counts as a wrap. A step back that fails this test stays negative.
        delta = int64_t(frame.timestamp) - int64_t(m_video.previousTime);
        // Millisecond stamps kept in 16 bits wrap every 65536 ms.
        if (delta < 0 && delta + 65536 < int64_t(2000 / rate))
            delta += 65536;
        *frameTime = frame.timestamp;
    } else {
        // 1000 / rate ms per frame; the remainder is carried exactly.
        delta = 1000 / rate;
        // At 30 frames a second a step is 33 ms with 10 carried; the third step brings the carry
        // to 30 and becomes 34 ms, so three frames last exactly 100 ms.
        m_videoCarry += 1000 % rate;
        while (m_videoCarry >= rate) {
            ++delta;
            m_videoCarry -= rate;
        }
        *frameTime = static_cast<uint32_t>(m_video.previousTime + delta);
    }
    // A negative product wraps modulo 2^32 in the cast, as RTP timestamps do, so the sum is right
    // for a step back too.
    m_video.rtpTimestamp += static_cast<uint32_t>(delta * kVideoClockPerMs);
}

// Works like AdvanceVideoClock but counts in samples. duration belongs to the present frame and
// serves only the wrap test; a step without timestamps takes the previous frame's duration, since
// a frame begins where the one before it ended.
int CRtpPacket::AdvanceAudioClock(const SVFrameInfo& frame, double duration, uint32_t* frameTime)
{
    if (m_audio.frames == 0) {
        // With video at 180000 and 16 samples per ms, audio starts at 180000 / 90 * 16 = 32000.
        if (m_video.frames > 0)
            m_audio.initialTimestamp = m_video.rtpTimestamp / kVideoClockPerMs * m_samplesPerMs;
        m_audio.rtpTimestamp = m_audio.initialTimestamp;
        *frameTime = frame.timestamp;
        return SV_OK;
    }
    int64_t delta;
    if (frame.timestamp) {
        delta = int64_t(frame.timestamp) - int64_t(m_audio.previousTime);
        if (delta < 0 && double(delta + 65536) < 2 * duration)
            delta += 65536;
        *frameTime = frame.timestamp;
    } else {
        // Whole milliseconds of the previous frame; the fractions add up.
        const double whole = std::floor(m_audioPreviousDuration);
        delta = static_cast<int64_t>(whole);
        m_audioCarry += m_audioPreviousDuration - whole;
        // The tolerance accepts a sum that rounding has left just under 1. Frames of 21.33 ms,
        // 1024 samples at 48000 Hz, give steps of 21, 21 and 22.
        if (m_audioCarry >= 1 - 1e-9) {
            ++delta;
            m_audioCarry -= 1;
        }
        *frameTime = static_cast<uint32_t>(m_audio.previousTime + delta);
    }
    m_audio.rtpTimestamp += static_cast<uint32_t>(delta * m_samplesPerMs);
    return SV_OK;
}

int CRtpPacket::Packetise(const SVFrameInfo& frame, Area& area)
{
    const uint8_t* data = frame.frame_pointer;
    size_t length = frame.frame_size;
    uint32_t frameTime = 0;
    int result;

    if (frame.frame_type == SV_FRAME_VIDEO) {
        // The clock moves before the cutting because AppendPacket stamps rtpTimestamp into each
        // packet; all packets of a frame share one time.
        AdvanceVideoClock(frame, &frameTime);
        switch (frame.encodetype) {
        case Media::Video::kH264Alt2:
        case Media::Video::kH264:
            result = PacketiseH264(data, length, area);
            break;
        case Media::Video::kH265:
            result = PacketiseH265(data, length, area);
            break;
        case Media::Video::kMjpeg:
            result = PacketiseJpeg(frame, area);
            break;
        // MPEG-4 video ends up here and is cut by size alone.
        default:
            result = CutPlain(m_video, data, length, area);
            break;
        }
        if (result != SV_OK)
            return result;
        // Reached on success only, so the clock starts with the first frame that is packed whole.
        ++m_video.frames;
        m_video.previousTime = frameTime;
        return SV_OK;
    }

    // Without samples per millisecond, time cannot be turned into audio ticks; this runs before
    // the clock is touched.
    if (m_audioSample < 1000 || m_samplesPerMs == 0) {
        SV_LOG_WARN("AudioSample(%d), AudioGranularity(%d) should not be 0.\n", m_audioSample,
                    static_cast<int>(m_samplesPerMs));
        return SV_ERR_PARAM;
    }
    const double duration = GetAudioFrameDuration(&frame);
    AdvanceAudioClock(frame, duration, &frameTime);
    if (frame.encodetype == Media::Audio::kPcm16) {
        // With half a sample at the end the loop below would run past both buffers.
        if (length % 2)
            return SV_ERR_PARAM;
        // Network order: each 16-bit sample big-endian, in a copy of our own.
        m_scratch.resize(length);
        for (size_t i = 0; i < length; i += 2) {
            m_scratch[i] = data[i + 1];
            m_scratch[i + 1] = data[i];
        }
        data = m_scratch.data();
    }
    switch (frame.encodetype) {
    case Media::Audio::kAac:
        result = CutAac(m_audio, data, length, area);
        break;
    case Media::Audio::kMpegAudio:
        result = CutMpegAudio(m_audio, data, length, area);
        break;
    default:
        result = CutPlain(m_audio, data, length, area);
        break;
    }
    if (result != SV_OK)
        return result;
    // The next frame without a timestamp is placed this far behind the present one.
    m_audioPreviousDuration = duration;
    m_audio.previousTime = frameTime;
    ++m_audio.frames;
    return SV_OK;
}

// ---------------------------------------------------------------- packets

size_t CRtpPacket::HeaderSize() const { return CRtpHeader::kFixedLength + ExtensionBytes(m_extension.size()); }

// Bytes left for payload, format headers such as the FU bytes included. A limit of 1400 without
// custom or extension data leaves 1400 - 2 - 12 = 1386 with the length field. 0 means no room; a
// plain unsigned subtraction would wrap.
size_t CRtpPacket::PayloadRoom(const Stream& s, bool withLength) const
{
    const size_t limit = static_cast<size_t>(MaxPacketLength());
    const size_t fixed = s.custom.size() + (withLength ? 2 : 0) + HeaderSize();
    return limit > fixed ? limit - fixed : 0;
}

// Writes one unit: custom data, optional length field, RTP header, extension, then the pieces in
// order. Pieces let callers put a small header before frame bytes without joining them first. When
// the area is too small, nothing is written and no sequence number is used up.
bool CRtpPacket::AppendPacket(Stream& s, bool withLength, bool marker, const Span* pieces, size_t count, Area& area)
{
    size_t payload = 0;
    for (size_t i = 0; i < count; ++i)
        payload += pieces[i].length;
    const size_t rtpLength = HeaderSize() + payload;
    const size_t unit = s.custom.size() + (withLength ? 2 : 0) + rtpLength;
    if (unit > area.capacity - area.used) {
        SV_LOG_WARN("Buffer size is not enough to hold the frame.\n");
        return false;
    }

    uint8_t* p = area.data + area.used;
    if (!s.custom.empty())
        std::memcpy(p, s.custom.data(), s.custom.size());
    p += s.custom.size();
    if (withLength) {
        // Length of the RTP packet alone, high byte first, without the custom data and these two
        // bytes. 1398 goes out as 0x05, 0x76.
        p[0] = static_cast<uint8_t>(rtpLength >> 8);
        p[1] = static_cast<uint8_t>(rtpLength);
        p += 2;
    }
    // The bit setters of CRtpHeader keep the rest of their byte, so old buffer contents must be
    // cleared first. This also leaves the CSRC count at 0, which puts the extension right behind
    // the fixed header.
    std::memset(p, 0, CRtpHeader::kFixedLength);
    CRtpHeader h(p);
    h.SetVersion(CRtpHeader::kVersion);
    h.SetExtension(!m_extension.empty());
    h.SetMarker(marker);
    h.SetPayloadType(static_cast<uint8_t>(s.payloadType));
    // Raised before use, so the first packet carries the configured number plus one; 65535 is
    // followed by 0.
    h.SetSequence(++s.sequence);
    h.SetTimestamp(s.rtpTimestamp);
    h.SetSsrc(s.ssrc);
    if (!m_extension.empty()) {
        const size_t words = (m_extension.size() + 3) / 4;
        h.SetExtensionHeader(0, static_cast<uint16_t>(words));
        uint8_t* ext = h.ExtensionData();
        std::memcpy(ext, m_extension.data(), m_extension.size());
        // The extension length counts whole words, so 5 bytes of data are followed by 3 zero
        // bytes.
        std::memset(ext + m_extension.size(), 0, words * 4 - m_extension.size());
    }
    p += HeaderSize();
    for (size_t i = 0; i < count; ++i) {
        // A JPEG frame without scan bytes brings an empty piece.
        if (pieces[i].length)
            std::memcpy(p, pieces[i].data, pieces[i].length);
        p += pieces[i].length;
    }
    // Offset and size of the unit, by which Deliver can hand out the packets one at a time.
    area.units.push_back({area.used, unit});
    area.used += unit;
    return true;
}

void CRtpPacket::Deliver(const Area& area)
{
    // 1 emits all packets of the frame as one block; another value gives a block per packet, in
    // the order of their sequence numbers.
    if (m_outputAll == 1) {
        EmitBlock(area.data, static_cast<uint32_t>(area.used), SV_OFFSET_CURRENT, 0, nullptr, false);
        return;
    }
    for (const auto& unit : area.units)
        EmitBlock(area.data + unit.first, static_cast<uint32_t>(unit.second), SV_OFFSET_CURRENT, 0, nullptr, false);
}

// Cuts the payload without a format header. With a room of 1386, 3000 bytes become 1386, 1386 and
// 228, the third with the marker.
int CRtpPacket::CutPlain(Stream& s, const uint8_t* data, size_t length, Area& area)
{
    const size_t room = PayloadRoom(s, true);
    if (room == 0)
        return SV_ERR_PARAM;
    for (size_t at = 0; at < length;) {
        const size_t n = std::min(room, length - at);
        const Span piece{data + at, n};
        // at moves on before the call, so the marker test holds for the last piece only.
        at += n;
        if (!AppendPacket(s, true, at == length, &piece, 1, area))
            return SV_ERR_PARAM;
    }
    return SV_OK;
}

int CRtpPacket::CutAac(Stream& s, const uint8_t* data, size_t length, Area& area)
{
    if (length >= kMaxAacFrame)
        return SV_ERR_MEMORY;
    // Access units: the raw blocks of the ADTS frames, or the payload itself.
    std::vector<Span> units;
    // ADTS headers are not sent: the AU headers built below carry the sizes. A sync word without a
    // readable frame is refused instead of being sent as raw AAC.
    if (StartsWithAdts(data, length)) {
        for (const SVAdtsFrame& f : ReadAdtsFrames(data, static_cast<uint32_t>(length)))
            units.push_back({data + f.RawOffset(), f.RawLength()});
        if (units.empty())
            return SV_ERR_PARAM;
    } else {
        units.push_back({data, length});
    }
    // AU-headers-length in bits, then per unit its 13-bit size and a 3-bit index (delta) of 0.
    std::vector<uint8_t> headers;
    // Each AU header takes 16 bits: two units give 32, sent as 0x00, 0x20.
    const size_t bits = 16 * units.size();
    headers.push_back(static_cast<uint8_t>(bits >> 8));
    headers.push_back(static_cast<uint8_t>(bits));
    size_t total = 0;
    for (const Span& u : units) {
        // The size fills the upper 13 bits: 300 is sent as 0x09, 0x60. kMaxAacFrame keeps sizes
        // far below the 13-bit limit of 8191.
        headers.push_back(static_cast<uint8_t>(u.length >> 5));
        headers.push_back(static_cast<uint8_t>((u.length & 0x1F) << 3));
        total += u.length;
    }
    const size_t room = PayloadRoom(s, true);
    // Units that fit share one packet, all AU headers first and then the raw blocks in the same
    // order.
    if (headers.size() + total <= room) {
        std::vector<Span> pieces;
        pieces.push_back({headers.data(), headers.size()});
        pieces.insert(pieces.end(), units.begin(), units.end());
        if (!AppendPacket(s, true, true, pieces.data(), pieces.size(), area))
            return SV_ERR_PARAM;
        return SV_OK;
    }
    // One unit larger than a packet goes in fragments, each with the AU
    // header of the whole unit; the marker ends the unit. Several units that
    // do not fit one packet together would need times of their own.
    if (units.size() != 1 || room <= headers.size())
        return SV_ERR_MEMORY;
    const Span& u = units.front();
    for (size_t at = 0; at < u.length;) {
        // The 4 header bytes are repeated in each fragment and come off the room: at 1386, a unit
        // of 1450 bytes goes as 1382 and 68.
        const size_t n = std::min(room - headers.size(), u.length - at);
        const Span pieces[] = {{headers.data(), headers.size()}, {u.data + at, n}};
        at += n;
        if (!AppendPacket(s, true, at == u.length, pieces, 2, area))
            return SV_ERR_PARAM;
    }
    return SV_OK;
}

int CRtpPacket::CutMpegAudio(Stream& s, const uint8_t* data, size_t length, Area& area)
{
    if (length >= kMaxMpegAudioFrame)
        return SV_ERR_MEMORY;
    // Each packet opens with MBZ (16 bits) and the fragment's offset in the frame.
    const size_t room = PayloadRoom(s, true);
    // The header takes 4 bytes; with no byte left for data, n would be 0 and the loop would not
    // end.
    if (room <= 4)
        return SV_ERR_PARAM;
    for (size_t at = 0; at < length;) {
        const size_t n = std::min(room - 4, length - at);
        // With a room of 1386, a frame of 1440 bytes goes as 1382 bytes at offset 0 and 58 at
        // offset 1382, sent as 0x05, 0x66.
        const uint8_t header[4] = {0, 0, static_cast<uint8_t>(at >> 8), static_cast<uint8_t>(at)};
        const Span pieces[] = {{header, 4}, {data + at, n}};
        at += n;
        if (!AppendPacket(s, true, at == length, pieces, 2, area))
            return SV_ERR_PARAM;
    }
    return SV_OK;
}

int CRtpPacket::PacketiseH264(const uint8_t* data, size_t length, Area& area)
{
    const size_t room = PayloadRoom(m_video, true);
    // A fragment needs 2 FU bytes and at least one of data, or the inner loop would stand still.
    if (room < 3)
        return SV_ERR_PARAM;
    std::vector<Span> nals = NalUnits(data, length);
    if (nals.empty())
        return SV_ERR_UNSUPPORTED;  // no NAL unit: nothing to send
    for (size_t k = 0; k < nals.size(); ++k) {
        // The marker goes on the last packet of the frame, so a receiver knows that the picture is
        // complete.
        const bool lastUnit = k + 1 == nals.size();
        const Span& nal = nals[k];
        if (nal.length <= room) {
            if (!AppendPacket(m_video, true, lastUnit, &nal, 1, area))
                return SV_ERR_PARAM;
            continue;
        }
        // FU-A: the indicator keeps F and NRI, the header names the type;
        // the NAL header byte itself is not sent.
        const uint8_t indicator = static_cast<uint8_t>((nal.data[0] & 0xE0) | kFuA);
        // The header byte 0x65 gives indicator 0x7C and type 5, so the FU header is 0x85 in the
        // first fragment, 0x05 in the middle and 0x45 in the last.
        const uint8_t type = nal.data[0] & 0x1F;
        // Starts behind the NAL header byte. The unit is longer than room, so at least two
        // fragments follow and the start and end bits do not meet in one.
        for (size_t at = 1; at < nal.length;) {
            const size_t n = std::min(room - 2, nal.length - at);
            const bool first = at == 1;
            at += n;
            const bool end = at == nal.length;
            const uint8_t fu[2] = {indicator,
                                   static_cast<uint8_t>((first ? kFuStart : 0) | (end ? kFuEnd : 0) | type)};
            const Span pieces[] = {{fu, 2}, {nal.data + at - n, n}};
            if (!AppendPacket(m_video, true, lastUnit && end, pieces, 2, area))
                return SV_ERR_PARAM;
        }
    }
    return SV_OK;
}

int CRtpPacket::PacketiseH265(const uint8_t* data, size_t length, Area& area)
{
    // Bare RTP packets unless custom data ask for the length field.
    const bool withLength = !m_video.custom.empty();
    const size_t room = PayloadRoom(m_video, withLength);
    // Three header bytes and at least one of data must fit into a fragment.
    if (room < 4)
        return SV_ERR_PARAM;
    std::vector<Span> nals = NalUnits(data, length);
    if (nals.empty())
        return SV_ERR_UNSUPPORTED;
    for (size_t k = 0; k < nals.size(); ++k) {
        const bool lastUnit = k + 1 == nals.size();
        const Span& nal = nals[k];
        // Past this test the unit is longer than room, so both bytes of its NAL header exist.
        if (nal.length <= room || nal.length < 2) {
            if (!AppendPacket(m_video, withLength, lastUnit, &nal, 1, area))
                return SV_ERR_PARAM;
            continue;
        }
        // FU: payload header = the NAL header with type 49; FU header with
        // start and end bits and the 6-bit type; the NAL header is not sent.
        const uint8_t payloadHeader[2] = {static_cast<uint8_t>((nal.data[0] & 0x81) | (kHevcFu << 1)), nal.data[1]};
        // The NAL header 0x26, 0x01 has type 19: the payload header becomes 0x62, 0x01 and the
        // first FU header 0x93.
        const uint8_t type = (nal.data[0] >> 1) & 0x3F;
        for (size_t at = 2; at < nal.length;) {
            const size_t n = std::min(room - 3, nal.length - at);
            const bool first = at == 2;
            at += n;
            const bool end = at == nal.length;
            const uint8_t fu[3] = {payloadHeader[0], payloadHeader[1],
                                   static_cast<uint8_t>((first ? kFuStart : 0) | (end ? kFuEnd : 0) | type)};
            const Span pieces[] = {{fu, 3}, {nal.data + at - n, n}};
            if (!AppendPacket(m_video, withLength, lastUnit && end, pieces, 2, area))
                return SV_ERR_PARAM;
        }
    }
    return SV_OK;
}

// Sends the scan data without the JPEG's own segments, which a receiver rebuilds from the RTP/JPEG
// headers. Each packet has the main header with the offset of its data, and the first one also
// carries the tables.
int CRtpPacket::PacketiseJpeg(const SVFrameInfo& frame, Area& area)
{
    const uint8_t* data = frame.frame_pointer;
    const size_t length = frame.frame_size;
    if (!m_jpeg.parse(data, length)) {
        SV_LOG_WARN("parse JPEG frame failed.\n");
        return SV_ERR_PARAM;
    }
    uint8_t width8 = m_jpeg.Width8();
    uint8_t height8 = m_jpeg.Height8();
    if (!m_jpeg.HasSize()) {
        width8 = static_cast<uint8_t>(frame.width / 8);
        height8 = static_cast<uint8_t>(frame.height / 8);
        SV_LOG(Baskel::LOG_DEBUG, "Didnot get WIDTH and HEIGHT in JPEG frame, get it from SVFrameInfo.\n");
    }
    // 4:2:0 with a restart interval gives 1 + 64 = 65.
    const uint8_t type = static_cast<uint8_t>(m_jpeg.Type() + (m_jpeg.HasRestart() ? kJpegRestartType : 0));
    const uint8_t q = m_jpeg.HasTables() ? kJpegInBandTables : 0;
    const uint8_t* scan = data + m_jpeg.ScanOffset();
    // parse has checked the SOS length against the data, so this cannot wrap; it may be 0.
    const size_t scanLength = length - m_jpeg.ScanOffset();

    const bool withLength = !m_video.custom.empty();
    const size_t room = PayloadRoom(m_video, withLength);
    // Holds all headers with four 16-bit tables: 8 + 4 + 4 + 512 = 528 bytes.
    uint8_t headers[CRTPPacketJPEG::kMainHeaderLength + CRTPPacketJPEG::kRestartHeaderLength +
                    CRTPPacketJPEG::kQTableHeaderLength + CRTPPacketJPEG::kMaxTables * 128];
    size_t at = 0;
    bool first = true;
    // The test stands at the end so that a frame without scan bytes still sends one packet with
    // its headers.
    do {
        size_t used = 0;
        int n = m_jpeg.packet_JPEG_MAIN_HEADER(headers, std::min(room, sizeof headers), static_cast<uint32_t>(at), type,
                                               q, width8, height8);
        if (n < 0)
            return SV_ERR_PARAM;
        used += static_cast<size_t>(n);
        if (m_jpeg.HasRestart()) {
            n = m_jpeg.packet_JPEG_RESTART_HEADER(headers + used, room - used);
            if (n < 0)
                return SV_ERR_PARAM;
            used += static_cast<size_t>(n);
        }
        // Tables go once per frame. With a room of 1388, two 8-bit tables and no restart header,
        // the first packet has 8 + 132 header bytes and 1248 of scan data, later ones up to 1380.
        if (first && m_jpeg.HasTables()) {
            n = m_jpeg.packet_JPEG_QTableHeader(headers + used, std::min(room, sizeof headers) - used);
            if (n < 0)
                return SV_ERR_PARAM;
            used += static_cast<size_t>(n);
        }
        // Headers that fill the packet would leave take at 0 and the loop would not advance.
        if (used >= room && scanLength > 0) {
            SV_LOG_WARN("buf is not enough to hold the JPEG scan data. actual:%d, need:%d.\n", static_cast<int>(room),
                        static_cast<int>(used + 1));
            return SV_ERR_PARAM;
        }
        const size_t take = std::min(room - used, scanLength - at);
        const Span pieces[] = {{headers, used}, {scan + at, take}};
        at += take;
        if (!AppendPacket(m_video, withLength, at == scanLength, pieces, 2, area)) {
            SV_LOG_WARN("Buffer size is not enough to hold the JPEG frame.\n");
            return SV_ERR_PARAM;
        }
        first = false;
    } while (at < scanLength);
    return SV_OK;
}

}  // namespace Sorvane
}  // namespace Tavemo
