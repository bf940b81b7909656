#include "asfpacket/CAsfPacket.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <new>

#include "SVAdts.h"
#include "SVByteSink.h"
#include "SVFormatTag.h"
#include "SVLog.h"
#include "SVTime.h"
#include "packaging/AudioTool.h"
#include "codec/Mpeg4Vol.h"
#include "WriterCodecs.h"
#include "packaging/FrameTimeFollower.h"
#include "packaging/VideoFrameRate.h"

namespace Tavemo {
namespace Sorvane {

namespace {

constexpr uint32_t kPayloadPerPacket = 2048;
// Packets of several payloads: the bytes after the packet's own header and
// the payload flags, what each payload's header takes, and at most 63
// payloads.
constexpr uint32_t kSharedRoom = CAsfHeader::kPacketLength - 14;
constexpr uint32_t kSharedPayloadHeader = 17;
constexpr size_t kMaxSharedPayloads = 63;
constexpr uint8_t kKeyFrameBit = 0x80;
constexpr uint8_t kVideoStreamNumber = 1;
constexpr uint8_t kAudioStream = 0x82;  // stream 2; every audio payload is a key unit
constexpr uint32_t kDefaultFrameDuration = 40;
constexpr uint64_t kSeconds1601To1970 = 11644473600ull;
constexpr uint64_t kHundredNsPerSecond = 10000000ull;
constexpr uint32_t kIndexIntervalMs = 1000;
// How long a stream start waits for its first audio frame before it goes out
// without an audio stream, in video time and in bytes held.
constexpr uint32_t kAudioWaitMs = 2000;
constexpr size_t kAudioWaitBytes = 16u << 20;

constexpr auto kCodecTable = MakeWriterCodecs({
    VideoCodec(Media::Video::kH264), VideoCodec(Media::Video::kH264Alt2, kCodecTaken),
    VideoCodec(Media::Video::kMpeg4), VideoCodec(Media::Video::kMjpeg), VideoCodec(Media::Video::kH265),
    AudioCodec(Media::Audio::kG711A), AudioCodec(Media::Audio::kG711U), AudioCodec(Media::Audio::kAac),
    AudioCodec(Media::Audio::kPcm16), AudioCodec(Media::Audio::kG711UAlt10),
});
constexpr WriterCodecs kCodecs = kCodecTable.View();

bool IsKeyFrame(int32_t subType) { return Media::IsKeyPictureOrMvqKey(subType); }

uint16_t Clamp16(int32_t v) { return static_cast<uint16_t>(std::min<int32_t>(std::max<int32_t>(v, 0), 0xFFFF)); }

uint32_t PacketsFor(uint32_t length) { return (length + kPayloadPerPacket - 1) / kPayloadPerPacket; }

// A data packet's header up to its payloads.
void PacketHead(CSVByteSink& s, bool multiple, uint32_t padding, uint32_t sendTime)
{
    s.U8(0x82);  // error correction present, 2 bytes of data
    s.LE16(0);
    s.U8(multiple ? 0x91 : 0x90);  // one or several payloads, padding length as WORD
    s.U8(0x5D);  // replicated length BYTE, offset DWORD, object number BYTE, stream number BYTE
    s.LE16(static_cast<uint16_t>(padding));
    s.LE32(sendTime);
    s.LE16(0);  // duration
}

}  // namespace

CPackage* CreateAsfPacket(const SVPackageSetup& setup) { return new (std::nothrow) CAsfPacket(setup); }

CAsfPacket::CAsfPacket(const SVPackageSetup& setup)
    : CFramePackage(setup), m_streamMode(setup.kind == SV_PACKAGE_ASF_STREAM)
{
}

CAsfPacket::~CAsfPacket() = default;

int CAsfPacket::Reset()
{
    m_buffer.clear();
    m_position = 0;
    m_headerBuilt = false;
    m_holding = false;
    m_header = CAsfHeader();
    m_index.Clear();
    m_announcedAudio = AsfAudioStream();
    m_announcedNoAudio = false;
    m_frameDuration = kDefaultFrameDuration;
    m_videoCounter = 1;
    m_videoTime = 0;
    m_videoStarted = false;
    m_firstVideoTimestamp = 0;
    m_keyPacketNumber = 0;
    m_keyPacketCount = 0;
    m_audioCounter = 1;
    m_audioTime = 0;
    m_audioStarted = false;
    m_audioChannel = 0;
    m_audioStep = 0;
    m_audioCarry = 0;
    m_audioFollower = FrameTimeFollower();
    m_priming = SVAacPriming();
    return SV_OK;
}

bool CAsfPacket::IsSupported(const SVFrameInfo* frame)
{
    return kCodecs.Takes(frame);
}

int CAsfPacket::GetPacketCapacityC(int32_t type, const SVCapacityEntry** list, int32_t* count)
{
    return kCodecs.Capacity(false, type, list, count);
}

int CAsfPacket::GetPacketCapacityCPP(int32_t type, const SVCapacityEntry** list, int32_t* count)
{
    return kCodecs.Capacity(true, type, list, count);
}

int CAsfPacket::CreateHeader(const SVHeaderInfo* header, void*)
{
    m_announcedAudio = AsfAudioStream();
    m_announcedNoAudio = header && !header->audio_present;
    if (!header || !header->audio_present)
        return SV_OK;
    const uint16_t tag = FormatTagOf(header->audio_encodetype);
    if (tag == 0 || header->audio_samplespersec <= 0 || header->audio_channels <= 0)
        return SV_OK;  // not enough to describe it: the first audio frame will
    AsfAudioStream& a = m_announcedAudio;
    a.encodetype = header->audio_encodetype;
    a.formatTag = tag;
    a.channels = Clamp16(header->audio_channels);
    a.bitsPerSample = Clamp16(header->audio_bitspersample);
    a.samplesPerSecond = static_cast<uint32_t>(header->audio_samplespersec);
    if (a.encodetype == Media::Audio::kAac &&
        MakeAacDecoderConfig(a.samplesPerSecond, a.codecData, static_cast<uint8_t>(a.channels)) != 2)
        return SV_OK;  // a rate AAC cannot name
    a.declared = true;
    return SV_OK;
}

bool CAsfPacket::PrepareBuffer(uint64_t more)
{
    if (!m_holding)
        m_buffer.clear();
    try {
        m_buffer.reserve(static_cast<size_t>(m_buffer.size() + more));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

void CAsfPacket::AppendPackets(uint8_t streamByte, uint32_t objectNumber, const uint8_t* payload, uint32_t length,
                               uint32_t presentationTime, uint32_t sendTime)
{
    CSVByteSink s(m_buffer);
    for (uint32_t offset = 0; offset < length; offset += kPayloadPerPacket) {
        const uint32_t n = std::min(kPayloadPerPacket, length - offset);
        const uint32_t padding = kPayloadPerPacket - n;
        PacketHead(s, false, padding, sendTime);
        s.U8(streamByte);
        s.U8(objectNumber & 0xFF);
        s.LE32(offset);
        s.U8(8);  // replicated data: object size and presentation time
        s.LE32(length);
        s.LE32(presentationTime);
        s.Bytes(payload + offset, n);
        s.Zeros(padding);
    }
}

void CAsfPacket::Flush()
{
    if (m_holding) {
        if (m_videoTime < kAudioWaitMs && m_buffer.size() < kAudioWaitBytes)
            return;
        SV_LOG_INFO("No audio frame at the start of the stream, the header declares video only.\n");
        ReleaseHeldStart();
        return;
    }
    if (m_buffer.empty())
        return;
    EmitBlock(m_buffer.data(), static_cast<uint32_t>(m_buffer.size()), SV_OFFSET_BEGIN,
              static_cast<int64_t>(m_position), nullptr, false);
    m_position += m_buffer.size();
    m_buffer.clear();
}

void CAsfPacket::ReleaseHeldStart()
{
    // A held start always begins at position 0 with room for the header.
    m_holding = false;
    m_header.Write(m_buffer.data());
    Flush();
}

bool CAsfPacket::DeclareAudio(const SVFrameInfo& frame)
{
    AsfAudioStream a;
    a.declared = true;
    a.encodetype = frame.encodetype;
    a.formatTag = FormatTagOf(frame.encodetype);
    a.channels = Clamp16(frame.channels);
    a.bitsPerSample = Clamp16(frame.bitspersample);
    a.samplesPerSecond = static_cast<uint32_t>(std::max(frame.samplespersec, 0));
    if (frame.encodetype == Media::Audio::kAac) {
        std::vector<SVAdtsFrame> adts = ReadAdtsFrames(frame.frame_pointer, frame.frame_size);
        if (adts.empty())
            return false;
        MakeAudioSpecificConfig(adts.front(), a.codecData);
    }
    m_header.audio = a;
    return true;
}

int CAsfPacket::InputData(const SVFrameInfo* frame)
{
    int check = CheckFrame(frame, false);
    if (check != SV_OK)
        return check;
    return frame->frame_type == SV_FRAME_VIDEO ? InputVideo(*frame) : InputAudio(*frame);
}

int CAsfPacket::InputVideo(const SVFrameInfo& frame)
{
    const bool key = IsKeyFrame(frame.frame_sub_type);
    if (!m_headerBuilt && !key)
        return SV_OK;  // the file starts with a key frame

    const uint8_t* payload = frame.frame_pointer;
    uint32_t length = frame.frame_size;
    std::vector<uint8_t> codecData;
    if (key && frame.encodetype == Media::Video::kMpeg4) {
        // The MPEG-4 headers before the first VOP become the stream's codec
        // data and leave the payload; headers too long for the fixed-size
        // header stay in the frame, where decoders find them as well.
        uint32_t start = 0, n = 0;
        if (Codec::FindMpeg4DecoderConfig(length, payload, &start, &n) >= 0 && n > 0) {
            if (n <= CAsfHeader::kMaxVideoCodecData) {
                codecData.assign(payload + start, payload + start + n);
                payload += start + n;
                length -= start + n;
            } else {
                SV_LOG_WARN("MPEG-4 headers of %u bytes stay in the frame.\n", n);
            }
        }
    }
    const bool buildsHeader = !m_headerBuilt;
    const uint32_t packets = PacketsFor(length);
    if (buildsHeader)
        m_holding = false;
    if (!PrepareBuffer(uint64_t(packets) * CAsfHeader::kPacketLength + (buildsHeader ? CAsfHeader::kLength : 0))) {
        SV_LOG_ERROR("No memory for %u packets, frame dropped.\n", packets);
        return SV_ERR_MEMORY;
    }

    if (key) {
        AsfVideoStream& v = m_header.video;
        v.encodetype = frame.encodetype;
        v.width = frame.width;
        v.height = frame.height;
        v.frameRate = VideoFrameRate(frame);
        m_frameDuration = v.frameRate.Known() ? 1000.0 * v.frameRate.den / v.frameRate.num : kDefaultFrameDuration;
        if (!codecData.empty())
            v.codecData = codecData;  // a key frame without headers keeps the earlier ones
    }
    if (buildsHeader) {
        m_headerBuilt = true;
        m_header.streamMode = m_streamMode;
        m_header.creationTime = (static_cast<uint64_t>(CurrentTime1970()) + kSeconds1601To1970) * kHundredNsPerSecond;
        if (m_streamMode && m_announcedAudio.declared)
            m_header.audio = m_announcedAudio;
        // A stream header is written once: without announced audio it waits
        // for the first audio frame to describe it.
        m_holding = m_streamMode && !m_header.audio.declared && !m_announcedNoAudio;
        m_buffer.resize(CAsfHeader::kLength);
        if (!m_holding)
            m_header.Write(m_buffer.data());
    }

    m_videoTime = NextVideoTime(frame);
    const uint32_t packetNumber = static_cast<uint32_t>(m_header.packets);
    if (key) {
        m_keyPacketNumber = packetNumber;
        m_keyPacketCount = packets;
    }
    const uint8_t streamByte = kVideoStreamNumber | (key ? kKeyFrameBit : 0);
    AppendPackets(streamByte, m_videoCounter, payload, length, m_videoTime, std::min(m_audioTime, m_videoTime));
    if (m_videoTime > uint64_t(m_index.Count()) * kIndexIntervalMs)
        m_index.Add(m_keyPacketNumber, static_cast<uint16_t>(std::min<uint32_t>(m_keyPacketCount, 0xFFFF)));
    m_header.packets += packets;
    NoteEnd(m_videoTime, m_frameDuration);
    ++m_videoCounter;
    Flush();
    return SV_OK;
}

uint32_t CAsfPacket::NextVideoTime(const SVFrameInfo& frame)
{
    // Pictures go in decoding order, each at its time on the source's clock
    // (whole frame durations in milliseconds would drift: 33 ms for 30 frames
    // a second is 1 % short); a gap where a recorder dropped pictures stays,
    // as the audio goes on through it. A picture whose time does not move on
    // gets one frame after the one before; so does one whose time jumps back
    // more than ten frames or on more than ten seconds (a new clock), and the
    // clock goes on from there.
    const int64_t decoding = int64_t(frame.timestamp) - frame.composition_offset;
    if (!m_videoStarted) {
        m_videoStarted = true;
        m_videoCarry = 0;
        if (frame.stamps_from_start) {
            // Stamps counted from the start of the presentation start the
            // video where its first picture is decoded.
            m_firstVideoTimestamp = 0;
            m_videoClockBase = std::min<int64_t>(decoding, 0);
            return static_cast<uint32_t>(std::max<int64_t>(decoding, 0));
        }
        // Other stamps start it at 0.
        m_firstVideoTimestamp = frame.timestamp;
        m_videoClockBase = decoding;
        return 0;
    }
    const int64_t last = m_videoTime;
    const int64_t own = decoding - m_videoClockBase;
    const double jump = 10 * m_frameDuration;
    const double gap = std::max(jump, double(FrameTimeFollower::kNewClockMs));
    if (frame.timestamp != 0 && own > last && double(own - last) <= gap && own <= int64_t(UINT32_MAX)) {
        m_videoCarry = 0;
        return static_cast<uint32_t>(own);
    }
    const double next = double(last) + m_frameDuration + m_videoCarry;
    const uint32_t time = static_cast<uint32_t>(std::min(next, double(UINT32_MAX)));
    m_videoCarry = next - time;
    if (frame.timestamp != 0 && (double(own - last) > gap || double(last - own) > jump))
        m_videoClockBase = decoding - time;
    return time;
}

int CAsfPacket::InputAudio(const SVFrameInfo& whole)
{
    if (!m_headerBuilt || FormatTagOf(whole.encodetype) == 0)
        return SV_OK;
    std::vector<SVAdtsFrame> adts;
    if (whole.encodetype == Media::Audio::kAac) {
        adts = ReadAdtsFrames(whole.frame_pointer, whole.frame_size);
        if (adts.empty()) {
            SV_LOG_WARN("AAC frame of %u bytes without a whole ADTS frame, dropped.\n", whole.frame_size);
            return SV_ERR_PARAM;
        }
    }
    if (!m_header.audio.declared) {
        if (m_streamMode && !m_holding)
            return SV_OK;  // the stream header went out without an audio stream
        DeclareAudio(whole);
        if (m_holding)
            ReleaseHeldStart();
    }
    // Presentation times cannot lie before the presentation's start (no
    // preroll): the AAC frames that only prime the decoder (an encoder's
    // delay) are left out, so that the audio is not one frame late.
    if (adts.empty())
        return AppendAudioObject(whole, GetAudioFrameDuration(&whole));
    m_priming.Start(whole.priming_samples);
    // Each ADTS frame is a media object of its own, 1024 samples after the
    // one before, holding its raw data block: ASF carries AAC so (format tag
    // 0x00FF, the configuration in the stream header), and players take one
    // frame an object. (A payload of several frames as one object kept only
    // its first time and became one sample wherever it was copied.) The
    // objects of a payload share packets, as many whole ones as fit each.
    std::vector<AudioObject> objects;
    for (size_t k = m_priming.LeaveOut(adts.size()); k < adts.size(); ++k) {
        const uint32_t rate = AdtsSampleRate(adts[k].samplingIndex);
        AudioObject o{whole.frame_pointer + adts[k].RawOffset(), adts[k].RawLength(), 0};
        // The frame's time is its first ADTS frame's.
        const int64_t own = k == 0 ? int64_t(whole.timestamp) : -1;
        if (NextAudioTime(whole, rate > 0 ? 1024 * 1000.0 / rate : 0.0, own, &o.time))
            objects.push_back(o);
    }
    if (objects.empty())
        return SV_OK;
    for (const AudioObject& o : objects) {
        ++m_header.audio.aacFrames;
        m_header.audio.aacBytes += o.length;
    }
    // Packets: runs of whole objects, or one object too large for a shared
    // packet in packets of its own.
    std::vector<std::pair<size_t, size_t>> runs;
    uint64_t packets = 0;
    for (size_t k = 0; k < objects.size();) {
        if (kSharedPayloadHeader + objects[k].length > kSharedRoom) {
            packets += PacketsFor(objects[k].length);
            runs.emplace_back(k, k + 1);
            ++k;
            continue;
        }
        size_t end = k;
        uint32_t used = 0;
        while (end < objects.size() && end - k < kMaxSharedPayloads &&
               used + kSharedPayloadHeader + objects[end].length <= kSharedRoom) {
            used += kSharedPayloadHeader + objects[end].length;
            ++end;
        }
        ++packets;
        runs.emplace_back(k, end);
        k = end;
    }
    if (!PrepareBuffer(packets * CAsfHeader::kPacketLength)) {
        SV_LOG_ERROR("No memory for %llu packets, frame dropped.\n", static_cast<unsigned long long>(packets));
        return SV_ERR_MEMORY;
    }
    for (const auto& run : runs) {
        const AudioObject& first = objects[run.first];
        const uint32_t sendTime = std::min(first.time, m_videoTime);
        if (kSharedPayloadHeader + first.length > kSharedRoom)
            AppendPackets(kAudioStream, m_audioCounter++, first.data, first.length, first.time, sendTime);
        else
            AppendSharedPacket(objects, run.first, run.second, sendTime);
    }
    m_header.packets += packets;
    Flush();
    return SV_OK;
}

void CAsfPacket::NoteEnd(uint32_t time, double durationMs)
{
    // Players end the presentation at the play duration (less the preroll,
    // which is 0): it covers the last frame of either stream to its end.
    const double end = (double(time) + std::max(durationMs, 0.0)) * 10000;
    m_header.playDuration = std::max(m_header.playDuration, static_cast<uint64_t>(std::llround(end)));
}

bool CAsfPacket::NextAudioTime(const SVFrameInfo& frame, double duration, int64_t ownMs, uint32_t* time)
{
    if (!m_audioStarted) {
        m_audioStarted = true;
        m_audioTime = frame.timestamp > m_firstVideoTimestamp ? frame.timestamp - m_firstVideoTimestamp : 0;
        m_audioChannel = frame.macurchannel;
    } else {
        // Every frame received advances the time, also one of another channel.
        m_audioTime += m_audioStep;
        if (frame.macurchannel != m_audioChannel)
            return false;
    }
    // Counted by the durations while the frames' own times agree; after a
    // gap (sound lost or paused with the pictures) the time follows them, as
    // the pictures' does.
    const int64_t followed = int64_t(m_audioTime) + m_audioFollower.Shift(m_audioTime, ownMs, duration);
    m_audioTime = static_cast<uint32_t>(std::min<int64_t>(std::max<int64_t>(followed, 0), UINT32_MAX));
    *time = m_audioTime;
    NoteEnd(m_audioTime, duration);
    const double d = duration + m_audioCarry;
    m_audioStep = static_cast<uint32_t>(d);
    m_audioCarry = d - m_audioStep;
    return true;
}

void CAsfPacket::AppendSharedPacket(const std::vector<AudioObject>& objects, size_t from, size_t to, uint32_t sendTime)
{
    uint32_t used = 0;
    for (size_t k = from; k < to; ++k)
        used += kSharedPayloadHeader + objects[k].length;
    const uint32_t padding = kSharedRoom - used;
    CSVByteSink s(m_buffer);
    PacketHead(s, true, padding, sendTime);
    s.U8(static_cast<uint8_t>(0x80 | (to - from)));  // payload lengths as WORD
    for (size_t k = from; k < to; ++k) {
        const AudioObject& o = objects[k];
        s.U8(kAudioStream);
        s.U8(m_audioCounter++ & 0xFF);
        s.LE32(0);  // offset into the object
        s.U8(8);    // replicated data: object size and presentation time
        s.LE32(o.length);
        s.LE32(o.time);
        s.LE16(static_cast<uint16_t>(o.length));
        s.Bytes(o.data, o.length);
    }
    s.Zeros(padding);
}

int CAsfPacket::AppendAudioObject(const SVFrameInfo& frame, double duration)
{
    const uint32_t packets = PacketsFor(frame.frame_size);
    if (!PrepareBuffer(uint64_t(packets) * CAsfHeader::kPacketLength)) {
        SV_LOG_ERROR("No memory for %u packets, frame dropped.\n", packets);
        return SV_ERR_MEMORY;
    }
    uint32_t time = 0;
    if (!NextAudioTime(frame, duration, frame.timestamp, &time))
        return SV_OK;
    AppendPackets(kAudioStream, m_audioCounter, frame.frame_pointer, frame.frame_size, time,
                  std::min(time, m_videoTime));
    m_header.packets += packets;
    ++m_audioCounter;
    Flush();
    return SV_OK;
}

int CAsfPacket::CreateTailer(void*, void*)
{
    if (!m_headerBuilt)
        return SV_OK;
    if (m_holding)
        ReleaseHeldStart();
    if (m_streamMode)
        return SV_OK;
    if (!PrepareBuffer(0))
        return SV_ERR_MEMORY;
    try {
        m_index.Write(m_buffer);
    } catch (const std::exception&) {
        return SV_ERR_MEMORY;
    }
    Flush();
    m_header.fileSize = m_position;
    uint8_t header[CAsfHeader::kLength];
    m_header.Write(header);
    EmitBlock(header, CAsfHeader::kLength, SV_OFFSET_BEGIN, 0, nullptr, false);
    return SV_OK;
}

}  // namespace Sorvane
}  // namespace Tavemo
