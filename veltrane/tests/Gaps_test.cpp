// Recordings with a gap: the recorder dropped pictures while the sound went
// on, lost sound while the pictures went on, or paused both (an outage).
// ffmpeg-made transport streams, converted by remux-file into every target
// and judged by ffprobe against the source: every picture and every audio
// frame of the source is found at its source time, measured from the first
// picture, before and after the gap; each track starts where the source's
// does against the other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "TrackProbe.h"
#include "VeltraneTestSupport.h"

using namespace veltrane_test;
using remuxel_test::ProcessResult;
using remuxel_test::TempDir;

namespace {

struct GapSource {
    const char* name;
    const char* format;       // ffmpeg's -f
    const char* extension;
    const char* seconds;      // length before the cut
    const char* videoFilter;  // null: pictures kept
    const char* audioFilter;  // null: sound kept
    const char* audio;        // ffmpeg's audio encoder
    int rate;                 // audio sample rate
    int channels = 1;
    const char* targets = nullptr;  // the targets it goes to; null: all
    const char* layout = nullptr;   // ffmpeg's channel layout; null: the default of the channels
    // Audio PES (of ffmpeg's PID 0x101) taken out of the transport stream
    // made, from the first one given, as a lossy link loses them: the run
    // counts their frames lost.
    size_t cutPesFirst = 0;
    size_t cutPesCount = 0;
};

// 160x120 at 25 pictures a second, a key picture a second, a tone; the
// filters leave out a stretch of pictures or audio frames, the others keeping
// their times.
std::string MakeSource(const GapSource& s)
{
    const std::string seconds = s.seconds;
    // G.711 in frames of 20 ms, as recorders send it.
    const std::string frames =
        std::string(s.audio).rfind("pcm_", 0) == 0 ? ":samples_per_frame=" + std::to_string(s.rate / 50) : "";
    std::vector<std::string> args = {
        "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=" + seconds,
        "-f", "lavfi", "-i",
        "sine=frequency=440:sample_rate=" + std::to_string(s.rate) + ":duration=" + seconds + frames};
    if (s.videoFilter)
        args.insert(args.end(), {"-vf", s.videoFilter, "-fps_mode", "passthrough"});
    std::string audioFilter = s.audioFilter ? s.audioFilter : "";
    if (s.layout)
        audioFilter += (audioFilter.empty() ? "" : ",") + std::string("aformat=channel_layouts=") + s.layout;
    if (!audioFilter.empty())
        args.insert(args.end(), {"-af", audioFilter});
    args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-bf", "0", "-g", "25", "-pix_fmt",
                             "yuv420p", "-c:a", s.audio, "-ac", std::to_string(s.channels), "-f", s.format});
    const std::string made = remuxel_test::cachedFixture(std::string("gap_") + s.name + "." + s.extension, args);
    if (s.cutPesCount == 0 || made.empty())
        return made;
    std::vector<uint8_t> bytes = remuxel_test::readFile(made);
    EXPECT_EQ(remuxel_test::cutTsPes(&bytes, 0x101, s.cutPesFirst, s.cutPesCount), s.cutPesCount);
    return ScratchFixture(std::string("gap_") + s.name + "_cut." + s.extension, bytes);
}

const char* const kCutPictures = "select='not(between(t,1.5,3.49))'";
const char* const kCutSound = "aselect='not(between(t,1.5,3.5))'";
const char* const kCutSoundShort = "aselect='not(between(t,1.2,1.8))'";
const GapSource kSources[] = {
    // 15 pictures (0.6 s) left out, the sound going on.
    {"video", "mpegts", "ts", "4", "select='not(between(t,1.2,1.79))'", nullptr, "aac", 16000},
    // One picture left out (a damaged one): the pictures after it keep
    // their times in the targets that count them.
    {"video_one", "mpegts", "ts", "3", "select='not(eq(n,30))'", nullptr, "aac", 16000, 1, "mp4 flv avi asf"},
    // About 0.6 s of sound left out, the pictures going on.
    {"audio", "mpegts", "ts", "4", nullptr, kCutSoundShort, "aac", 16000},
    // An outage: 2 s with neither pictures nor sound.
    {"both", "mpegts", "ts", "5", kCutPictures, kCutSound, "aac", 16000},
    {"both_48k", "mpegts", "ts", "5", kCutPictures, kCutSound, "aac", 48000},
    // G.711 sound, which MP4 and FLV re-encode (to AAC and to G.711 again).
    {"both_g711u", "flv", "flv", "5", kCutPictures, kCutSound, "pcm_mulaw", 8000},
    // MP3 (from MP4, where it is MPEG-1 Layer III) and 5.1 AAC, which AVI
    // holds with frames of silence of their own; ASF would re-encode MP3.
    {"audio_mp3", "mp4", "mp4", "4", nullptr, kCutSoundShort, "libmp3lame", 48000, 1, "mp4 flv avi ts ps mvq"},
    {"audio_aac51", "mpegts", "ts", "4", nullptr, kCutSoundShort, "aac", 16000, 6},
    // Quad AAC, of no channel configuration: a program config element in
    // every frame describes the channels, and the silence repeats it.
    {"audio_aac_quad", "mpegts", "ts", "3", nullptr, kCutSoundShort, "aac", 16000, 4, "avi", "quad"},
    // The fifth and sixth audio PES (six frames each) lost on the way.
    {"audio_pes_lost", "mpegts", "ts", "4", nullptr, nullptr, "aac", 16000, 1, "ts ps", nullptr, 4, 2},
};

// The usual distance of a track's packets.
double Step(const std::vector<double>& times) { return UsualStep(times); }

// The 16-bit samples ffmpeg decodes from a file's sound, channels interleaved (the same run
// decodes the file for a later ffmpegDecodeErrors).
std::vector<int16_t> DecodedSound(const std::string& path)
{
    const ProcessResult r = remuxel_test::ffmpegDecodedOutput(path, {"-map", "0:a", "-f", "s16le"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<int16_t> samples(r.out.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(uint8_t(r.out[2 * i]) | (uint8_t(r.out[2 * i + 1]) << 8));
    return samples;
}

// AVI holds a gap in the sound with frames of silence: the whole output
// decodes without a complaint, and the gap's stretch to silence. Its edges
// keep the decoder's overlap and delay: a frame off each side (two before).
void ExpectSilentGap(const GapSource& source, const std::string& out, const ProbedTrack& srcAudio, const ProbedTrack& gotAudio,
                     double srcStart, double gotStart)
{
    std::vector<double> times = srcAudio.times;
    std::sort(times.begin(), times.end());
    const double step = Step(times);
    for (size_t i = 0; i + 1 < times.size(); ++i) {
        if (times[i + 1] - times[i] < 4 * step)
            continue;
        const std::vector<int16_t> pcm = DecodedSound(out);
        const double first = Earliest(gotAudio.times);
        auto sampleAt = [&](double srcTime) {
            const double seconds = srcTime - srcStart + gotStart - first;
            return size_t(std::max(0.0, std::round(seconds * source.rate))) * size_t(source.channels);
        };
        const size_t from = sampleAt(times[i] + 3 * step);
        const size_t to = std::min(sampleAt(times[i + 1] - step), pcm.size());
        ASSERT_LT(from, to) << "no silence found";
        int loudest = 0;
        for (size_t k = from; k < to; ++k)
            loudest = std::max(loudest, std::abs(int(pcm[k])));
        EXPECT_EQ(loudest, 0) << "gap after the audio frame at " << times[i] - srcStart << " s";
    }
    EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(out), "");
}

struct GapCase {
    const GapSource* source;
    const char* target;
};

void PrintTo(const GapCase& c, std::ostream* os) { *os << c.source->name << " to " << c.target; }

class Gaps : public ::testing::TestWithParam<GapCase> {};

}  // namespace

TEST_P(Gaps, EveryFrameAtItsSourceTime)
{
    const GapCase c = GetParam();
    const std::string source = MakeSource(*c.source);
    ASSERT_FALSE(source.empty());
    TempDir dir("gaps");
    const std::string target = c.target;
    const std::string out = dir.file("out." + target);
    const ProcessResult r = RunTool({source, out, target});
    ASSERT_EQ(r.exitCode, c.source->cutPesCount == 0 ? 0 : 2) << r.err;
    const std::string judged = FfmpegReadable(out, target, dir.file("back.ts"));
    ASSERT_FALSE(judged.empty());
    const TrackProbe& src = SourceProbe(source, Untimed::kLeftOut);
    const TrackProbe got = ProbeTracks(judged, Untimed::kLeftOut);
    ASSERT_FALSE(src.video.times.empty());
    ASSERT_FALSE(src.audio.times.empty());
    ASSERT_FALSE(got.video.times.empty()) << "no video";
    ASSERT_FALSE(got.audio.times.empty()) << "no audio";

    // Targets that state only decoding times (AVI, ASF) are judged by the
    // source's; all times count from the first picture.
    const bool byDecoding = !got.video.presented;
    const std::vector<double>& srcVideo = byDecoding ? src.video.decoding : src.video.times;
    const std::vector<double>& gotVideo = byDecoding ? got.video.decoding : got.video.times;
    const double srcStart = Earliest(srcVideo);
    const double gotStart = Earliest(gotVideo);
    // Times in whole milliseconds (FLV, ASF); AVI states each track's start
    // in whole pictures and AAC frames, and places the sound after a gap in
    // whole frames: within half a picture and half an audio frame.
    constexpr double kMs = 0.0025;
    const double audioStep = Step(src.audio.times);
    const double videoStep = Step(srcVideo);
    const double tolerance = target == "avi" ? (videoStep + audioStep) / 2 + kMs : kMs;

    EXPECT_GE(gotVideo.size(), srcVideo.size()) << "pictures lost";
    for (size_t i = 0; i < srcVideo.size(); ++i)
        EXPECT_LE(Nearest(gotVideo, srcVideo[i] - srcStart + gotStart), kMs)
            << "picture " << i << " at " << srcVideo[i] - srcStart << " s";
    if (target == "avi")
        ExpectSilentGap(*c.source, out, src.audio, got.audio, srcStart, gotStart);
    if (got.audio.codec == src.audio.codec && Step(got.audio.times) == audioStep) {
        EXPECT_GE(got.audio.times.size(), src.audio.times.size()) << "audio frames lost";
        for (size_t i = 0; i < src.audio.times.size(); ++i)
            EXPECT_LE(Nearest(got.audio.times, src.audio.times[i] - srcStart + gotStart), tolerance)
                << "audio frame " << i << " at " << src.audio.times[i] - srcStart << " s";
        // The sound starts where it did against the pictures.
        EXPECT_NEAR(Earliest(got.audio.times) - gotStart, Earliest(src.audio.times) - srcStart, tolerance);
        return;
    }
    // Re-encoded (or re-framed) sound lies on frames of its own: each of the
    // source's frames has one within a frame of the output, and each of the
    // output's one within a frame of the source (none in the gap).
    const double outStep = Step(got.audio.times);
    const double frame = std::max(outStep, audioStep) + kMs;
    for (size_t i = 0; i < src.audio.times.size(); ++i)
        EXPECT_LE(Nearest(got.audio.times, src.audio.times[i] - srcStart + gotStart), frame)
            << "audio frame " << i << " at " << src.audio.times[i] - srcStart << " s";
    for (size_t i = 0; i < got.audio.times.size(); ++i)
        EXPECT_LE(Nearest(src.audio.times, got.audio.times[i] - gotStart + srcStart), frame)
            << "output audio frame " << i << " at " << got.audio.times[i] - gotStart << " s";
}

std::vector<GapCase> AllCases()
{
    std::vector<GapCase> cases;
    for (const GapSource& s : kSources)
        for (const char* target : {"mp4", "flv", "avi", "asf", "ts", "ps", "mvq"})
            if (!s.targets || (" " + std::string(s.targets) + " ").find(" " + std::string(target) + " ") != std::string::npos)
                cases.push_back({&s, target});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(SourcesToTargets, Gaps, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<GapCase>& info) {
                             return std::string(info.param.source->name) + "_to_" + info.param.target;
                         });

// Two recordings joined end to end, each with its own PIDs and PMT (a
// recorder that numbers its streams anew in each file): the clock starts
// over at the join, and the second recording is closed up one picture
// after the first. The last frames of the first recording's PIDs go out at
// the join, in their place: every picture lies a picture after the one
// before, and the sound never goes back.
TEST(JoinedRecordings, OwnPidsKeepEveryFrameInItsPlace)
{
    std::vector<uint8_t> joined;
    for (int part = 1; part <= 2; ++part) {
        const std::string pmtPid = std::to_string(0x1000 + part);
        const std::string firstPid = std::to_string(0x100 * part + 0x10);
        const std::string made = remuxel_test::cachedFixture(
            "joined_part" + std::to_string(part) + ".ts",
            {"-cpuflags", "0", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2", "-f", "lavfi", "-i",
             "sine=frequency=440:sample_rate=48000:duration=2", "-c:v", "libx264", "-preset", "ultrafast", "-threads",
             "1", "-x264-params", "cpu-independent=1", "-bf", "0", "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "aac",
             "-b:a", "96k", "-fflags", "+bitexact", "-flags:v", "+bitexact", "-flags:a", "+bitexact",
             "-map_metadata", "-1", "-mpegts_pmt_start_pid", pmtPid, "-mpegts_start_pid", firstPid, "-f", "mpegts"});
        ASSERT_FALSE(made.empty());
        const std::vector<uint8_t> bytes = remuxel_test::readFile(made);
        joined.insert(joined.end(), bytes.begin(), bytes.end());
    }
    TempDir dir("joined");
    const std::string source = WriteScratch(dir, "joined.ts", joined);
    for (const char* target : {"ts", "ps", "mvq"}) {
        SCOPED_TRACE(target);
        const std::string out = dir.file(std::string("out.") + target);
        const ProcessResult run = RunTool({source, out, target});
        ASSERT_NE(run.exitCode, 1) << run.err;
        const std::string readable = FfmpegReadable(out, target, dir.file("back.ts"));
        ASSERT_FALSE(readable.empty());
        const TrackProbe got = ProbeTracks(readable, Untimed::kFollowsTheOneBefore);
        ASSERT_EQ(got.video.times.size(), 100u);
        for (size_t i = 1; i < got.video.times.size(); ++i)
            EXPECT_NEAR(got.video.times[i] - got.video.times[i - 1], 0.040, 0.0015) << "picture " << i;
        ASSERT_GT(got.audio.times.size(), 150u);
        for (size_t i = 1; i < got.audio.times.size(); ++i)
            EXPECT_GT(got.audio.times[i], got.audio.times[i - 1]) << "audio packet " << i;
    }
}
