#include "avipacket/CAviPacket.h"

#include <algorithm>
#include <cmath>
#include <vector>
#include <new>

#include "SVAdts.h"
#include "SVFormatTag.h"
#include "SVLog.h"
#include "WriterCodecs.h"
#include "codec/MpegAudioHeader.h"
#include "tool/VideoFrameRate.h"

namespace Tavemo {
namespace Sorvane {

namespace {

// Samples of one AAC frame.
constexpr uint32_t kAacFrameSamples = 1024;

// Bit 31 of a standard index size marks a frame that is not a key frame.
constexpr uint32_t kMaxPayload = 0x7FFFFFFF;

constexpr auto kCodecTable = MakeWriterCodecs({
    VideoCodec(Media::Video::kH264), VideoCodec(Media::Video::kH264Alt2, kCodecTaken),
    VideoCodec(Media::Video::kMpeg4), VideoCodec(Media::Video::kH265), VideoCodec(Media::Video::kMjpeg),
    AudioCodec(Media::Audio::kG711A), AudioCodec(Media::Audio::kG711U), AudioCodec(Media::Audio::kAac),
    AudioCodec(Media::Audio::kPcm16), AudioCodec(Media::Audio::kG711UAlt10),
    // MP3 of AVI sources goes back into AVI as it came (format tag 0x55).
    AudioCodec(Media::Audio::kMp3Alt, kCodecTaken),
});
constexpr WriterCodecs kCodecs = kCodecTable.View();

// Sub type 8 included: MVQ and MP4 sources mark MJPEG pictures, each coded on
// its own, with it.
bool IsKeyFrame(int32_t subType) { return Media::IsKeyPictureOrMvqKey(subType); }

uint16_t Clamp16(int32_t v) { return static_cast<uint16_t>(std::min<int32_t>(std::max<int32_t>(v, 0), 0xFFFF)); }

}  // namespace

CPackage* CreateAviPacket(const SVPackageSetup& setup) { return new (std::nothrow) CAviPacket(setup); }

CAviPacket::CAviPacket(const SVPackageSetup& setup) : CFramePackage(setup), m_riff(*this), m_xriff(*this) {}

CAviPacket::~CAviPacket() = default;

void CAviPacket::EmitAt(const uint8_t* data, uint32_t length, uint64_t offset)
{
    EmitBlock(data, length, SV_OFFSET_BEGIN, static_cast<int64_t>(offset), nullptr, false);
}

bool CAviPacket::IsSupported(const SVFrameInfo* frame)
{
    return kCodecs.Takes(frame);
}

int CAviPacket::GetPacketCapacityC(int32_t type, const SVCapacityEntry** list, int32_t* count)
{
    return kCodecs.Capacity(false, type, list, count);
}

int CAviPacket::GetPacketCapacityCPP(int32_t type, const SVCapacityEntry** list, int32_t* count)
{
    return kCodecs.Capacity(true, type, list, count);
}

CAviSegment& CAviPacket::Current()
{
    if (m_extension)
        return m_xriff;
    return m_riff;
}

int CAviPacket::CreateHeader(const SVHeaderInfo* header, void*)
{
    CAviHdrlList& hdrl = m_riff.Hdrl();
    hdrl.Clear();
    m_priming = SVAacPriming();
    m_mpegSilence = SVMpegAudioSilence();
    m_aacSilence = SVAacSilence();
    m_videoFollower = FrameTimeFollower();
    m_audioFollower = FrameTimeFollower();
    m_extension = false;
    m_full = false;
    if (header && header->video_present) {
        hdrl.video.present = true;
        hdrl.video.encodetype = header->video_encodetype;
        hdrl.video.width = header->video_width;
        hdrl.video.height = header->video_height;
        hdrl.video.frameRate = Codec::MakeFrameRate(header->frame_rate < 1 ? 0 : uint32_t(header->frame_rate), 1);
    }
    if (header && header->audio_present && FormatTagOf(header->audio_encodetype) != 0) {
        // The AAC configuration comes from the first ADTS header that arrives.
        hdrl.audio.present = true;
        hdrl.audio.encodetype = header->audio_encodetype;
        hdrl.audio.formatTag = FormatTagOf(header->audio_encodetype);
        hdrl.audio.channels = Clamp16(header->audio_channels);
        hdrl.audio.bitsPerSample = Clamp16(header->audio_bitspersample);
        hdrl.audio.samplesPerSecond = static_cast<uint32_t>(std::max(header->audio_samplespersec, 0));
    }
    m_riff.Begin();
    m_started = true;
    return SV_OK;
}

int CAviPacket::InputData(const SVFrameInfo* frame)
{
    if (!frame)
        return SV_ERR_PARAM;
    if (!IsSupported(frame))
        return RefuseEncodeType(*frame);
    if (!m_started) {
        SV_LOG_WARN("Frame before the file header, dropped.\n");
        return SV_ERR_PARAM;
    }
    if (m_full)
        return kAviErrSegmentLimit;
    if (!frame->frame_pointer || frame->frame_size == 0)
        return SV_OK;
    if (frame->frame_size > kMaxPayload) {
        SV_LOG_WARN("Frame of %u bytes is too large for an AVI chunk, dropped.\n", frame->frame_size);
        return SV_ERR_PARAM;
    }
    return frame->frame_type == SV_FRAME_VIDEO ? InputVideo(*frame) : InputAudio(*frame);
}

int CAviPacket::InputVideo(const SVFrameInfo& frame)
{
    CAviHdrlList& hdrl = m_riff.Hdrl();
    const bool key = IsKeyFrame(frame.frame_sub_type);
    if (!hdrl.video.present) {
        if (!key && frame.encodetype != Media::Video::kMjpeg)
            return SV_OK;  // a video stream starts with a key frame
        hdrl.video.present = true;
        hdrl.video.encodetype = frame.encodetype;
        hdrl.video.width = frame.width;
        hdrl.video.height = frame.height;
        hdrl.video.frameRate = VideoFrameRate(frame);
        // Chunks go in decoding order: the stream starts with the first
        // picture's decoding.
        const uint32_t composition = static_cast<uint32_t>(std::max(frame.composition_offset, 0));
        hdrl.video.startMs = frame.timestamp > composition ? frame.timestamp - composition : 0;
    } else if (frame.encodetype != hdrl.video.encodetype) {
        return SV_OK;  // the stream's format is fixed by its header
    }
    AviStatistics& st = hdrl.stats;
    const Codec::FrameRate rate = hdrl.video.frameRate;
    if (rate.Known()) {
        // Each chunk lasts one frame. Where the pictures' own times leave
        // the count (a recorder dropped pictures), empty chunks hold the
        // missing places, so that later pictures keep theirs against the
        // audio; players take them as repeats of the picture before.
        const double step = 1000.0 * rate.den / rate.num;
        const int64_t decoding = int64_t(frame.timestamp) - std::max(frame.composition_offset, 0);
        const int64_t counted = int64_t(Codec::FrameTimeMs(st.videoFrames, rate));
        const int64_t shift = m_videoFollower.Shift(counted, decoding, step);
        static const uint8_t kNothing = 0;
        for (int64_t k = shift > 0 ? std::llround(double(shift) / step) : 0; k > 0; --k) {
            if (!PutChunk(kAviVideo, &kNothing, 0, false))
                return kAviErrSegmentLimit;
            ++st.videoFrames;
        }
    }
    if (!PutChunk(kAviVideo, frame.frame_pointer, frame.frame_size, key))
        return kAviErrSegmentLimit;
    ++st.videoFrames;
    st.videoBytes += frame.frame_size;
    st.largestVideo = std::max(st.largestVideo, frame.frame_size);
    return SV_OK;
}

int CAviPacket::InputAudio(const SVFrameInfo& frame)
{
    CAviHdrlList& hdrl = m_riff.Hdrl();
    AviAudioStream& audio = hdrl.audio;
    if (!audio.present && !hdrl.video.present)
        return SV_OK;  // audio joins a file that has video
    if (audio.present && frame.encodetype != audio.encodetype)
        return SV_OK;

    // MP3: one chunk per frame, cut at the frames' own lengths.
    std::vector<std::pair<uint32_t, uint32_t>> mp3;
    int mp3FrameSamples = 0;
    bool mp3Whole = false;  // the payload is whole frames, each a chunk
    if (frame.encodetype == Media::Audio::kMp3Alt) {
        uint32_t at = 0;
        Codec::MpegAudioHeader header;
        while (at + 4 <= frame.frame_size &&
               Codec::ReadMpegAudioHeader(frame.frame_pointer + at, frame.frame_size - at, &header) &&
               header.frameLength > 0 && at + static_cast<uint32_t>(header.frameLength) <= frame.frame_size) {
            if (mp3FrameSamples == 0)
                mp3FrameSamples = header.samplesPerFrame;
            mp3.emplace_back(at, static_cast<uint32_t>(header.frameLength));
            at += static_cast<uint32_t>(header.frameLength);
        }
        mp3Whole = !mp3.empty() && at == frame.frame_size;
        if (!mp3Whole) {
            // Not whole frames: the chunk goes as it came.
            mp3.assign(1, {0u, frame.frame_size});
        }
    }
    std::vector<SVAdtsFrame> adts;
    if (frame.encodetype == Media::Audio::kAac) {
        adts = ReadAdtsFrames(frame.frame_pointer, frame.frame_size);
        if (adts.empty()) {
            SV_LOG_WARN("AAC frame of %u bytes without a whole ADTS frame, dropped.\n", frame.frame_size);
            return SV_ERR_PARAM;
        }
    }
    if (!audio.present) {
        audio.present = true;
        audio.encodetype = frame.encodetype;
        audio.formatTag = FormatTagOf(frame.encodetype);
        audio.channels = Clamp16(frame.channels);
        audio.bitsPerSample = Clamp16(frame.bitspersample);
        audio.samplesPerSecond = static_cast<uint32_t>(std::max(frame.samplespersec, 0));
        audio.startMs = frame.timestamp;
        audio.samplesPerFrame = static_cast<uint32_t>(std::max(mp3FrameSamples, 0));
    }
    // A stream announced by the file header learns its frames' length here.
    if (audio.samplesPerFrame == 0 && mp3FrameSamples > 0)
        audio.samplesPerFrame = static_cast<uint32_t>(mp3FrameSamples);
    if (!adts.empty() && audio.extra.empty()) {
        uint8_t config[2];
        MakeAudioSpecificConfig(adts.front(), config);
        audio.extra.assign(config, config + 2);
    }
    // AVI players start every stream at its first chunk: the frames that only
    // prime the decoder (an encoder's delay) are left out, so that the audio
    // is not one frame late against the video.
    size_t first = 0;
    if (!adts.empty()) {
        m_priming.Start(frame.priming_samples);
        first = m_priming.LeaveOut(adts.size());
    }

    if (mp3Whole || (mp3.empty() && first < std::max<size_t>(adts.size(), 1))) {
        // The frame's time is its first ADTS (MP3) frame's.
        const int64_t own = first == 0 ? int64_t(frame.timestamp) : -1;
        if (!HoldAudioGap(frame, own, adts.empty() ? nullptr : &adts.front()))
            return kAviErrSegmentLimit;
    }

    for (const auto& [offset, length] : mp3) {
        if (!PutAudioChunk(frame.frame_pointer + offset, length))
            return kAviErrSegmentLimit;
        if (mp3Whole)
            m_mpegSilence.Add(frame.frame_pointer + offset, length);
    }
    if (!mp3.empty())
        return SV_OK;
    if (adts.empty())
        return PutAudioChunk(frame.frame_pointer, frame.frame_size) ? SV_OK : kAviErrSegmentLimit;
    // One chunk per AAC frame, without its ADTS header (7 bytes, or 9 with a CRC).
    for (size_t i = first; i < adts.size(); ++i)
        if (!PutAudioChunk(frame.frame_pointer + adts[i].RawOffset(), adts[i].RawLength()))
            return kAviErrSegmentLimit;
    // Frames left out as priming describe the stream's channels as well.
    for (const SVAdtsFrame& f : adts)
        m_aacSilence.Add(frame.frame_pointer + f.RawOffset(), f.RawLength(), f.channelConfig);
    return SV_OK;
}

bool CAviPacket::PutAudioChunk(const uint8_t* payload, uint32_t length)
{
    if (!PutChunk(kAviAudio, payload, length, true))
        return false;
    AviStatistics& st = m_riff.Hdrl().stats;
    ++st.audioChunks;
    st.audioBytes += length;
    st.largestAudio = std::max(st.largestAudio, length);
    return true;
}

bool CAviPacket::HoldAudioGap(const SVFrameInfo& frame, int64_t ownMs, const SVAdtsFrame* aac)
{
    // AVI audio has no times: players count it from the stream's start, by
    // frames (AAC, MP3) or by samples (PCM, G.711). Where the sound's own times
    // leave the count by more than a step and a half (the recorder lost or
    // paused the sound), frames of silence hold the missing stretch, so that
    // the sound after it keeps its place against the pictures, which hold
    // theirs with empty chunks. Sound is never taken back: a clock running
    // faster than its rate is not followed.
    const CAviHdrlList& hdrl = m_riff.Hdrl();
    const AviAudioStream& audio = hdrl.audio;
    const AviStatistics& st = hdrl.stats;
    const double rate = audio.samplesPerSecond;
    if (rate <= 0)
        return true;
    std::vector<uint8_t> silence;
    double counted = 0;  // samples written
    double step = 0;     // samples of this frame
    if (aac) {
        counted = double(st.audioChunks) * kAacFrameSamples;
        step = kAacFrameSamples;
        silence = m_aacSilence.Frame();
        if (silence.empty())
            silence = SilentAacRawBlock(aac->channelConfig);
    } else if (audio.formatTag == kWaveFormatMp3) {
        // Each chunk holds one frame.
        counted = double(st.audioChunks) * audio.samplesPerFrame;
        step = audio.samplesPerFrame;
        silence = m_mpegSilence.Frame(false);
    } else if (audio.formatTag == kWaveFormatPcm || audio.formatTag == kWaveFormatAlaw ||
               audio.formatTag == kWaveFormatMulaw) {
        // Bytes of one sample of every channel.
        const uint32_t block = audio.formatTag == kWaveFormatPcm ? audio.bitsPerSample / 8u * audio.channels
                                                                 : audio.channels;
        if (block == 0)
            return true;
        counted = double(st.audioBytes / block);
        step = double(frame.frame_size / block);
        // Silence of 16-bit PCM is 0; of A-law 0xD5, of mu-law 0xFF.
        const uint8_t value = audio.formatTag == kWaveFormatAlaw ? 0xD5 : audio.formatTag == kWaveFormatMulaw ? 0xFF : 0;
        silence.assign(block, value);
    }
    if (silence.empty() || step <= 0)
        return true;
    const int64_t countedMs = int64_t(audio.startMs) + int64_t(counted * 1000 / rate);
    const int64_t shift = m_audioFollower.Shift(countedMs, ownMs, step * 1000 / rate);
    if (shift <= 0)
        return true;
    const double missing = double(shift) * rate / 1000;  // samples
    if (aac) {
        for (int64_t k = std::llround(missing / step); k > 0; --k)
            if (!PutAudioChunk(silence.data(), static_cast<uint32_t>(silence.size())))
                return false;
        return true;
    }
    if (audio.formatTag == kWaveFormatMp3) {
        // The last silent frame carries the bit reservoir for the frame after it.
        for (int64_t k = std::llround(missing / step); k > 0; --k) {
            if (k == 1)
                silence = m_mpegSilence.Frame(true);
            if (!PutAudioChunk(silence.data(), static_cast<uint32_t>(silence.size())))
                return false;
        }
        return true;
    }
    // One chunk holds them all.
    const std::vector<uint8_t> stretch(size_t(std::llround(missing)) * silence.size(), silence.front());
    return stretch.empty() || PutAudioChunk(stretch.data(), static_cast<uint32_t>(stretch.size()));
}

bool CAviPacket::PutChunk(AviStream stream, const uint8_t* payload, uint32_t length, bool key)
{
    if (m_full)
        return false;
    CAviSegment& segment = Current();
    segment.WriteChunk(stream, payload, length, key);
    if (segment.PastLimit())
        CloseSegmentAndContinue();
    return true;
}

void CAviPacket::AddSuperIndexEntries(const CAviSegment& segment)
{
    CAviHdrlList& hdrl = m_riff.Hdrl();
    CAviSuperIndex* indexes[2] = {&hdrl.VideoIndex(), &hdrl.AudioIndex()};
    for (AviStream stream : {kAviVideo, kAviAudio}) {
        const CAviSegment::WrittenIndex& w = segment.Written(stream);
        if (!w.written || !indexes[stream]->Add(w.position, w.length, w.entries))
            continue;
        hdrl.odml = true;
        if (stream == kAviVideo)
            hdrl.stats.odmlFrames += w.entries;
    }
}

void CAviPacket::CloseSegmentAndContinue()
{
    CAviSegment& segment = Current();
    if (m_extension)
        m_xriff.Close();
    else
        m_riff.Close();
    AddSuperIndexEntries(segment);
    CAviHdrlList& hdrl = m_riff.Hdrl();
    if (hdrl.VideoIndex().Full() || hdrl.AudioIndex().Full()) {
        // Another segment could not be listed: the file ends here and stays valid.
        SV_LOG_ERROR("AVI file holds %u segments, no more frames are written.\n",
                     std::max(hdrl.VideoIndex().Count(), hdrl.AudioIndex().Count()));
        m_full = true;
        return;
    }
    const uint64_t next = segment.End();
    m_xriff.Begin(next);
    m_extension = true;
}

int CAviPacket::CreateTailer(void*, void*)
{
    if (!m_started)
        return SV_OK;
    if (!m_full) {
        if (m_extension) {
            m_xriff.Close();
            AddSuperIndexEntries(m_xriff);
        } else {
            m_riff.Close();
        }
    }
    m_riff.RewriteHeaderList();
    m_started = false;
    return SV_OK;
}

}  // namespace Sorvane
}  // namespace Tavemo
