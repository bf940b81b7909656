// Sources whose pictures are decoded in another order than they are shown
// (B pictures), made by ffmpeg in TS, FLV and MP4 (and in PS by our writer), converted by remux-file to
// every target that keeps presentation times: ffmpeg decodes each output
// without a message, the decoded pictures equal the source's, the
// pictures are shown at the source's times (sorted PTS lists, each counted
// from its first), and decoding times only go forward.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>

#include "VeltraneTestSupport.h"

using namespace veltrane_test;
using remuxel_test::ProcessResult;
using remuxel_test::TempDir;

namespace {

struct BSource {
    const char* name;
    std::vector<std::string> video;  // ffmpeg video encoder arguments
    const char* audio;               // audio encoder
    bool h264;                       // FLV carries it
    bool statesDepth;                // the sequence parameter set states the reorder depth
};

// Two seconds of 320x240 at 25 frames per second; one key picture a second.
const BSource kSources[] = {
    {"h264_bf2", {"-c:v", "libx264", "-bf", "2", "-g", "25"}, "aac", true, true},
    {"h264_bf3_pyramid", {"-c:v", "libx264", "-bf", "3", "-x264-params", "b-pyramid=normal", "-g", "25"}, "aac", true, true},
    {"h265_b", {"-c:v", "libx265", "-g", "25", "-x265-params", "log-level=error:bframes=3"}, "aac", false, true},
    {"mpeg2_b", {"-c:v", "mpeg2video", "-bf", "2", "-g", "12", "-q:v", "4"}, "mp2", false, false},
};

// The source in a container, made once per build tree: "ts" and "flv" by
// ffmpeg; "ps" by our program stream writer from the ffmpeg-made TS (ffmpeg
// writes program streams without a stream map, which the program stream
// parser does not take yet); "mvq" by our MVQ writer, whose frames keep one
// time each (the presentation time), so that the decoding times are derived.
// "mp4" by ffmpeg too: composition offsets and an edit list, read on the
// whole-file road.
std::string MakeSource(const BSource& s, const std::string& form)
{
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2",
                                     "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2"};
    args.insert(args.end(), s.video.begin(), s.video.end());
    if (form == "mp4")
        args.insert(args.end(), {"-threads", "1"});
    const std::string container = form == "flv" || form == "mp4" ? form : "mpegts";
    const std::vector<std::string> tail = {"-pix_fmt", "yuv420p", "-c:a", s.audio, "-b:a", "96k", "-f", container};
    args.insert(args.end(), tail.begin(), tail.end());
    const std::string made = cachedFixture(
        std::string("bframes_") + s.name + "." + (container == "mpegts" ? std::string("ts") : container), args);
    if ((form != "ps" && form != "mvq") || made.empty())
        return made;
    const std::string ps = made.substr(0, made.size() - 3) + "." + form;
    if (std::filesystem::exists(ps))
        return ps;
    const std::string part = ps + ".part" + std::to_string(getpid());
    const ProcessResult run = RunTool({made, part, form});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    if (run.exitCode != 0)
        return std::string();
    remuxel_test::publishOnce(part, ps);
    return ps;
}

// The video packets' presentation times in milliseconds, sorted, each less
// the smallest.
std::vector<int64_t> SortedVideoPts(const std::string& path)
{
    nlohmann::json j = remuxel_test::ffprobeJson(
        {"-select_streams", "v:0", "-show_entries", "packet=pts_time", path});
    std::vector<int64_t> pts;
    for (const auto& p : j.value("packets", nlohmann::json::array())) {
        if (p.contains("pts_time"))
            pts.push_back(std::llround(std::stod(p["pts_time"].get<std::string>()) * 1000.0));
    }
    std::sort(pts.begin(), pts.end());
    if (!pts.empty()) {
        const int64_t first = pts.front();
        for (int64_t& t : pts)
            t -= first;
    }
    return pts;
}

// True when the video packets' decoding times rise strictly (what a muxer
// fed with them checks before it says "non monotonically increasing dts").
bool VideoDtsRise(const std::string& path)
{
    nlohmann::json j = remuxel_test::ffprobeJson({"-select_streams", "v:0", "-show_entries", "packet=dts", path});
    bool first = true;
    int64_t last = 0;
    for (const auto& p : j.value("packets", nlohmann::json::array())) {
        if (!p.contains("dts"))
            return false;
        const int64_t dts = p["dts"].get<int64_t>();
        if (!first && dts <= last)
            return false;
        first = false;
        last = dts;
    }
    return !first;
}

struct Reference {
    std::vector<std::string> md5s;
    std::vector<int64_t> pts;
};

const Reference& ReferenceOf(const std::string& path)
{
    static std::mutex lock;
    static std::map<std::string, Reference> cache;
    std::lock_guard<std::mutex> guard(lock);
    auto found = cache.find(path);
    if (found != cache.end())
        return found->second;
    Reference r;
    r.md5s = VideoFrameMd5s(path);
    r.pts = SortedVideoPts(path);
    return cache.emplace(path, r).first->second;
}

struct BCase {
    size_t source;
    const char* form;
    const char* target;
};

void PrintTo(const BCase& c, std::ostream* os) { *os << kSources[c.source].name << " " << c.form << " to " << c.target; }

class BFrames : public ::testing::TestWithParam<BCase> {};

TEST_P(BFrames, PicturesKeepTheirPresentationOrder)
{
    const BCase c = GetParam();
    const std::string source = MakeSource(kSources[c.source], c.form);
    ASSERT_FALSE(source.empty());
    // ffmpeg does not read MVQ: the TS it was made from stands for it.
    const std::string judged = std::string(c.form) == "mvq" ? MakeSource(kSources[c.source], "ts") : source;
    const Reference& reference = ReferenceOf(judged);
    ASSERT_EQ(reference.md5s.size(), 50u);
    ASSERT_EQ(reference.pts.size(), 50u);
    ASSERT_EQ(remuxel_test::ffmpegDecodeErrors(judged), "");

    TempDir dir("bframes");
    const std::string out = dir.file(std::string("out.") + c.target);
    const ProcessResult run = RunTool({source, out, c.target});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");

    EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(out), "");
    EXPECT_EQ(VideoFrameMd5s(out), reference.md5s);
    EXPECT_EQ(SortedVideoPts(out), reference.pts);
    EXPECT_TRUE(VideoDtsRise(out));
}

std::vector<BCase> AllCases()
{
    std::vector<BCase> cases;
    for (size_t s = 0; s < sizeof kSources / sizeof kSources[0]; ++s) {
        for (const char* form : {"ts", "ps", "flv", "mvq", "mp4"}) {
            if (std::string(form) == "flv" && !kSources[s].h264)
                continue;
            if (std::string(form) == "mvq" && !kSources[s].statesDepth)
                continue;
            for (const char* target : {"ts", "ps", "mp4", "flv"}) {
                if (std::string(target) == "flv" && !kSources[s].h264)
                    continue;
                cases.push_back({s, form, target});
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(SourcesAndTargets, BFrames, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<BCase>& info) {
                             return std::string(kSources[info.param.source].name) + "_" + info.param.form + "_to_" +
                                    info.param.target;
                         });

}  // namespace
