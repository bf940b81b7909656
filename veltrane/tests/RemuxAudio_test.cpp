// End to end through remux-file with the audio of camera recordings: AVI
// files with H.264 and G.711 mu-law or A-law at 8 kHz, or 16-bit PCM at
// 16 kHz (made by ffmpeg), converted to MP4, FLV and ASF. The audio is carried
// or re-encoded as each container asks (AAC where it must); ffmpeg decodes the
// result silently and the audio lasts as long as the source's, less the AAC
// encoder's look-ahead of three frames and the unfinished last frame.
#include <gtest/gtest.h>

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

// A camera-style AVI, made once per test program.
std::string CameraAvi(const AudioSource& s)
{
    static std::mutex lock;
    static std::map<std::string, std::string> made;
    std::lock_guard<std::mutex> guard(lock);
    auto found = made.find(s.name);
    if (found != made.end())
        return found->second;
    const std::string path = std::string(REMUXEL_SCRATCH_DIR) + "/camera_" + s.name + ".avi";
    remuxel_test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-f", "lavfi", "-i",
                          "sine=frequency=440:sample_rate=" + std::to_string(s.rate), "-t", "3", "-c:v", "libx264",
                          "-profile:v", "baseline", "-pix_fmt", "yuv420p", "-g", "25", "-bf", "0", "-c:a", s.codec,
                          "-ar", std::to_string(s.rate), "-ac", "1", path});
    return made.emplace(s.name, path).first->second;
}

struct RemuxCase {
    size_t source;
    const char* target;
    const char* audioCodec;  // what the output carries
    int outRate;
};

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
    const double seconds = static_cast<double>(pcm.out.size()) / 2 / c.outRate;
    double expected = kSeconds;
    if (std::string(c.audioCodec) == "aac") {
        const int64_t frames = static_cast<int64_t>(kSeconds * c.outRate) / 1024 - 3;
        expected = static_cast<double>(frames * 1024) / c.outRate;
    }
    EXPECT_NEAR(seconds, expected, 0.05);
    EXPECT_EQ(ProbeCounts(out).videoFrames, 75);
}

INSTANTIATE_TEST_SUITE_P(Targets, CameraAudio,
                         ::testing::Values(RemuxCase{0, "mp4", "aac", 8000}, RemuxCase{0, "flv", "pcm_mulaw", 8000},
                                           RemuxCase{0, "asf", "pcm_mulaw", 8000}, RemuxCase{1, "mp4", "pcm_alaw", 8000},
                                           RemuxCase{1, "flv", "pcm_alaw", 8000}, RemuxCase{1, "asf", "pcm_alaw", 8000},
                                           RemuxCase{2, "mp4", "aac", 16000}, RemuxCase{2, "flv", "aac", 16000},
                                           RemuxCase{2, "asf", "pcm_s16le", 16000}));
