// End to end through remux-file from the further source formats: AVI, FLV
// and WAV on the stream road, ADTS AAC files on the whole-file road. Every
// output decodes without an error and keeps every picture.
#include <gtest/gtest.h>

#include "VeltraneTestSupport.h"

using namespace veltrane_test;
using remuxel_test::ProcessResult;
using remuxel_test::TempDir;

namespace {

struct SourceCase {
    const char* name;  // fixture file name
    std::vector<std::string> args;
    const char* target;
    int videoFrames;  // 0 for audio-only sources
};

std::vector<std::string> Av(const std::vector<std::string>& output, int audioRate)
{
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=25:duration=2", "-f", "lavfi",
                                     "-i", "sine=frequency=440:sample_rate=" + std::to_string(audioRate) +
                                               ":duration=2"};
    args.insert(args.end(), output.begin(), output.end());
    return args;
}

std::vector<std::string> Tone(const std::vector<std::string>& output, int rate)
{
    std::vector<std::string> args = {"-f", "lavfi", "-i",
                                     "sine=frequency=440:sample_rate=" + std::to_string(rate) + ":duration=3"};
    args.insert(args.end(), output.begin(), output.end());
    return args;
}

const std::vector<SourceCase>& Cases()
{
    static const std::vector<SourceCase> cases = {
        {"h264_alaw.avi", Av({"-c:v", "libx264", "-bf", "0", "-g", "10", "-c:a", "pcm_alaw", "-f", "avi"}, 8000), "mp4",
         50},
        {"h264_alaw.avi", Av({"-c:v", "libx264", "-bf", "0", "-g", "10", "-c:a", "pcm_alaw", "-f", "avi"}, 8000), "ts",
         50},
        {"h264_aac.flv", Av({"-c:v", "libx264", "-bf", "0", "-g", "10", "-c:a", "aac", "-f", "flv"}, 44100), "mp4",
         50},
        {"h264_aac.flv", Av({"-c:v", "libx264", "-bf", "0", "-g", "10", "-c:a", "aac", "-f", "flv"}, 44100), "ts",
         50},
        {"alaw.wav", Tone({"-c:a", "pcm_alaw", "-f", "wav"}, 8000), "ts", 0},
        {"s16.wav", Tone({"-c:a", "pcm_s16le", "-f", "wav"}, 8000), "ts", 0},
        {"tone.aac", Tone({"-c:a", "aac", "-f", "adts"}, 44100), "ts", 0},
    };
    return cases;
}

class SourceFormats : public ::testing::TestWithParam<size_t> {};

TEST_P(SourceFormats, ConvertsAndDecodesSilently)
{
    const SourceCase& c = Cases()[GetParam()];
    const std::string source = cachedFixture(c.name, c.args);
    ASSERT_FALSE(source.empty());
    TempDir dir("sources");
    const std::string out = dir.file(std::string("out.") + c.target);
    const ProcessResult run = RunTool({source, out, c.target});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(out), "");
    const nlohmann::json j = remuxel_test::ffprobeJson(
        {"-count_frames", "-show_entries", "stream=codec_type,nb_read_frames", out});
    int video = 0;
    int audio = 0;
    for (const auto& s : j.value("streams", nlohmann::json::array())) {
        const int frames = std::stoi(s.value("nb_read_frames", "0"));
        (s.value("codec_type", "") == "video" ? video : audio) += frames;
    }
    EXPECT_EQ(video, c.videoFrames);
    EXPECT_GT(audio, 0);
}

INSTANTIATE_TEST_SUITE_P(Sources, SourceFormats, ::testing::Range<size_t>(0, 7),
                         [](const ::testing::TestParamInfo<size_t>& i) {
                             std::string name = std::string(Cases()[i.param].name) + "_to_" + Cases()[i.param].target;
                             for (char& ch : name)
                                 if (ch == '.')
                                     ch = '_';
                             return name;
                         });

// ffmpeg's program streams (no stream map) fill their packs by size, so
// MPEG audio frames run on from one PES packet into the next. In MP4, where
// each frame is a sample of its own, every frame of the source arrives whole:
// as many packets as the source has frames, decoded without a word.
TEST(PsWithoutStreamMap, MpegAudioReachesMp4FrameForFrame)
{
    const std::string source = cachedFixture(
        "h264_mp2.vob", Av({"-c:v", "libx264", "-bf", "0", "-g", "10", "-pix_fmt", "yuv420p", "-c:a", "mp2", "-f", "vob"},
                           48000));
    ASSERT_FALSE(source.empty());
    const nlohmann::json frames = remuxel_test::ffprobeJson(
        {"-count_frames", "-select_streams", "a", "-show_entries", "stream=nb_read_frames", source});
    const int64_t sourceFrames = std::stoll(frames["streams"][0]["nb_read_frames"].get<std::string>());
    ASSERT_GT(sourceFrames, 70);
    TempDir dir("psmp2");
    const std::string out = dir.file("out.mp4");
    const ProcessResult run = RunTool({source, out, "mp4"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(out), "");
    const StreamCounts counts = ProbeCounts(out);
    EXPECT_EQ(counts.videoFrames, 50);
    EXPECT_EQ(counts.audioCodec, "mp3");  // MPEG-1 audio in MP4 is one object type for all layers
    EXPECT_EQ(counts.audioPackets, sourceFrames);
}

}  // namespace
