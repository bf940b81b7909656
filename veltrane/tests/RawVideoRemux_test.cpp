// Raw H.264 and H.265 elementary streams (as cameras export them) converted
// by remux-file: the type is judged from the bytes, and every picture must
// arrive in every target unchanged, with the frame rate of the stream's
// parameter sets as its clock, decoding silently.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "VeltraneTestSupport.h"

using namespace veltrane_test;
using remuxel_test::ProcessResult;
using remuxel_test::TempDir;

namespace {


struct RawCase {
    const char* name;
    SourceRecipe recipe;
    const char* rawFormat;  // ffmpeg's muxer of the elementary stream
    const char* target;
};

void PrintTo(const RawCase& c, std::ostream* os) { *os << c.name << " to " << c.target; }

class RawVideoRemux : public ::testing::TestWithParam<RawCase> {};

TEST_P(RawVideoRemux, EveryPictureArrivesAndDecodes)
{
    const RawCase& c = GetParam();
    const std::string ts = TsSource(c.recipe);
    ASSERT_FALSE(ts.empty());
    const std::vector<std::string> reference = VideoFrameMd5s(ts);
    ASSERT_EQ(reference.size(), 50u);

    TempDir dir("rawremux");
    const std::string raw = dir.file(std::string("source.") + c.rawFormat);
    ASSERT_TRUE(remuxel_test::ffmpeg({"-i", ts, "-map", "0:v", "-c", "copy", "-f", c.rawFormat, raw}));
    const std::string out = dir.file(std::string("out.") + c.target);
    const ProcessResult run = RunTool({raw, out, c.target});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const StreamCounts counts = ProbeCounts(out);
    EXPECT_EQ(counts.videoFrames, 50);
    EXPECT_EQ(counts.audioCodec, "");
    EXPECT_EQ(VideoFrameMd5s(out), reference);
    EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(out), "");
    // 25 pictures a second from the parameter sets: the last one shows at 1.96 s.
    const nlohmann::json packets =
        remuxel_test::ffprobeJson({"-select_streams", "v", "-show_entries", "packet=pts_time", out});
    double last = 0;
    for (const auto& p : packets.value("packets", nlohmann::json::array()))
        if (p.contains("pts_time"))
            last = std::max(last, std::stod(p.value("pts_time", "0")));
    if (std::string(c.target) != "avi") {
        EXPECT_NEAR(last - 1.96, 0.0, 1.001) << "a clock of 40 ms per picture, from wherever it starts";
    }
}

std::vector<RawCase> AllRawCases()
{
    std::vector<RawCase> cases;
    for (const char* target : {"ts", "ps", "mp4", "flv", "avi"})
        cases.push_back({"h264", {"h264_aac", "libx264", "aac"}, "h264", target});
    // FLV carries no H.265.
    for (const char* target : {"ts", "ps", "mp4", "avi"})
        cases.push_back({"h265", {"h265_aac", "libx265", "aac"}, "hevc", target});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Targets, RawVideoRemux, ::testing::ValuesIn(AllRawCases()),
                         [](const ::testing::TestParamInfo<RawCase>& info) {
                             return std::string(info.param.name) + "_to_" + info.param.target;
                         });

TEST(RawVideoRemux, AVideoTheTargetCannotCarryIsNamedSo)
{
    TempDir dir("rawremux");
    const std::string raw = dir.file("source.hevc");
    ASSERT_TRUE(remuxel_test::ffmpeg(
        {"-i", TsSource({"h265_aac", "libx265", "aac"}), "-map", "0:v", "-c", "copy", "-f", "hevc", raw}));
    const ProcessResult run = RunTool({raw, dir.file("out.flv"), "flv"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("not carried by flv"), std::string::npos) << run.err;
}

}  // namespace
