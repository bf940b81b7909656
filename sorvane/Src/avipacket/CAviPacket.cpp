#include "avipacket/CAviPacket.h"

#include <algorithm>
#include <cmath>
#include <vector>
#include <new>

#include "SVAdts.h"
#include "SVFormatTag.h"
#include "LongestGap.h"
#include "SVLog.h"
#include "WriterCodecs.h"
#include "codec/MpegAudioHeader.h"
#include "packaging/VideoFrameRate.h"

namespace Tavemo {
namespace Sorvane {

namespace {

// Bounds of what waits for the rate to settle, whatever its window: sound
// that goes on where the pictures stopped, pictures of many megabytes.
constexpr size_t kMaxHeldFrames = 1024;
constexpr size_t kMaxHeldBytes = size_t(64) << 20;

// What a chunk adds to the file besides its payload, at most: its header and
// pad byte, its standard index and idx1 entries, with room to spare for the
// empty chunks and the silence that may come with it.
constexpr uint64_t kChunkFootprint = 64;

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

CAviPacket::CAviPacket(const SVPackageSetup& setup, uint64_t segmentLimit)
    : CFramePackage(setup), m_riff(*this), m_xriff(*this)
{
    m_riff.SetLimit(segmentLimit);
    m_xriff.SetLimit(segmentLimit);
}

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
    m_mp3Bytes.clear();
    m_mp3Frames.clear();
    m_mp3Keep = 0;
    m_mp3Framed = false;
    m_videoFollower = FrameTimeFollower();
    m_keptRate = Codec::KeptFrameRate();
    m_held.clear();
    m_heldBytes.Clear();
    m_heldSoundMs = -1;
    m_followRate = false;
    m_videoStarted = false;
    m_firstShownMs = 0;
    m_audioStarted = false;
    m_leadInDone = false;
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
    if (frame->frame_type == SV_FRAME_VIDEO)
        return InputVideo(*frame);
    if (!Holding())
        return InputAudio(*frame);
    // A frame refused is answered for at once, not when it would be written.
    if (frame->encodetype == Media::Audio::kAac && !HasWholeAdtsFrame(*frame))
        return SV_ERR_PARAM;
    return Hold(*frame);
}

bool CAviPacket::HasWholeAdtsFrame(const SVFrameInfo& frame)
{
    if (!ReadAdtsFrames(frame.frame_pointer, frame.frame_size).empty())
        return true;
    SV_LOG_WARN("AAC frame of %u bytes without a whole ADTS frame, dropped.\n", frame.frame_size);
    return false;
}

int CAviPacket::Hold(const SVFrameInfo& frame)
{
    // A file close to its end takes the frames while it has room for them:
    // frames answered as taken are never left out.
    const size_t frames = m_held.size() + 1;
    const size_t bytes = m_heldBytes.Size() + frame.frame_size;
    const uint64_t footprint = bytes + frames * kChunkFootprint;
    if (frames >= kMaxHeldFrames || bytes >= kMaxHeldBytes || footprint >= RoomLeft())
        return WriteHeld(&frame);
    HeldFrame held{frame, m_heldBytes.Append(frame.frame_pointer, frame.frame_size)};
    held.info.frame_pointer = nullptr;
    held.info.custom_data = nullptr;
    held.info.custom_data_length = 0;
    held.info.block_list = nullptr;
    held.info.block_list_present = 0;
    m_held.push_back(held);
    return SV_OK;
}

uint64_t CAviPacket::RoomLeft()
{
    // Each segment closed takes an entry of each super index; the file ends
    // once one of them is full.
    CAviHdrlList& hdrl = m_riff.Hdrl();
    const uint32_t listed = std::max(hdrl.VideoIndex().Count(), hdrl.AudioIndex().Count());
    if (m_full || listed >= CAviSuperIndex::kMaxEntries)
        return 0;
    const CAviSegment& current = m_extension ? static_cast<const CAviSegment&>(m_xriff) : m_riff;
    const uint64_t limit = current.Limit();
    const uint64_t inCurrent = current.RiffSize() < limit ? limit - current.RiffSize() : 0;
    return inCurrent + uint64_t(CAviSuperIndex::kMaxEntries - listed - 1) * limit;
}

int CAviPacket::WriteHeld(const SVFrameInfo* last)
{
    m_keptRate.Finish();
    if (m_followRate)
        m_riff.Hdrl().video.frameRate = m_keptRate.Rate();
    // The sound that waited with the first pictures tells where the file starts.
    m_heldSoundMs = -1;
    for (const HeldFrame& f : m_held)
        if (f.info.frame_type != SV_FRAME_VIDEO) {
            m_heldSoundMs = f.info.timestamp;
            break;
        }
    if (m_heldSoundMs < 0 && last && last->frame_type != SV_FRAME_VIDEO)
        m_heldSoundMs = last->timestamp;
    size_t lost = 0;
    // A frame refused here was answered for when it came: the file that
    // takes no more is told with the frame that wrote them.
    auto place = [&](const SVFrameInfo& info) {
        const int r = info.frame_type == SV_FRAME_VIDEO ? PlaceVideo(info) : InputAudio(info);
        if (r == kAviErrSegmentLimit)
            ++lost;
    };
    for (HeldFrame& f : m_held) {
        f.info.frame_pointer = m_heldBytes.Data() + f.offset;
        place(f.info);
    }
    m_held.clear();
    m_heldBytes.Clear();
    if (last)
        place(*last);
    if (lost == 0)
        return SV_OK;
    // They were answered as taken when they came: the loss is told here.
    SV_LOG_ERROR("%zu frame(s) that waited for the picture rate are not written: the AVI file takes no more "
                 "segments.\n",
                 lost);
    return kAviErrSegmentLimit;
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
        m_followRate = true;
    } else if (frame.encodetype != hdrl.video.encodetype) {
        return SV_OK;  // the stream's format is fixed by its header
    }
    if (!m_videoStarted) {
        // Chunks go in decoding order: the stream starts with the first
        // picture's decoding, and is shown from the first picture's time.
        m_videoStarted = true;
        const uint32_t composition = static_cast<uint32_t>(std::max(frame.composition_offset, 0));
        hdrl.video.startMs = frame.timestamp > composition ? frame.timestamp - composition : 0;
        m_firstShownMs = std::max<int64_t>(frame.timestamp, hdrl.video.startMs);
    }
    // The first pictures' records may state a rate from one interval of a
    // clock that wobbles, or between pictures reordered for decoding: they
    // wait until the rate settles over the first seconds.
    if (Holding()) {
        const int64_t decoding = int64_t(frame.timestamp) - std::max(frame.composition_offset, 0);
        if (!m_keptRate.Take(VideoFrameRate(frame), int64_t(frame.timestamp), decoding))
            return Hold(frame);
        const int held = WriteHeld();
        if (held != SV_OK)
            return held;
    }
    return PlaceVideo(frame);
}

int CAviPacket::PlaceVideo(const SVFrameInfo& frame)
{
    if (m_full)
        return kAviErrSegmentLimit;
    CAviHdrlList& hdrl = m_riff.Hdrl();
    const bool key = IsKeyFrame(frame.frame_sub_type);
    const int64_t decoding = int64_t(frame.timestamp) - std::max(frame.composition_offset, 0);
    AviStatistics& st = hdrl.stats;
    const Codec::FrameRate rate = hdrl.video.frameRate;
    if (rate.Known() && st.videoFrames == 0) {
        // Players start every stream at the file's start, whatever its
        // header's start says: pictures that start after the sound are
        // preceded by empty chunks, one per frame from the sound's start.
        const int64_t soundMs = st.audioChunks != 0 ? int64_t(hdrl.audio.startMs) : m_heldSoundMs;
        const int64_t lead = soundMs >= 0 ? int64_t(hdrl.video.startMs) - soundMs : 0;
        if (lead > 0 && lead <= Media::kLongestGapMs) {
            if (!PutEmptyPictures(std::llround(double(lead) * rate.num / (1000.0 * rate.den))))
                return kAviErrSegmentLimit;
            hdrl.video.startMs = static_cast<uint32_t>(soundMs);
        }
    }
    if (rate.Known()) {
        // Each chunk lasts one frame. Where the pictures' own times leave
        // the count (a recorder dropped pictures), empty chunks hold the
        // missing places, so that later pictures keep theirs against the
        // audio; players take them as repeats of the picture before.
        const double step = 1000.0 * rate.den / rate.num;
        const int64_t counted = int64_t(Codec::FrameTimeMs(st.videoFrames, rate));
        const int64_t shift = m_videoFollower.Shift(counted, decoding, step);
        if (shift > 0 && !PutEmptyPictures(std::llround(double(shift) / step)))
            return kAviErrSegmentLimit;
    }
    if (!PutChunk(kAviVideo, frame.frame_pointer, frame.frame_size, key))
        return kAviErrSegmentLimit;
    ++st.videoFrames;
    st.videoBytes += frame.frame_size;
    st.largestVideo = std::max(st.largestVideo, frame.frame_size);
    return SV_OK;
}

bool CAviPacket::PutEmptyPictures(int64_t count)
{
    static const uint8_t kNothing = 0;
    for (; count > 0; --count) {
        if (!PutChunk(kAviVideo, &kNothing, 0, false))
            return false;
        ++m_riff.Hdrl().stats.videoFrames;
    }
    return true;
}

int CAviPacket::InputAudio(const SVFrameInfo& frame)
{
    CAviHdrlList& hdrl = m_riff.Hdrl();
    AviAudioStream& audio = hdrl.audio;
    if (!audio.present && !hdrl.video.present)
        return SV_OK;  // audio joins a file that has video
    if (audio.present && frame.encodetype != audio.encodetype)
        return SV_OK;

    // MP3: one chunk per frame, cut at the frames' own lengths, also where
    // the source cut its chunks anywhere.
    size_t mp3Begun = 0;  // frames that began in earlier payloads
    int64_t mp3Own = -1;  // the own time of the first frame that begins in this one
    bool mp3AsItCame = false;
    int mp3FrameSamples = 0;
    if (frame.encodetype == Media::Audio::kMp3Alt) {
        const uint32_t carried = CutMp3Frames(frame);
        // Until a whole frame shows, bytes that begin none go as they came.
        mp3AsItCame = !m_mp3Framed && m_mp3Bytes.size() - m_mp3Keep < Codec::kMpegAudioHeaderLength;
        while (mp3Begun < m_mp3Frames.size() && m_mp3Frames[mp3Begun].first < carried)
            ++mp3Begun;
        // The first frame that begins in this payload, whole or carried over.
        const size_t start = mp3Begun < m_mp3Frames.size() ? m_mp3Frames[mp3Begun].first : m_mp3Keep;
        Codec::MpegAudioHeader header;
        if (start >= carried && start < m_mp3Bytes.size() &&
            Codec::ReadMpegAudioHeader(m_mp3Bytes.data() + start, m_mp3Bytes.size() - start, &header) &&
            header.frameLength > 0) {
            mp3FrameSamples = header.samplesPerFrame;
            // A payload cut anywhere: the frame lies as far into its time as
            // into its bytes.
            const double msPerByte = 1000.0 * header.samplesPerFrame / header.sampleRate / header.frameLength;
            mp3Own = int64_t(frame.timestamp) + std::llround(double(start - carried) * msPerByte);
        }
    }
    std::vector<SVAdtsFrame> adts;
    if (frame.encodetype == Media::Audio::kAac) {
        adts = ReadAdtsFrames(frame.frame_pointer, frame.frame_size);
        if (adts.empty() && !HasWholeAdtsFrame(frame))
            return SV_ERR_PARAM;
    }
    if (!audio.present) {
        audio.present = true;
        audio.encodetype = frame.encodetype;
        audio.formatTag = FormatTagOf(frame.encodetype);
        audio.channels = Clamp16(frame.channels);
        audio.bitsPerSample = Clamp16(frame.bitspersample);
        audio.samplesPerSecond = static_cast<uint32_t>(std::max(frame.samplespersec, 0));
        audio.samplesPerFrame = static_cast<uint32_t>(std::max(mp3FrameSamples, 0));
    }
    if (!m_audioStarted) {
        m_audioStarted = true;
        audio.startMs = frame.timestamp;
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

    if (frame.encodetype == Media::Audio::kMp3Alt) {
        if (mp3AsItCame) {
            // No frame found in the stream (free format states no lengths):
            // the chunk goes as it came.
            const std::vector<uint8_t> bytes = std::move(m_mp3Bytes);
            m_mp3Bytes.clear();
            return PutAudioChunk(bytes.data(), static_cast<uint32_t>(bytes.size())) ? SV_OK : kAviErrSegmentLimit;
        }
        // Frames begun before this payload go first: a frame the gap found
        // half written is completed before the silence.
        for (size_t i = 0; i <= m_mp3Frames.size(); ++i) {
            if (i == mp3Begun && mp3Own >= 0 && !HoldAudioGap(frame, mp3Own, nullptr))
                return kAviErrSegmentLimit;
            if (i == m_mp3Frames.size())
                break;
            const auto [offset, length] = m_mp3Frames[i];
            if (!PutAudioChunk(m_mp3Bytes.data() + offset, length))
                return kAviErrSegmentLimit;
            m_mpegSilence.Add(m_mp3Bytes.data() + offset, length);
        }
        DropCutMp3Frames();
        return SV_OK;
    }
    if (first < std::max<size_t>(adts.size(), 1)) {
        // The frame's time is its first ADTS frame's.
        const int64_t own = first == 0 ? int64_t(frame.timestamp) : -1;
        const SVAdtsFrame* aac = adts.empty() ? nullptr : &adts.front();
        if (!HoldAudioGap(frame, own, aac))
            return kAviErrSegmentLimit;
    }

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

uint32_t CAviPacket::CutMp3Frames(const SVFrameInfo& frame)
{
    // MP3 of some AVI files (and of the recorders and editors that wrote
    // them) comes in chunks of any size: a frame may begin in one payload and
    // end in the next. The bytes carried over from earlier payloads and this
    // one are cut into whole frames. What lies between frames (a frame whose
    // rest was lost, bytes that are no frame) is left out; the bytes of a
    // frame not yet whole are carried to the next payload.
    const uint32_t carried = static_cast<uint32_t>(m_mp3Bytes.size());
    m_mp3Bytes.insert(m_mp3Bytes.end(), frame.frame_pointer, frame.frame_pointer + frame.frame_size);
    m_mp3Frames.clear();
    const uint8_t* data = m_mp3Bytes.data();
    const size_t size = m_mp3Bytes.size();
    auto lengthAt = [&](size_t at) {
        Codec::MpegAudioHeader h;
        return Codec::ReadMpegAudioHeader(data + at, size - at, &h) && h.frameLength > 0 ? size_t(h.frameLength) : 0;
    };
    size_t at = 0;
    size_t keep = size;  // where the carried bytes begin
    while (at + Codec::kMpegAudioHeaderLength <= size) {
        const size_t length = lengthAt(at);
        if (length == 0) {
            ++at;
            continue;
        }
        const size_t end = at + length;
        // A frame begun in the bytes carried over is whole where the next
        // frame's header follows it: else its rest was lost (or the sync was
        // false), and it is left out.
        const bool spans = at < carried && end > carried;
        if (end > size || (spans && end < size && end + Codec::kMpegAudioHeaderLength > size)) {
            keep = at;  // not whole yet, or what follows cannot be told yet
            break;
        }
        if (spans && end < size && lengthAt(end) == 0) {
            ++at;
            continue;
        }
        m_mp3Frames.emplace_back(uint32_t(at), uint32_t(length));
        m_mp3Framed = true;
        at = end;
    }
    // The last bytes may begin a header.
    if (keep == size && at < size)
        keep = size_t(std::find(data + at, data + size, uint8_t(0xFF)) - data);
    m_mp3Keep = keep;
    return carried;
}

void CAviPacket::DropCutMp3Frames()
{
    m_mp3Bytes.erase(m_mp3Bytes.begin(), m_mp3Bytes.begin() + long(m_mp3Keep));
    m_mp3Frames.clear();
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
    AudioSilence unit = SilenceOf(frame, aac);
    if (unit.bytes.empty())
        return true;
    if (!m_leadInDone && ownMs >= 0) {
        m_leadInDone = true;
        if (!PutLeadIn(unit, ownMs))
            return false;
        unit = SilenceOf(frame, aac);
    }
    const double rate = audio.samplesPerSecond;
    const int64_t countedMs = int64_t(audio.startMs) + int64_t(unit.counted * 1000 / rate);
    const int64_t shift = m_audioFollower.Shift(countedMs, ownMs, unit.step * 1000 / rate);
    if (shift <= 0)
        return true;
    return PutSilence(unit, double(shift) * rate / 1000);
}

CAviPacket::AudioSilence CAviPacket::SilenceOf(const SVFrameInfo& frame, const SVAdtsFrame* aac)
{
    const CAviHdrlList& hdrl = m_riff.Hdrl();
    const AviAudioStream& audio = hdrl.audio;
    const AviStatistics& st = hdrl.stats;
    AudioSilence unit;
    if (audio.samplesPerSecond == 0)
        return unit;
    if (aac) {
        unit.counted = double(st.audioChunks) * kAacFrameSamples;
        unit.step = kAacFrameSamples;
        unit.bytes = m_aacSilence.Frame();
        if (unit.bytes.empty())
            unit.bytes = SilentAacRawBlock(aac->channelConfig);
        unit.perFrame = true;
    } else if (audio.formatTag == kWaveFormatMp3) {
        // Each chunk holds one frame.
        unit.counted = double(st.audioChunks) * audio.samplesPerFrame;
        unit.step = audio.samplesPerFrame;
        unit.bytes = m_mpegSilence.Frame(false);
        if (unit.bytes.empty() && !m_mp3Frames.empty()) {
            // Nothing written yet: the first frame's header serves.
            SVMpegAudioSilence first;
            first.Add(m_mp3Bytes.data() + m_mp3Frames.front().first, m_mp3Frames.front().second);
            unit.bytes = first.Frame(false);
        }
        unit.perFrame = true;
        unit.mp3 = true;
    } else if (audio.formatTag == kWaveFormatPcm || audio.formatTag == kWaveFormatAlaw ||
               audio.formatTag == kWaveFormatMulaw) {
        // Bytes of one sample of every channel.
        const uint32_t block = audio.formatTag == kWaveFormatPcm ? audio.bitsPerSample / 8u * audio.channels
                                                                 : audio.channels;
        if (block == 0)
            return unit;
        unit.counted = double(st.audioBytes / block);
        unit.step = double(frame.frame_size / block);
        // Silence of 16-bit PCM is 0; of A-law 0xD5, of mu-law 0xFF.
        const uint8_t value = audio.formatTag == kWaveFormatAlaw ? 0xD5 : audio.formatTag == kWaveFormatMulaw ? 0xFF : 0;
        unit.bytes.assign(block, value);
    }
    if (unit.step <= 0)
        unit.bytes.clear();
    return unit;
}

bool CAviPacket::PutLeadIn(AudioSilence unit, int64_t ownMs)
{
    // Players start every stream at the file's start, whatever its header's
    // start says (GStreamer, mkvmerge): sound that starts after the first
    // picture is preceded by silence, as pictures that start after the sound
    // are by empty chunks. Those players show the first picture at the
    // file's start, also where pictures reordered for decoding (B pictures)
    // hold it back in the source: the silence runs from the first picture's
    // time, not from its decoding, so that sound that starts with the first
    // picture shown has none. What is less than half a frame of silence
    // stays in the header's start.
    CAviHdrlList& hdrl = m_riff.Hdrl();
    AviAudioStream& audio = hdrl.audio;
    if (!m_videoStarted || hdrl.stats.audioChunks != 0 || audio.samplesPerSecond == 0)
        return true;
    const int64_t lead = ownMs - m_firstShownMs;
    if (lead <= 0 || lead > Media::kLongestGapMs)
        return true;
    const double rate = audio.samplesPerSecond;
    double samples = double(lead) * rate / 1000;
    if (unit.perFrame)
        samples = double(std::llround(samples / unit.step)) * unit.step;
    else
        samples = double(std::llround(samples));
    if (samples <= 0)
        return true;
    // The last frame of MP3 silence needs no bit reservoir: nothing came before.
    unit.mp3 = false;
    if (!PutSilence(unit, samples))
        return false;
    // The header's start keeps the silence at its time against the pictures'
    // decoding, for readers that take it and show the first picture as late
    // as the source does (ffmpeg): a silence rounded up to a whole frame
    // starts with the first picture shown.
    audio.startMs = static_cast<uint32_t>(
        std::max<int64_t>(ownMs - std::llround(samples * 1000 / rate), int64_t(hdrl.video.startMs)));
    return true;
}

bool CAviPacket::PutSilence(AudioSilence unit, double samples)
{
    if (unit.perFrame) {
        for (int64_t k = std::llround(samples / unit.step); k > 0; --k) {
            // The last silent MP3 frame carries the bit reservoir for the frame after it.
            if (unit.mp3 && k == 1)
                unit.bytes = m_mpegSilence.Frame(true);
            if (!PutAudioChunk(unit.bytes.data(), static_cast<uint32_t>(unit.bytes.size())))
                return false;
        }
        return true;
    }
    // One chunk holds them all.
    const size_t bytes = size_t(std::llround(samples)) * unit.bytes.size();
    if (bytes == 0)
        return true;
    const uint8_t value = unit.bytes.front();
    unit.bytes.assign(bytes, value);
    return PutAudioChunk(unit.bytes.data(), static_cast<uint32_t>(unit.bytes.size()));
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
    // The file is finished either way; frames it could not take fail the call.
    const int held = WriteHeld();
    // A last MP3 frame whose end the next payload was to confirm.
    Codec::MpegAudioHeader h;
    if (!m_full && m_mp3Framed && Codec::ReadMpegAudioHeader(m_mp3Bytes.data(), m_mp3Bytes.size(), &h) &&
        h.frameLength > 0 && size_t(h.frameLength) <= m_mp3Bytes.size())
        PutAudioChunk(m_mp3Bytes.data(), uint32_t(h.frameLength));
    m_mp3Bytes.clear();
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
    return held;
}

}  // namespace Sorvane
}  // namespace Tavemo
