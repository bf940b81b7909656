#include "flvpacket/CFlvPacket.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "WriterCodecs.h"
#include "SVAdts.h"
#include "codec/AdtsHeader.h"
#include "SVByteOrder.h"
#include "SVLog.h"
#include "flvpacket/FlvTag.h"
#include "packaging/AudioTool.h"
#include "packaging/AvcConvert.h"
#include "packaging/VideoFrameRate.h"

namespace Tavemo {
namespace Sorvane {

namespace {

// The work buffer a block is assembled in; it grows for larger blocks (a
// 4K key picture can exceed it).
constexpr uint32_t kInitialBufferSize = 0x200000;
constexpr uint32_t kMaxBufferSize = 0x7FFFFFFF;
constexpr uint32_t kFileHeaderLength = 13;  // FLV header and PreviousTagSize0
constexpr uint32_t kParameterSetLimit = 256;
constexpr uint32_t kAacSamplesPerFrame = 1024;
constexpr uint8_t kAvcCodecId = Media::FlvCodecIdOf(Media::kFrameVideo, Media::Video::kH264);
constexpr uint8_t kAvcKeyFrame = 0x10 | kAvcCodecId;    // frame type 1
constexpr uint8_t kAvcInterFrame = 0x20 | kAvcCodecId;  // frame type 2
constexpr uint8_t kAvcSequenceHeader = 0;
constexpr uint8_t kAvcNalu = 1;
constexpr uint8_t kAvcEndOfSequence = 2;
constexpr uint32_t kAvcVideoDataHeader = 5;  // frame/codec byte, AVCPacketType, CompositionTime
constexpr uint8_t kAacSequenceHeader = 0;
constexpr uint8_t kAacRaw = 1;
constexpr uint32_t kAacSequenceHeaderDataSize = 4;  // sound byte, AACPacketType, AudioSpecificConfig
// The most sound held for a picture that does not come.
constexpr uint32_t kMaxHeldSoundMs = 1000;

bool IsKeyPicture(int32_t subType) { return Media::IsKeyPicture(subType); }

// How one audio codec goes into FLV. Its SoundFormat (the high nibble of
// the AUDIODATA byte) and the "audiocodecid" of the metadata are the codec
// table's FLV codec id.
enum class FlvAudioKind { Pcm, G711, Aac, Mp3 };
struct FlvAudioCodec {
    int32_t encodetype;
    FlvAudioKind kind;
    uint8_t soundBits;  // the low nibble before rate, size and channel bits (PCM, MP3) or the 8-bit variant (AAC)
};

constexpr FlvAudioCodec kAudioCodecs[] = {
    {Media::Audio::kPcm8, FlvAudioKind::Pcm, 0},
    {Media::Audio::kPcm16, FlvAudioKind::Pcm, 0},
    {Media::Audio::kG711A, FlvAudioKind::G711, 0},
    {Media::Audio::kG711U, FlvAudioKind::G711, 0},
    {Media::Audio::kAac, FlvAudioKind::Aac, 0x0F},  // 44 kHz, 16-bit, stereo: what AAC always declares
    // MPEG audio of layer III only: FLV names no other layer.
    {Media::Audio::kMpegAudio, FlvAudioKind::Mp3, 0},
};

const FlvAudioCodec* FindAudioCodec(int32_t encodetype)
{
    for (const FlvAudioCodec& row : kAudioCodecs)
        if (row.encodetype == encodetype)
            return &row;
    return nullptr;
}

// SoundRate of MP3: players read the rate from the frames' headers; 48000 Hz
// goes with the 44 kHz flag.
uint8_t Mp3SoundRate(int32_t samplesPerSecond)
{
    return samplesPerSecond >= 44100 ? 3 : samplesPerSecond >= 22050 ? 2 : samplesPerSecond >= 11025 ? 1 : 0;
}

// The PCM rates FLV names (SoundRate 0 to 3); others are refused.
struct PcmRate {
    int32_t samplesPerSecond;
    uint8_t soundRate;
};
constexpr PcmRate kPcmRates[] = {{5500, 0}, {11000, 1}, {22000, 2}, {44000, 3}};

const PcmRate* FindPcmRate(int32_t samplesPerSecond)
{
    for (const PcmRate& row : kPcmRates)
        if (row.samplesPerSecond == samplesPerSecond)
            return &row;
    return nullptr;
}

// PCM is listed at 11 kHz, 8 bits, one channel.
constexpr auto kCodecTable = MakeWriterCodecs({
    VideoCodec(Media::Video::kH264), VideoCodec(Media::Video::kH264Alt2, kCodecTaken),
    VideoCodec(Media::Video::kH264Alt8, kCodecTaken),
    AudioCodec(Media::Audio::kAac),
    WriterCodec{SV_FRAME_AUDIO, Media::Audio::kPcm8, kCodecTakenAndListed, 0, 11000, 8, 1},
    WriterCodec{SV_FRAME_AUDIO, Media::Audio::kPcm16, kCodecTakenAndListed, 0, 11000, 8, 1},
    AudioCodec(Media::Audio::kG711A, kCodecTaken), AudioCodec(Media::Audio::kG711U, kCodecTaken),
    AudioCodec(Media::Audio::kMpegAudio, kCodecTaken),
});
constexpr WriterCodecs kCodecs = kCodecTable.View();

std::vector<uint8_t> ExtractParameterSet(uint32_t (*extract)(const uint8_t*, uint32_t, uint8_t*, uint32_t),
                                         const SVFrameInfo& frame)
{
    uint8_t nal[kParameterSetLimit];
    uint32_t n = extract(frame.frame_pointer, frame.frame_size, nal, sizeof nal);
    if (n == 0 || n == kToolError)
        return {};
    return std::vector<uint8_t>(nal, nal + n);
}

}  // namespace

CPackage* CreateFlvPacket(const SVPackageSetup& setup) { return new (std::nothrow) CFlvPacket(setup); }

CFlvPacket::CFlvPacket(const SVPackageSetup& setup)
    : CFramePackage(setup), m_streamMode(setup.kind == SV_PACKAGE_FLV_STREAM)
{
    // Without the memory now, the first block tries again.
    m_buffer = AllocBuffer(kInitialBufferSize);
    m_capacity = m_buffer ? kInitialBufferSize : 0;
}

CFlvPacket::~CFlvPacket() { FreeBuffer(m_buffer); }

int CFlvPacket::Reset()
{
    m_written = 0;
    m_hasVideo = false;
    m_hasAudio = false;
    m_frameRate = Codec::FrameRate();
    m_videoCount = 0;
    m_rateFromCount = 0;
    m_rateFromMs = 0;
    m_audioEndMs = 0;
    m_videoStart = 0;
    m_videoShift = 0;
    m_videoFollower = FrameTimeFollower(1.0, FrameTimeFollower::Follow::kEveryTime);
    m_audioShift = 0;
    m_audioFollower = FrameTimeFollower();
    m_audioStart = 0;
    m_audioStarted = false;
    m_audioTime = 0;
    m_pcmBytes = 0;
    m_audioChannelChosen = false;
    m_audioChannel = 0;
    m_audioCount = 0;
    m_lastAudioDuration = 0;
    m_durationCarry = 0;
    m_sps.clear();
    m_pps.clear();
    m_meta = CFlvMetaData();
    m_aacConfigWritten = false;
    m_held.clear();
    m_heldBytes = 0;
    return SV_OK;
}

int CFlvPacket::CreateHeader(const SVHeaderInfo* info, void*)
{
    if (!info || !info->audio_present || info->audio_encodetype != Media::Audio::kAac)
        return SV_OK;
    // AAC LC of the rate and channels declared: what the ADTS headers of the
    // frames will say; a frame that says otherwise gets its own sequence
    // header.
    const int index = Codec::AacSamplingIndex(static_cast<uint32_t>(std::max(info->audio_samplespersec, 0)));
    // Channel configurations 1 to 6 count their channels; 7 is 7.1.
    const int32_t channels = info->audio_channels;
    if (index < 0 || channels < 1 || channels > 8 || channels == 7)
        return SV_OK;
    SVAdtsFrame declared;
    declared.profile = 1;
    declared.samplingIndex = static_cast<uint8_t>(index);
    declared.channelConfig = static_cast<uint8_t>(channels == 8 ? 7 : channels);
    MakeAudioSpecificConfig(declared, m_declaredConfig);
    const FlvAudioCodec* codec = FindAudioCodec(Media::Audio::kAac);
    m_declaredSoundByte =
        static_cast<uint8_t>(Media::FlvCodecIdOf(Media::kFrameAudio, codec->encodetype) << 4 | codec->soundBits);
    if (info->audio_bitspersample == 8)
        m_declaredSoundByte &= static_cast<uint8_t>(~0x02);
    m_declaredRate = static_cast<uint32_t>(info->audio_samplespersec);
    m_aacDeclared = true;
    return SV_OK;
}

bool CFlvPacket::IsSupported(const SVFrameInfo* frame)
{
    if (!kCodecs.Takes(frame))
        return false;
    if (frame->frame_type == SV_FRAME_VIDEO)
        return true;
    const FlvAudioCodec* codec = FindAudioCodec(frame->encodetype);
    if (!codec)
        return false;
    if (codec->kind == FlvAudioKind::Mp3)
        return MpegAudioLayer3Version(frame->frame_pointer, frame->frame_size, nullptr);
    if (codec->kind != FlvAudioKind::Pcm)
        return true;
    return FindPcmRate(frame->samplespersec) && (frame->bitspersample == 8 || frame->bitspersample == 16) &&
           (frame->channels == 1 || frame->channels == 2);
}

int CFlvPacket::GetPacketCapacityC(int32_t type, const SVCapacityEntry** list, int32_t* count)
{
    return kCodecs.Capacity(false, type, list, count);
}

int CFlvPacket::GetPacketCapacityCPP(int32_t type, const SVCapacityEntry** list, int32_t* count)
{
    return kCodecs.Capacity(true, type, list, count);
}

bool CFlvPacket::ReserveBuffer(uint64_t size)
{
    if (size <= m_capacity && m_buffer)
        return true;
    if (size > kMaxBufferSize)
        return false;
    uint64_t wanted = std::max<uint64_t>({size, uint64_t(m_capacity) * 2, kInitialBufferSize});
    wanted = std::min<uint64_t>(wanted, kMaxBufferSize);
    uint8_t* fresh = AllocBuffer(static_cast<uint32_t>(wanted));
    if (!fresh && wanted > size) {
        wanted = size;
        fresh = AllocBuffer(static_cast<uint32_t>(wanted));
    }
    if (!fresh)
        return false;
    // Every block is assembled from the start, so nothing needs copying over.
    FreeBuffer(m_buffer);
    m_buffer = fresh;
    m_capacity = static_cast<uint32_t>(wanted);
    return true;
}

uint32_t CFlvPacket::FileHeaderFlags() const
{
    if (m_streamMode)
        return 5;
    return (m_hasAudio ? 4u : 0u) + (m_hasVideo ? 1u : 0u);
}

uint32_t CFlvPacket::WriteFileHeader(uint8_t* p) const
{
    uint8_t* start = p;
    p += WriteU8(p, 'F');
    p += WriteU8(p, 'L');
    p += WriteU8(p, 'V');
    p += WriteU8(p, 1);
    p += WriteU8(p, FileHeaderFlags());
    p += WriteBE32(p, 9);
    p += WriteBE32(p, 0);
    return static_cast<uint32_t>(p - start);
}

uint32_t CFlvPacket::SequenceHeaderDataSize() const
{
    return static_cast<uint32_t>(16 + m_sps.size() + m_pps.size());
}

uint32_t CFlvPacket::WriteSequenceHeader(uint8_t* p) const
{
    uint8_t* start = p;
    const uint32_t dataSize = SequenceHeaderDataSize();
    auto spsByte = [this](size_t i) -> uint32_t { return i < m_sps.size() ? m_sps[i] : 0; };
    // The decoder configuration describes the stream, not a picture: it is
    // stamped 0, as it comes before every frame of the file, also where the
    // pictures start later than the sound.
    p += WriteFlvTagHeader(p, kFlvTagVideo, dataSize, 0);
    p += WriteU8(p, kAvcKeyFrame);
    p += WriteU8(p, kAvcSequenceHeader);
    p += WriteBE24(p, 0);
    // AVCDecoderConfigurationRecord: profile, compatibility and level are the
    // three bytes after the SPS NAL header.
    p += WriteU8(p, m_sps.empty() ? 0 : 1);
    p += WriteU8(p, spsByte(1));
    p += WriteU8(p, spsByte(2));
    p += WriteU8(p, spsByte(3));
    p += WriteU8(p, 0xFF);  // 6 reserved bits, lengthSizeMinusOne 3
    p += WriteU8(p, 0xE0 | (m_sps.empty() ? 0 : 1));
    p += WriteBE16(p, static_cast<uint32_t>(m_sps.size()));
    if (!m_sps.empty())
        std::memcpy(p, m_sps.data(), m_sps.size());
    p += m_sps.size();
    p += WriteU8(p, m_pps.empty() ? 0 : 1);
    p += WriteBE16(p, static_cast<uint32_t>(m_pps.size()));
    if (!m_pps.empty())
        std::memcpy(p, m_pps.data(), m_pps.size());
    p += m_pps.size();
    p += WriteFlvPreviousTagSize(p, dataSize);
    return static_cast<uint32_t>(p - start);
}

uint32_t CFlvPacket::WriteAacSequenceHeader(uint8_t* p, uint8_t soundByte, const uint8_t config[2],
                                            uint32_t timestamp)
{
    constexpr uint32_t kDataSize = 4;
    uint8_t* start = p;
    p += WriteFlvTagHeader(p, kFlvTagAudio, kDataSize, timestamp);
    p += WriteU8(p, soundByte);
    p += WriteU8(p, kAacSequenceHeader);
    p += WriteU8(p, config[0]);
    p += WriteU8(p, config[1]);
    p += WriteFlvPreviousTagSize(p, kDataSize);
    m_aacConfigWritten = true;
    m_writtenConfig[0] = config[0];
    m_writtenConfig[1] = config[1];
    return static_cast<uint32_t>(p - start);
}

uint32_t CFlvPacket::Emit(uint32_t length, uint64_t offset)
{
    return EmitBlock(m_buffer, length, SV_OFFSET_BEGIN, static_cast<int64_t>(offset), nullptr, false);
}

uint8_t* CFlvPacket::BlockSpace(uint64_t size)
{
    if (uint8_t* area = OutputArea(size))
        return area;
    return ReserveBuffer(size) ? m_buffer : nullptr;
}

bool CFlvPacket::Hold(const uint8_t* tag, const uint8_t* end, uint32_t timestamp, bool picture)
{
    try {
        m_held.push_back(HeldTag{timestamp, picture, std::vector<uint8_t>(tag, end)});
    } catch (const std::bad_alloc&) {
        return false;  // it goes out now, out of its place
    }
    m_heldBytes += m_held.back().bytes.size();
    return true;
}

uint32_t CFlvPacket::PutHeld(uint8_t* p, HeldUpTo upTo, uint32_t timestamp)
{
    uint8_t* const start = p;
    while (!m_held.empty()) {
        const HeldTag& t = m_held.front();
        const bool goes = upTo == HeldUpTo::kAll ||
                          (upTo == HeldUpTo::kSound ? t.picture && t.timestamp <= timestamp
                                                    : t.picture || t.timestamp < timestamp);
        if (!goes)
            break;
        std::memcpy(p, t.bytes.data(), t.bytes.size());
        p += t.bytes.size();
        m_heldBytes -= t.bytes.size();
        m_held.pop_front();
    }
    return static_cast<uint32_t>(p - start);
}

bool CFlvPacket::HoldsSoundAt(uint32_t timestamp, uint8_t** p)
{
    // Sound held since the pictures stopped (or left a gap) goes out after a
    // second of it, with nothing to wait for.
    if (!m_held.empty() && !m_held.front().picture &&
        uint64_t(timestamp) >= uint64_t(m_held.front().timestamp) + kMaxHeldSoundMs)
        *p += PutHeld(*p, HeldUpTo::kAll, 0);
    if (!m_held.empty())
        return !m_held.back().picture;
    return timestamp >= VideoTimeOf(m_videoCount);
}

void CFlvPacket::Append(const uint8_t* block, uint32_t length)
{
    if (length == 0)
        return;  // every tag of the frame held back
    m_written += EmitBlock(block, length, SV_OFFSET_BEGIN, static_cast<int64_t>(m_written), nullptr, false);
    m_meta.filesize = static_cast<double>(m_written);
}

int64_t CFlvPacket::CountedVideoMs(uint64_t count) const
{
    const uint64_t since = count > m_rateFromCount ? count - m_rateFromCount : 0;
    return m_rateFromMs + int64_t(Codec::FrameTimeMs(since, m_frameRate));
}

uint32_t CFlvPacket::VideoTimeOf(uint64_t count) const
{
    const int64_t time = int64_t(m_videoStart) + m_videoShift + CountedVideoMs(count);
    return static_cast<uint32_t>(std::min<int64_t>(std::max<int64_t>(time, 0), UINT32_MAX));
}

void CFlvPacket::NoteAudioEnd(uint32_t timestamp, double durationMs)
{
    const double end = double(timestamp) + std::max(durationMs, 0.0);
    m_audioEndMs = std::max(m_audioEndMs, static_cast<uint32_t>(std::min(end, double(UINT32_MAX))));
    m_meta.duration = std::max(VideoTimeOf(m_videoCount), m_audioEndMs) / 1000.0;
}

uint32_t CFlvPacket::NextCountedAudioTime(double durationMs)
{
    m_audioTime += static_cast<uint32_t>(m_lastAudioDuration);
    double d = durationMs + m_durationCarry;
    m_lastAudioDuration = static_cast<int32_t>(d);
    m_durationCarry = d - m_lastAudioDuration;
    return m_audioTime;
}

uint32_t CFlvPacket::FollowedAudioTime(uint32_t counted, int64_t ownMs, double stepMs)
{
    // Audio is counted by its durations while the frames' own times agree;
    // after a gap (sound lost or paused with the pictures) the tags follow
    // those times, as the pictures' do.
    m_audioShift += m_audioFollower.Shift(int64_t(counted) + m_audioShift, ownMs, stepMs);
    const int64_t time = int64_t(counted) + m_audioShift;
    return static_cast<uint32_t>(std::min<int64_t>(std::max<int64_t>(time, 0), UINT32_MAX));
}

int CFlvPacket::InputData(const SVFrameInfo* frame)
{
    int check = CheckFrame(frame, false);
    if (check != SV_OK)
        return check;
    if (frame->frame_type == SV_FRAME_VIDEO)
        return InputVideo(*frame);
    return InputAudio(*frame);
}

int CFlvPacket::InputVideo(const SVFrameInfo& frame)
{
    const bool key = IsKeyPicture(frame.frame_sub_type);
    const bool first = !m_hasVideo;
    if (first && !key)
        return SV_OK;  // a stream starts with its first key picture

    // Sized for the whole access unit: every NAL unit is kept, however many
    // 3-byte start codes grow to 4-byte lengths.
    const uint64_t converted = AnnexBToMp4Size(frame.frame_pointer, frame.frame_size, &frame.start_codes);
    const uint64_t dataSize = kAvcVideoDataHeader + converted;
    if (dataSize > kFlvMaxDataSize) {
        SV_LOG_WARN("Video frame of %u bytes does not fit in one FLV tag, dropped.\n", frame.frame_size);
        return SV_ERR_PARAM;
    }
    uint64_t total = FlvTagFootprint(dataSize) + m_heldBytes;
    if (first) {
        m_sps = ExtractParameterSet(AvcExtractSps, frame);
        m_pps = ExtractParameterSet(AvcExtractPps, frame);
        total += kFileHeaderLength + CFlvMetaData::TagSize() + FlvTagFootprint(SequenceHeaderDataSize());
        if (m_aacDeclared)
            total += FlvTagFootprint(kAacSequenceHeaderDataSize);
    }
    uint8_t* const block = BlockSpace(total);
    if (!block) {
        SV_LOG_ERROR("No memory for a block of %llu bytes, frame dropped.\n", static_cast<unsigned long long>(total));
        return SV_ERR_MEMORY;
    }

    uint8_t* p = block;
    if (first) {
        m_hasVideo = true;
        m_frameRate = VideoFrameRate(frame);
        // Tags carry decoding times: the pictures start at the first one's.
        const uint32_t composition = static_cast<uint32_t>(std::max(frame.composition_offset, 0));
        if (frame.stamps_from_start)
            m_videoStart = frame.timestamp > composition ? frame.timestamp - composition : 0;
        m_meta.videocodecid = kAvcCodecId;
        m_meta.framerate = m_frameRate.Fps();
        m_meta.width = static_cast<uint32_t>(frame.width);
        m_meta.height = static_cast<uint32_t>(frame.height);
        if (m_aacDeclared) {
            m_meta.audiocodecid = m_declaredSoundByte >> 4;
            m_meta.audiosamplerate = m_declaredRate;
            m_meta.audiosamplesize = (m_declaredSoundByte & 0x02) ? 16 : 8;
            m_meta.stereo = (m_declaredConfig[1] >> 3 & 0x0F) == 2;
        }
        p += WriteFileHeader(p);
        p += m_meta.WriteTag(p);
        // The declared audio's configuration ahead of every frame: readers
        // that decide on the streams within the file's first megabytes find
        // it there, whatever the pictures before the first audio weigh.
        if (m_aacDeclared)
            p += WriteAacSequenceHeader(p, m_declaredSoundByte, m_declaredConfig, 0);
        p += WriteSequenceHeader(p);
    }
    const Codec::FrameRate stated = VideoFrameRate(frame);
    if (m_frameRate.Known() && stated.Known() && stated != m_frameRate) {
        // The recorder changed its rate: the pictures from here on are
        // counted at the new one, from the time this one is counted at.
        m_rateFromMs = CountedVideoMs(m_videoCount);
        m_rateFromCount = m_videoCount;
        m_frameRate = stated;
    }
    if (m_frameRate.Known()) {
        // Pictures are counted at the frame rate while their own decoding
        // times agree within a millisecond's rounding; else each tag takes
        // its picture's own time.
        const int64_t decoding = int64_t(frame.timestamp) - std::max(frame.composition_offset, 0);
        const int64_t counted = m_videoShift + CountedVideoMs(m_videoCount);
        m_videoShift += m_videoFollower.Shift(counted, decoding, 1000.0 * m_frameRate.den / m_frameRate.num);
    }
    const uint32_t timestamp = VideoTimeOf(m_videoCount);
    // The sound held for this picture that plays before it goes first.
    p += PutHeld(p, HeldUpTo::kPicture, timestamp);
    uint8_t* const tag = p;
    p += WriteFlvTagHeader(p, kFlvTagVideo, static_cast<uint32_t>(dataSize), timestamp);
    p += WriteU8(p, key ? kAvcKeyFrame : kAvcInterFrame);
    p += WriteU8(p, kAvcNalu);
    // The tag time is the decoding time; a reordered picture is shown this
    // much later (CompositionTime, at most 24 bits).
    const int32_t composition = frame.composition_offset;
    p += WriteBE24(p, composition > 0 && composition <= 0x7FFFFF ? static_cast<uint32_t>(composition) : 0);
    if (converted)
        p += AvcAnnexBToMp4(frame.frame_pointer, frame.frame_size, p, static_cast<uint32_t>(converted),
                            &frame.start_codes);
    p += WriteFlvPreviousTagSize(p, static_cast<uint32_t>(dataSize));
    // The first picture's tag waits for the sound that plays before it
    // (which comes after it: the file opens with the key picture), so that
    // the tags after the headers keep their times' order; readers that go by
    // the first tag's time would drop that sound.
    if (first && Hold(tag, p, timestamp, true))
        p = tag;
    Append(block, static_cast<uint32_t>(p - block));

    ++m_videoCount;
    m_meta.duration = std::max(VideoTimeOf(m_videoCount), m_audioEndMs) / 1000.0;
    return SV_OK;
}

int CFlvPacket::InputAudio(const SVFrameInfo& frame)
{
    if (!m_hasVideo)
        return SV_OK;
    ++m_audioCount;
    if (!m_audioChannelChosen) {
        m_audioChannelChosen = true;
        m_audioChannel = frame.macurchannel;
    } else if (frame.macurchannel != m_audioChannel) {
        return SV_OK;  // one channel of a multi-channel source goes into the file
    }

    if (!m_audioStarted) {
        m_audioStarted = true;
        m_audioStart = frame.stamps_from_start ? frame.timestamp : 0;
        m_audioTime = m_audioStart;
    }
    const FlvAudioCodec* codec = FindAudioCodec(frame.encodetype);
    std::vector<SVAdtsFrame> adts;
    if (codec->kind == FlvAudioKind::Aac) {
        adts = ReadAdtsFrames(frame.frame_pointer, frame.frame_size);
        if (adts.empty()) {
            SV_LOG_WARN("AAC frame of %u bytes without a whole ADTS frame, dropped.\n", frame.frame_size);
            return SV_ERR_PARAM;
        }
    } else if (uint64_t(frame.frame_size) + 1 > kFlvMaxDataSize) {
        SV_LOG_WARN("Audio frame of %u bytes does not fit in one FLV tag, dropped.\n", frame.frame_size);
        return SV_ERR_PARAM;
    }

    const uint8_t soundFormat = Media::FlvCodecIdOf(Media::kFrameAudio, codec->encodetype);
    m_meta.audiocodecid = soundFormat;
    m_meta.audiosamplerate = frame.samplespersec;
    m_meta.audiosamplesize = frame.bitspersample;
    if (codec->kind != FlvAudioKind::G711 && (frame.channels == 1 || frame.channels == 2))
        m_meta.stereo = frame.channels == 2;

    uint8_t soundByte = static_cast<uint8_t>(soundFormat << 4 | codec->soundBits);
    if (codec->kind == FlvAudioKind::Pcm) {
        soundByte |= static_cast<uint8_t>(FindPcmRate(frame.samplespersec)->soundRate << 2);
        soundByte |= frame.bitspersample == 16 ? 0x02 : 0x00;
        soundByte |= frame.channels == 2 ? 0x01 : 0x00;
    } else if (codec->kind == FlvAudioKind::Mp3) {
        soundByte |= static_cast<uint8_t>(Mp3SoundRate(frame.samplespersec) << 2);
        soundByte |= 0x02;  // 16-bit samples once decoded
        soundByte |= frame.channels == 2 ? 0x01 : 0x00;
    } else if (codec->kind == FlvAudioKind::Aac) {
        if (frame.bitspersample == 8)
            soundByte &= static_cast<uint8_t>(~0x02);  // SoundSize 0
        return InputAac(frame, soundByte, adts);
    }

    const uint32_t dataSize = frame.frame_size + 1;
    uint8_t* const block = BlockSpace(FlvTagFootprint(dataSize) + m_heldBytes);
    if (!block) {
        SV_LOG_ERROR("No memory for a block of %u bytes, frame dropped.\n", dataSize);
        return SV_ERR_MEMORY;
    }
    uint32_t timestamp = 0;
    const double durationMs = GetAudioFrameDuration(&frame);
    if (codec->kind == FlvAudioKind::Pcm) {
        // Time of the first sample of this tag: all PCM bytes before it at the
        // stream's byte rate (never zero for the rates, sizes and channel
        // counts accepted).
        const uint64_t bytesPerSecond =
            uint64_t(frame.bitspersample / 8) * uint64_t(frame.samplespersec) * uint64_t(frame.channels);
        timestamp = m_audioStart + (bytesPerSecond ? static_cast<uint32_t>(m_pcmBytes * 1000 / bytesPerSecond) : 0);
        m_audioTime = timestamp;
        timestamp = FollowedAudioTime(timestamp, frame.timestamp, durationMs);
    } else {
        timestamp = FollowedAudioTime(NextCountedAudioTime(durationMs), frame.timestamp, durationMs);
    }
    m_hasAudio = true;
    NoteAudioEnd(timestamp, durationMs);

    uint8_t* p = block;
    p += PutHeld(p, HeldUpTo::kSound, timestamp);
    const bool hold = HoldsSoundAt(timestamp, &p);
    uint8_t* const tag = p;
    p += WriteFlvTagHeader(p, kFlvTagAudio, dataSize, timestamp);
    p += WriteU8(p, soundByte);
    std::memcpy(p, frame.frame_pointer, frame.frame_size);
    p += frame.frame_size;
    p += WriteFlvPreviousTagSize(p, dataSize);
    if (hold && Hold(tag, p, timestamp, false))
        p = tag;
    Append(block, static_cast<uint32_t>(p - block));
    if (codec->kind == FlvAudioKind::Pcm)
        m_pcmBytes += frame.frame_size;
    return SV_OK;
}

int CFlvPacket::InputAac(const SVFrameInfo& frame, uint8_t soundByte, const std::vector<SVAdtsFrame>& adts)
{
    // One raw AAC tag per ADTS frame of the payload, each without its header
    // (7 bytes, or 9 with a CRC); the stream's first frame is preceded by the
    // AudioSpecificConfig built from its header, unless the one declared
    // ahead of the frames already says the same.
    const bool first = !m_hasAudio;
    uint8_t config[2];
    MakeAudioSpecificConfig(adts.front(), config);
    const bool newConfig =
        first && !(m_aacConfigWritten && config[0] == m_writtenConfig[0] && config[1] == m_writtenConfig[1]);
    uint64_t total = (newConfig ? FlvTagFootprint(kAacSequenceHeaderDataSize) : 0) + m_heldBytes;
    for (const SVAdtsFrame& f : adts)
        total += FlvTagFootprint(f.RawLength() + 2);
    uint8_t* const block = BlockSpace(total);
    if (!block) {
        SV_LOG_ERROR("No memory for a block of %llu bytes, frame dropped.\n", static_cast<unsigned long long>(total));
        return SV_ERR_MEMORY;
    }

    uint8_t* p = block;
    if (first) {
        m_hasAudio = true;
        // FLV times cannot start before 0: the frames that only prime the
        // decoder (an encoder's delay) are left out.
        m_priming = SVAacPriming();
        m_priming.Start(frame.priming_samples);
    }
    if (newConfig)
        p += WriteAacSequenceHeader(p, soundByte, config, m_audioTime);
    for (size_t i = m_priming.LeaveOut(adts.size()); i < adts.size(); ++i) {
        const SVAdtsFrame& f = adts[i];
        const uint32_t rate = AdtsSampleRate(f.samplingIndex);
        const double durationMs = rate ? kAacSamplesPerFrame * 1000.0 / rate : 0.0;
        const uint32_t dataSize = f.RawLength() + 2;
        // The frame's time is its first ADTS frame's.
        const int64_t own = i == 0 ? int64_t(frame.timestamp) : -1;
        const uint32_t timestamp = FollowedAudioTime(NextCountedAudioTime(durationMs), own, durationMs);
        NoteAudioEnd(timestamp, durationMs);
        p += PutHeld(p, HeldUpTo::kSound, timestamp);
        // A payload of several frames may reach past the next picture: those
        // wait for it.
        const bool hold = HoldsSoundAt(timestamp, &p);
        uint8_t* const tag = p;
        p += WriteFlvTagHeader(p, kFlvTagAudio, dataSize, timestamp);
        p += WriteU8(p, soundByte);
        p += WriteU8(p, kAacRaw);
        std::memcpy(p, frame.frame_pointer + f.RawOffset(), f.RawLength());
        p += f.RawLength();
        p += WriteFlvPreviousTagSize(p, dataSize);
        if (hold && Hold(tag, p, timestamp, false))
            p = tag;
    }
    Append(block, static_cast<uint32_t>(p - block));
    return SV_OK;
}

int CFlvPacket::CreateTailer(void*, void*)
{
    // A stream is never revisited; a file that never saw a key picture has
    // nothing to finish.
    if (!m_hasVideo)
        return SV_OK;
    if (m_streamMode) {
        if (m_heldBytes) {
            if (!ReserveBuffer(m_heldBytes))
                return SV_ERR_MEMORY;
            Append(m_buffer, PutHeld(m_buffer, HeldUpTo::kAll, 0));
        }
        return SV_OK;
    }

    constexpr uint32_t kEndDataSize = kAvcVideoDataHeader;
    const uint32_t endLength = static_cast<uint32_t>(FlvTagFootprint(kEndDataSize));
    const uint32_t headerLength = kFileHeaderLength + CFlvMetaData::TagSize();
    if (!ReserveBuffer(std::max<uint64_t>(endLength + m_heldBytes, headerLength)))
        return SV_ERR_MEMORY;

    uint8_t* p = m_buffer;
    p += PutHeld(p, HeldUpTo::kAll, 0);
    p += WriteFlvTagHeader(p, kFlvTagVideo, kEndDataSize, VideoTimeOf(m_videoCount));
    p += WriteU8(p, kAvcKeyFrame);
    p += WriteU8(p, kAvcEndOfSequence);
    p += WriteBE24(p, 0);
    p += WriteFlvPreviousTagSize(p, kEndDataSize);
    Append(m_buffer, static_cast<uint32_t>(p - m_buffer));

    // The header flags and the metadata with their final values, in place.
    p = m_buffer;
    p += WriteFileHeader(p);
    p += m_meta.WriteTag(p);
    Emit(static_cast<uint32_t>(p - m_buffer), 0);
    return SV_OK;
}

}  // namespace Sorvane
}  // namespace Tavemo
