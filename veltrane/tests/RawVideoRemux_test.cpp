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

using Bytes = std::vector<uint8_t>;

struct RawCase {
    const char* name;
    SourceRecipe recipe;
    const char* rawFormat;  // ffmpeg's muxer of the elementary stream
    const char* target;
    // Some recorders put a unit of their own before each picture: 00 00 01
    // FD (key picture) or FC and 8 private bytes, whose first byte has the
    // forbidden bit of a NAL header set. Decoders pass over it.
    bool recorderUnits = false;
};

// The stream with a recorder's unit before each access unit (each opens with
// a delimiter, as ffmpeg's transport stream writer puts one there); empty
// when the pictures cannot be told apart so.
Bytes WithRecorderUnits(const Bytes& es, bool h265)
{
    std::vector<size_t> units;  // where each unit's start code begins
    for (size_t i = 0; i + 3 < es.size(); ++i)
        if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1) {
            units.push_back(i > 0 && es[i - 1] == 0 ? i - 1 : i);
            i += 2;
        }
    auto typeAt = [&](size_t unit) {
        const size_t header = es[unit + 2] == 1 ? unit + 3 : unit + 4;
        return h265 ? (es[header] >> 1) & 0x3F : es[header] & 0x1F;
    };
    const int delimiter = h265 ? 35 : 9;
    Bytes out;
    size_t pictures = 0;
    for (size_t u = 0; u < units.size();) {
        if (typeAt(units[u]) != delimiter)
            return {};
        size_t next = u + 1;
        bool key = false;
        for (; next < units.size() && typeAt(units[next]) != delimiter; ++next) {
            const int type = typeAt(units[next]);
            key = key || (h265 ? type >= 16 && type <= 23 : type == 5);
        }
        const Bytes unit = {0x00, 0x00, 0x01, uint8_t(key ? 0xFD : 0xFC), uint8_t(0x80 | pictures), 0x5A, 0xA5,
                            0x33, 0x44, 0x55, 0x66, 0x77};
        out.insert(out.end(), unit.begin(), unit.end());
        out.insert(out.end(), es.begin() + long(units[u]), next < units.size() ? es.begin() + long(units[next]) : es.end());
        ++pictures;
        u = next;
    }
    return out;
}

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
    if (c.recorderUnits) {
        const Bytes marked = WithRecorderUnits(remuxel_test::readFile(raw), std::string(c.rawFormat) == "hevc");
        ASSERT_FALSE(marked.empty());
        ASSERT_TRUE(remuxel_test::writeFile(raw, marked));
    }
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
    std::vector<double> times;
    for (const auto& p : packets.value("packets", nlohmann::json::array()))
        if (p.contains("pts_time")) {
            times.push_back(std::stod(p.value("pts_time", "0")));
            last = std::max(last, times.back());
        }
    // AVI and MVQ files store no presentation times that ffprobe reads.
    const bool timed = std::string(c.target) != "avi" && std::string(c.target) != "mvq";
    if (timed) {
        EXPECT_NEAR(last - 1.96, 0.0, 1.001) << "a clock of 40 ms per picture, from wherever it starts";
    }
    if (c.recorderUnits && timed) {
        // Each picture at its own place on that clock.
        ASSERT_EQ(times.size(), 50u);
        std::sort(times.begin(), times.end());
        for (size_t i = 1; i < times.size(); ++i)
            EXPECT_NEAR(times[i] - times[0], 0.04 * double(i), 1.5e-3) << i;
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
    // ffmpeg decodes no H.265 from ASF, whatever its compression id.
    for (const char* target : {"ts", "ps", "mp4", "avi", "mvq"})
        cases.push_back({"h265_recorder_units", {"h265_aac", "libx265", "aac"}, "hevc", target, true});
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
