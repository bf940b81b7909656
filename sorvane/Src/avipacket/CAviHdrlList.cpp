/*
 * Serialises the AVI header list into a block of kListLength bytes, whichever streams are present.
 * The public video, audio, stats and odml fields are filled in first; Write then emits the main
 * header, a stream list for each stream present, the optional odml list and a JUNK chunk that
 * takes up the rest. Because the size stays the same, a list written again with later counts
 * covers the same bytes. List lengths come from constants and are written ahead of the content, so
 * a changed field needs its constant changed too.
 */
#include "avipacket/CAviHdrlList.h"

#include <algorithm>

#include "SVByteSink.h"
#include "SVFormatTag.h"
#include "SVLog.h"

namespace Tavemo {
namespace Sorvane {

namespace {

constexpr uint32_t kMainHeaderLength = 8 + 56;
constexpr uint32_t kStreamHeaderLength = 8 + 56;
constexpr uint32_t kBitmapInfoLength = 8 + 40;
constexpr uint32_t kWaveformatBaseLength = 8 + 18;
// The 12 is the LIST tag, the size field and the list type; each 8 above is a chunk's tag and size
// field. A size field does not count those first 8 bytes, hence the `- 8` wherever one is written.
constexpr uint32_t kVideoStreamListLength = 12 + kStreamHeaderLength + kBitmapInfoLength + CAviSuperIndex::kChunkLength;
constexpr uint32_t kAudioStreamListBaseLength =
    12 + kStreamHeaderLength + kWaveformatBaseLength + CAviSuperIndex::kChunkLength;
constexpr uint32_t kOdmlListLength = 12 + 8 + 248;
constexpr uint32_t kAvihHasIndex = 0x10;
constexpr uint32_t kAvihTrustChunkType = 0x800;
constexpr uint32_t kInitialVideoBufferSize = 1048576;
constexpr uint32_t kInitialAudioBufferSize = 12288;
constexpr uint32_t kAacSamplesPerFrame = 1024;

// Header fields are 32 bits wide: a larger value is pinned at the maximum, where a plain cast
// would wrap to a small, plausible number.
uint32_t Saturate32(uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v); }

// A mismatch is only logged; the bytes stay in the buffer and writing goes on.
void CheckSize(const char* what, const char* unit, uint32_t expected, size_t actual)
{
    if (expected != actual)
        SV_LOG_WARN("%s Error! %s Size = %d, Actual Size = %d \n", what, unit, static_cast<int>(expected),
                    static_cast<int>(actual));
}

bool IsG711Tag(uint32_t tag) { return tag == kWaveFormatAlaw || tag == kWaveFormatMulaw; }

}  // namespace

void CAviHdrlList::Clear()
{
    video = AviVideoStream();
    audio = AviAudioStream();
    stats = AviStatistics();
    odml = false;
    m_videoIndex.Clear();
    m_audioIndex.Clear();
}

uint32_t CAviHdrlList::VideoFourCC() const { return AviFourCCOf(video.encodetype); }

// Rate divided by scale is the number of units per second in which the stream's start and length
// are counted. AAC at 48000 Hz gives 48000 / 1024 = 46.875 chunks per second.
uint32_t CAviHdrlList::AudioScale() const
{
    if (IsG711Tag(audio.formatTag))
        return 1;
    // MP3 chunks are whole frames of varying size: the stream counts frames.
    if (audio.formatTag == kWaveFormatMp3 && audio.samplesPerFrame)
        return audio.samplesPerFrame;
    return audio.formatTag == kWaveFormatAac ? kAacSamplesPerFrame : 2;
}

uint32_t CAviHdrlList::AudioRate() const
{
    // Multiplying by the scale cancels it out again: PCM at 8000 Hz is written as 16000 / 2, still
    // 8000 units per second.
    if (audio.formatTag == kWaveFormatPcm || IsG711Tag(audio.formatTag))
        return audio.samplesPerSecond * AudioScale();
    return audio.formatTag == kWaveFormatAac || audio.formatTag == kWaveFormatMp3 ? audio.samplesPerSecond : 0;
}

uint32_t CAviHdrlList::AudioBlockAlign() const
{
    // G.711 has one byte per sample and channel, so bitsPerSample is not consulted. 16-bit stereo
    // PCM reaches the last line and gives 16 / 8 * 2 = 4.
    if (IsG711Tag(audio.formatTag))
        return audio.channels;
    if (audio.formatTag == kWaveFormatAac)
        return audio.channels * kAacBlockBytesPerChannel;
    if (audio.formatTag == kWaveFormatMp3)
        return static_cast<uint32_t>(audio.samplesPerFrame);
    return audio.bitsPerSample / 8u * audio.channels;
}

uint32_t CAviHdrlList::AudioBytesPerSecond() const
{
    // AAC's rate is the coded one: of the chunks written, each one frame of
    // 1024 samples (a header written before any states the PCM rate).
    if (audio.formatTag == kWaveFormatAac && stats.audioChunks > 0)
        return Saturate32(stats.audioBytes * audio.samplesPerSecond / (uint64_t(stats.audioChunks) * kAacSamplesPerFrame));
    // Widened to 64 bits before multiplying: 8000 Hz, 16 bits, mono gives 16000.
    return Saturate32(uint64_t(audio.samplesPerSecond) * audio.bitsPerSample / 8 * audio.channels);
}

uint32_t CAviHdrlList::AudioSampleSize() const
{
    // A sample of a constant-rate audio stream is one block; AAC chunks are
    // whole frames of varying size.
    return audio.formatTag == kWaveFormatAac || audio.formatTag == kWaveFormatMp3 ? 0 : AudioBlockAlign();
}

uint32_t CAviHdrlList::AudioLength() const
{
    // The sample size decides the unit: 32000 bytes of 16-bit stereo PCM are 8000 blocks, while
    // AAC and MP3, with size 0, count chunks. The test also keeps a zero block size out of the
    // division.
    const uint32_t sampleSize = AudioSampleSize();
    return sampleSize ? Saturate32(stats.audioBytes / sampleSize) : stats.audioChunks;
}

// The earliest start among the present streams becomes time zero, and the result is the distance
// from it. With video at 1000 ms and audio at 1080 ms, the leads are 0 and 80. Starting the
// minimum from startMs itself keeps the subtraction from going below zero.
uint32_t CAviHdrlList::LeadMs(uint32_t startMs) const
{
    uint32_t first = startMs;
    if (video.present)
        first = std::min(first, video.startMs);
    if (audio.present)
        first = std::min(first, audio.startMs);
    return startMs - first;
}

uint32_t CAviHdrlList::VideoStart() const
{
    if (!video.frameRate.Known())
        return 0;
    // Milliseconds to frames, rounded to nearest by adding half the divisor: 100 ms at 25/1 is
    // (2500 + 500) / 1000 = 3.
    return Saturate32((uint64_t(LeadMs(video.startMs)) * video.frameRate.num + uint64_t(video.frameRate.den) * 500) /
                      (uint64_t(video.frameRate.den) * 1000));
}

uint32_t CAviHdrlList::AudioStart() const
{
    const uint32_t scale = AudioScale();
    const uint64_t divisor = uint64_t(scale) * 1000;
    // The same rounding in audio units: 80 ms of AAC at 48000 Hz is 3.75 chunks and becomes 4.
    return scale ? Saturate32((uint64_t(LeadMs(audio.startMs)) * AudioRate() + divisor / 2) / divisor) : 0;
}

void CAviHdrlList::Write(std::vector<uint8_t>& out) const
{
    // The buffer may already hold data, so lengths are measured from here.
    const size_t start = out.size();
    CSVByteSink s(out);
    s.FourCC("LIST");
    s.LE32(kListLength - 8);
    s.FourCC("hdrl");
    WriteMainHeader(s);
    if (video.present)
        WriteVideoStreamList(s);
    if (audio.present)
        WriteAudioStreamList(s);
    if (odml)
        WriteOdml(s);
    // Has to come last, since the filler is sized from the bytes written so far.
    WriteJunk(s, static_cast<uint32_t>(s.Size() - start));
    CheckSize("WriteHeaderList", "HeaderList", kListLength, s.Size() - start);
}

void CAviHdrlList::WriteMainHeader(CSVByteSink& s) const
{
    const size_t start = s.Size();
    const Codec::FrameRate rate = video.frameRate;
    s.FourCC("avih");
    s.LE32(kMainHeaderLength - 8);
    // Microseconds per frame, and the maximum bytes per second: the average
    // frame at the frame rate, without the product overflowing for files of
    // many gigabytes.
    s.LE32(rate.Known() ? static_cast<uint32_t>(uint64_t(1000000) * rate.den / rate.num) : 0);
    // 5,000,000 bytes in 100 frames at 25/1 give 1,250,000. Before the first frame the field is 0,
    // which also avoids dividing by zero.
    s.LE32(stats.videoFrames && rate.Known()
               ? Saturate32(static_cast<uint64_t>(static_cast<unsigned __int128>(stats.videoBytes) * rate.num /
                                                  (uint64_t(rate.den) * stats.videoFrames)))
               : 0);
    s.LE32(0);                                                                                  // padding granularity
    s.LE32(kAvihHasIndex | kAvihTrustChunkType);
    s.LE32(stats.videoFrames);
    s.LE32(0);  // initial frames
    // Must agree with the stream lists that Write emits under the same two flags.
    s.LE32((video.present ? 1 : 0) + (audio.present ? 1 : 0));
    s.LE32(std::max(stats.largestVideo, stats.largestAudio));
    s.LE32(static_cast<uint32_t>(video.width));
    s.LE32(static_cast<uint32_t>(video.height));
    s.Zeros(16);
    CheckSize("WriteMainHeader", "MainHeader", kMainHeaderLength, s.Size() - start);
}

void CAviHdrlList::WriteStreamHeader(CSVByteSink& s, bool isVideo) const
{
    const size_t start = s.Size();
    s.FourCC("strh");
    s.LE32(kStreamHeaderLength - 8);
    s.FourCC(isVideo ? "vids" : "auds");
    s.LE32(isVideo ? VideoFourCC() : 1);
    s.LE32(0);  // flags
    s.LE16(0);  // priority
    s.LE16(0);  // language
    s.LE32(0);  // initial frames
    if (isVideo) {
        // scale and rate: 30000/1001 stays exact.
        s.LE32(video.frameRate.Known() ? video.frameRate.den : 1);
        s.LE32(video.frameRate.num);
        s.LE32(VideoStart());
        s.LE32(stats.videoFrames);
        // Until a frame has been counted there is no largest one, so a preset buffer size is
        // written; the audio branch does likewise.
        s.LE32(stats.videoFrames ? stats.largestVideo : kInitialVideoBufferSize);
        s.LE32(0xFFFFFFFFu);  // quality
        s.LE32(0);            // frames differ in size
    } else {
        s.LE32(AudioScale());
        s.LE32(AudioRate());
        s.LE32(AudioStart());
        s.LE32(AudioLength());
        s.LE32(stats.audioChunks ? stats.largestAudio : kInitialAudioBufferSize);
        s.LE32(0xFFFFFFFFu);  // quality
        s.LE32(AudioSampleSize());
    }
    s.LE16(0);
    s.LE16(0);
    s.LE16(static_cast<uint32_t>(video.width));
    s.LE16(static_cast<uint32_t>(video.height));
    CheckSize("WriteStreamHeader", "StreamHeader", kStreamHeaderLength, s.Size() - start);
}

void CAviHdrlList::WriteBitmapInfo(CSVByteSink& s) const
{
    const size_t start = s.Size();
    s.FourCC("strf");
    s.LE32(kBitmapInfoLength - 8);
    s.LE32(40);
    s.LE32(static_cast<uint32_t>(video.width));
    s.LE32(static_cast<uint32_t>(video.height));
    s.LE16(1);   // planes
    s.LE16(24);  // bit count
    s.LE32(VideoFourCC());
    // Image size at the 24 bits stated above: 640 x 480 gives 921600 bytes.
    s.LE32(static_cast<uint32_t>(video.width) * static_cast<uint32_t>(video.height) * 3u);
    s.Zeros(16);
    CheckSize("WriteBitmapInfo", "Bitmap", kBitmapInfoLength, s.Size() - start);
}

void CAviHdrlList::WriteWaveformat(CSVByteSink& s) const
{
    const size_t start = s.Size();
    // The extra bytes enter three lengths, which must stay in step: this chunk's size, the
    // extra-size field after the bit depth, and the enclosing list's length in
    // WriteAudioStreamList.
    const uint32_t extra = static_cast<uint32_t>(audio.extra.size());
    s.FourCC("strf");
    s.LE32(kWaveformatBaseLength - 8 + extra);
    s.LE16(audio.formatTag);
    s.LE16(audio.channels);
    s.LE32(audio.samplesPerSecond);
    s.LE32(AudioBytesPerSecond());
    s.LE16(AudioBlockAlign());
    s.LE16(audio.bitsPerSample);
    s.LE16(extra);
    s.Bytes(audio.extra.data(), audio.extra.size());
    CheckSize("WriteWaveformat", "WaveFormat", kWaveformatBaseLength + extra, s.Size() - start);
}

void CAviHdrlList::WriteVideoStreamList(CSVByteSink& s) const
{
    const size_t start = s.Size();
    s.FourCC("LIST");
    s.LE32(kVideoStreamListLength - 8);
    s.FourCC("strl");
    WriteStreamHeader(s, true);
    WriteBitmapInfo(s);
    // The list length above counts the index as kChunkLength bytes, so it has to write exactly
    // that many however few entries it holds.
    m_videoIndex.Write(s);
    CheckSize("WriteVideoStreamList", "VideoStream", kVideoStreamListLength, s.Size() - start);
}

void CAviHdrlList::WriteAudioStreamList(CSVByteSink& s) const
{
    const size_t start = s.Size();
    const uint32_t length = kAudioStreamListBaseLength + static_cast<uint32_t>(audio.extra.size());
    s.FourCC("LIST");
    s.LE32(length - 8);
    s.FourCC("strl");
    WriteStreamHeader(s, false);
    WriteWaveformat(s);
    m_audioIndex.Write(s);
    CheckSize("WriteAudioStreamList", "AudioStream", length, s.Size() - start);
}

void CAviHdrlList::WriteOdml(CSVByteSink& s) const
{
    s.FourCC("LIST");
    s.LE32(kOdmlListLength - 8);
    s.FourCC("odml");
    s.FourCC("dmlh");
    s.LE32(248);
    s.LE32(stats.odmlFrames);
    // Together with the 4-byte frame count this fills the 248 bytes declared for dmlh.
    s.Zeros(244);
}

void CAviHdrlList::WriteJunk(CSVByteSink& s, uint32_t used) const
{
    // The extra data are limited so that the filler is never negative.
    const uint32_t junk = kListLength - used - 8;
    const size_t start = s.Size();
    s.FourCC("JUNK");
    s.LE32(junk);
    s.Zeros(junk);
    CheckSize("WriteJunk", "Junk", junk + 8, s.Size() - start);
}

}  // namespace Sorvane
}  // namespace Tavemo
