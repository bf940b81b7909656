// End to end through remux-file with the audio of camera recordings: AVI
// files with H.264 and G.711 mu-law or A-law at 8 kHz, or 16-bit PCM at
// 16 kHz (made by ffmpeg), converted to MP4, FLV and ASF (StreamToFile) and to
// TS and PS (StreamToStream, ended by its flush). The audio is carried or
// re-encoded as each container asks (AAC or MPEG audio Layer II where it
// must); ffmpeg decodes the result silently and the audio lasts as long as the
// source's: a re-encoded track ends within one coded frame after it, since
// the encoder is drained at the end and its last frame completed with silence
// (Layer II's after the filter banks' delay past the source's end).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>

#include "VeltraneTestSupport.h"

using namespace veltrane_test;
using remuxel_test::ProcessResult;
using remuxel_test::TempDir;

namespace {

constexpr double kSeconds = 3.0;

struct AudioSource {
    const char* name;
    const char* codec;  // ffmpeg's audio encoder
    int rate;
};

const AudioSource kSources[] = {
    {"mulaw8k", "pcm_mulaw", 8000},
    {"alaw8k", "pcm_alaw", 8000},
    {"pcm16k", "pcm_s16le", 16000},
};

// A camera-style AVI, made once per build tree and shared by the test processes.
std::string CameraAvi(const AudioSource& s)
{
    return remuxel_test::cachedFixture(
        std::string("camera_") + s.name + ".avi",
        {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-f", "lavfi", "-i",
         "sine=frequency=440:sample_rate=" + std::to_string(s.rate), "-t", "3", "-c:v", "libx264", "-profile:v",
         "baseline", "-pix_fmt", "yuv420p", "-g", "25", "-bf", "0", "-c:a", s.codec, "-ar", std::to_string(s.rate),
         "-ac", "1"});
}

struct RemuxCase {
    size_t source;
    const char* target;
    const char* audioCodec;  // what the output carries
    int outRate;
};

// Samples per coded frame of the re-encoded tracks; 0 for carried audio.
int FrameSamples(const std::string& codec)
{
    if (codec == "aac")
        return 1024;
    if (codec == "mp2")
        return 1152;
    return 0;
}

void PrintTo(const RemuxCase& c, std::ostream* os) { *os << kSources[c.source].name << " to " << c.target; }

class CameraAudio : public ::testing::TestWithParam<RemuxCase> {};

}  // namespace

TEST_P(CameraAudio, ConvertsAndDecodesWithTheExpectedDuration)
{
    const RemuxCase c = GetParam();
    const AudioSource& s = kSources[c.source];
    const std::string source = CameraAvi(s);
    TempDir dir("camaudio");
    const std::string out = dir.file(std::string("out.") + c.target);
    const ProcessResult r = RunTool({source, out, c.target});
    ASSERT_EQ(r.exitCode, 0) << r.err;

    const auto j = remuxel_test::ffprobeJson({"-show_streams", "-select_streams", "a:0", out});
    ASSERT_TRUE(j.contains("streams") && !j["streams"].empty()) << "no audio track";
    EXPECT_EQ(j["streams"][0].value("codec_name", ""), c.audioCodec);
    EXPECT_EQ(j["streams"][0].value("sample_rate", ""), std::to_string(c.outRate));
    EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(out, {"-xerror"}), "");

    // Decoded audio duration.
    const auto pcm = remuxel_test::runProcess({"ffmpeg", "-v", "error", "-i", out, "-map", "0:a", "-f", "s16le", "-c:a",
                                               "pcm_s16le", "-ac", "1", "-"});
    ASSERT_EQ(pcm.exitCode, 0) << pcm.err;
    const int64_t decoded = static_cast<int64_t>(pcm.out.size() / 2);
    const auto sourceSamples = static_cast<int64_t>(kSeconds * c.outRate);
    const int frameSamples = FrameSamples(c.audioCodec);
    if (frameSamples > 0) {
        // Whole coded frames that cover the source: not short of it, at most
        // one frame beyond it. Layer II is decoded the filter banks' delay
        // behind its input: its frames cover that much more, so that a
        // decoder gives the source's last samples.
        const int64_t covered =
            sourceSamples + (std::string(c.audioCodec) == "mp2" ? kLayer2DelaySamples : 0);
        EXPECT_GE(decoded, covered);
        EXPECT_LE(decoded, covered + frameSamples);
        EXPECT_EQ(decoded % frameSamples, 0);
        // The container says the same where it states a track duration.
        const std::string duration = j["streams"][0].value("duration", "");
        if (!duration.empty() && duration != "N/A") {
            EXPECT_NEAR(std::stod(duration) * c.outRate, static_cast<double>(covered), frameSamples);
        }
        // MP4's edit list leaves out the encoder's priming and the padding
        // of its last frames: the track lasts as the samples it was given.
        if (std::string(c.target) == "mp4") {
            EXPECT_NEAR(std::stod(duration), kSeconds, 0.0015);
        }
    } else {
        EXPECT_NEAR(static_cast<double>(decoded) / c.outRate, kSeconds, 0.05);
    }
    EXPECT_EQ(ProbeCounts(out).videoFrames, 75);
}

INSTANTIATE_TEST_SUITE_P(Targets, CameraAudio,
                         ::testing::Values(RemuxCase{0, "mp4", "aac", 8000}, RemuxCase{0, "flv", "pcm_mulaw", 8000},
                                           RemuxCase{0, "asf", "pcm_mulaw", 8000}, RemuxCase{1, "mp4", "pcm_alaw", 8000},
                                           RemuxCase{1, "flv", "pcm_alaw", 8000}, RemuxCase{1, "asf", "pcm_alaw", 8000},
                                           RemuxCase{2, "mp4", "aac", 16000}, RemuxCase{2, "flv", "aac", 16000},
                                           RemuxCase{2, "asf", "pcm_s16le", 16000}, RemuxCase{0, "ts", "mp2", 16000},
                                           RemuxCase{2, "ps", "mp2", 16000}));

namespace {

struct OnsetCase {
    const char* name;
    const char* codec;  // the source's audio
    int rate;
    const char* target;
};

void PrintTo(const OnsetCase& c, std::ostream* os) { *os << c.name << " to " << c.target; }

class ReencodedAudioTiming : public ::testing::TestWithParam<OnsetCase> {};

}  // namespace

// The AAC encoder's output trails its input by one frame of 1024 samples.
// MP4 leaves them out of the presentation with an edit list, FLV (whose times
// cannot start before 0) leaves the priming frame out: ffprobe finds the
// audio starting with the video, and a tone that starts 1 s into the source
// starts 1 s into the decoded track (not 1024 samples later).
TEST_P(ReencodedAudioTiming, ToneStartsAtItsTime)
{
    const OnsetCase c = GetParam();
    const std::string source = remuxel_test::cachedFixture(
        std::string("camera_onset_") + c.name + ".avi",
        {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-f", "lavfi", "-i",
         "aevalsrc='0.5*sin(2*PI*440*t)*gte(t\\,1)':s=" + std::to_string(c.rate), "-t", "2", "-c:v", "libx264",
         "-profile:v", "baseline", "-pix_fmt", "yuv420p", "-g", "25", "-bf", "0", "-c:a", c.codec, "-ar",
         std::to_string(c.rate), "-ac", "1"});
    TempDir dir("onset");
    const std::string out = dir.file(std::string("out.") + c.target);
    const ProcessResult r = RunTool({source, out, c.target});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(out, {"-xerror"}), "");

    const auto j = remuxel_test::ffprobeJson({"-show_streams", out});
    ASSERT_TRUE(j.contains("streams"));
    std::map<std::string, double> start;
    for (const auto& s : j["streams"])
        start[s.value("codec_type", "")] = std::stod(s.value("start_time", "-1"));
    ASSERT_EQ(start.count("audio"), 1u);
    EXPECT_NEAR(start["audio"], start["video"], 0.002);

    const auto pcm = remuxel_test::runProcess({"ffmpeg", "-v", "error", "-i", out, "-map", "0:a", "-f", "s16le", "-c:a",
                                               "pcm_s16le", "-ac", "1", "-"});
    ASSERT_EQ(pcm.exitCode, 0) << pcm.err;
    const int64_t onset = FirstSampleAbove(pcm.out, 2000);
    ASSERT_GE(onset, 0) << "no tone";
    // Within 3 ms of the source's 1 s (the coding noise before the tone).
    EXPECT_NEAR(static_cast<double>(onset) / c.rate + start["audio"], 1.0, 0.003);
}

INSTANTIATE_TEST_SUITE_P(Targets, ReencodedAudioTiming,
                         ::testing::Values(OnsetCase{"mulaw8k", "pcm_mulaw", 8000, "mp4"},
                                           OnsetCase{"pcm16k", "pcm_s16le", 16000, "mp4"},
                                           OnsetCase{"pcm16k", "pcm_s16le", 16000, "flv"}),
                         [](const ::testing::TestParamInfo<OnsetCase>& info) {
                             return std::string(info.param.name) + "_" + info.param.target;
                         });

// AVI and ASF state an AAC track's rate as its coded average (of the frames
// written), which ffprobe reports as the track's bit rate: the source's
// about 96 kbit/s, mono or stereo, not the rate of the PCM it decodes to.
TEST(AacRate, AviAndAsfStateTheCodedAverage)
{
    TempDir dir("aacrate");
    for (int channels : {1, 2}) {
        const std::string source = remuxel_test::cachedFixture(
            "aacrate_" + std::to_string(channels) + "ch.ts",
            {"-cpuflags", "0", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2", "-f", "lavfi", "-i",
             "sine=frequency=440:sample_rate=48000:duration=2", "-c:v", "libx264", "-preset", "ultrafast", "-threads",
             "1", "-x264-params", "cpu-independent=1", "-bf", "0", "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "aac",
             "-b:a", "96k", "-ac", std::to_string(channels), "-fflags", "+bitexact", "-flags:v", "+bitexact",
             "-flags:a", "+bitexact", "-map_metadata", "-1", "-f", "mpegts"});
        ASSERT_FALSE(source.empty());
        for (const char* target : {"avi", "asf"}) {
            SCOPED_TRACE(std::string(target) + ", channels " + std::to_string(channels));
            const std::string out = dir.file(std::to_string(channels) + "." + target);
            const ProcessResult r = RunTool({source, out, target});
            ASSERT_EQ(r.exitCode, 0) << r.err;
            const auto j = remuxel_test::ffprobeJson({"-show_streams", "-select_streams", "a:0", out});
            ASSERT_TRUE(j.contains("streams") && !j["streams"].empty()) << "no audio track";
            EXPECT_EQ(j["streams"][0].value("codec_name", ""), "aac");
            const std::string rate = j["streams"][0].value("bit_rate", "0");
            EXPECT_GT(std::stoll(rate), 60000);
            EXPECT_LT(std::stoll(rate), 140000);
        }
    }
}
