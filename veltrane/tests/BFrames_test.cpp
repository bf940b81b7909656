// Sources whose pictures are decoded in another order than they are shown
// (B pictures), made by ffmpeg in TS, FLV, MP4 and PS (and in PS by our writer), converted by remux-file to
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
    bool statesDepth;                // the sequence parameter set states the reorder depth (else observed)
    const char* raw;                 // ffmpeg's raw stream muxer: its raw stream is timed by display places
    bool rawOnly;                    // only its raw stream is converted here
    bool placesUntimed;              // pictures without a time of their own are placed by the picture order
};

// Two seconds of 320x240 at 25 frames per second; one key picture a second.
const BSource kSources[] = {
    {"h264_bf2", {"-c:v", "libx264", "-bf", "2", "-g", "25"}, "aac", true, true, "h264", false, true},
    {"h264_bf3_pyramid", {"-c:v", "libx264", "-bf", "3", "-x264-params", "b-pyramid=normal", "-g", "25"}, "aac", true, true, "h264", false, true},
    {"h265_b", {"-c:v", "libx265", "-g", "25", "-x265-params", "pools=1:frame-threads=1:log-level=error:bframes=3"},
     "aac", false, true, "hevc", false, true},
    {"mpeg2_b", {"-c:v", "mpeg2video", "-bf", "2", "-g", "12", "-q:v", "4"}, "mp2", false, false, "mpeg2video", false, true},
    {"mpeg4_b", {"-c:v", "mpeg4", "-bf", "2", "-g", "12", "-q:v", "4"}, "mp2", false, false, "m4v", true, false},
};

// The source in a container, made once per build tree (our conversions once per build of the
// tool): "ts" and "flv" by
// ffmpeg; "ps" by our program stream writer from the ffmpeg-made TS (ffmpeg
// writes program streams without a stream map, which the program stream
// parser does not take yet); "mvq" by our MVQ writer, whose frames keep one
// time each (the presentation time), so that the decoding times are derived
// (from the depth the parameter set states, else the one observed); "es",
// the raw video stream, by ffmpeg; "mp4" by ffmpeg too: composition
// offsets and an edit list, read on the whole-file road; "vob" and "mpg",
// ffmpeg's program streams (DVD and MPEG-1 system, no stream map), whose PES
// packets are filled by size, so that a picture beginning second in a PES has
// no time of its own. These take MPEG audio, not AAC (and FLV takes no Layer
// II, so the H.264 ones, which go to FLV too, have no audio); x264 runs on one
// thread for them (x265 always does), so that "psts", the TS made with the
// same arguments, holds the same pictures and stands for them.
std::string MakeSource(const BSource& s, const std::string& form)
{
    if (form == "es") {
        // The raw elementary stream: no times at all.
        std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2"};
        args.insert(args.end(), s.video.begin(), s.video.end());
        for (const char* a : {"-pix_fmt", "yuv420p", "-f", s.raw})
            args.push_back(a);
        return cachedFixture(std::string("bframes_") + s.name + "." + s.raw, args);
    }
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2",
                                     "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2"};
    args.insert(args.end(), s.video.begin(), s.video.end());
    const bool programStream = form == "vob" || form == "mpg" || form == "psts";
    if (form == "mp4" || (programStream && s.h264))
        args.insert(args.end(), {"-threads", "1"});
    const std::string container = form == "flv" || form == "mp4" || form == "vob" ? form
                                  : form == "mpg"                                ? "mpeg"
                                                                                 : "mpegts";
    args.insert(args.end(), {"-pix_fmt", "yuv420p"});
    if (programStream && s.h264)
        args.push_back("-an");
    else
        args.insert(args.end(), {"-c:a", programStream ? "mp2" : s.audio, "-b:a", "96k"});
    args.insert(args.end(), {"-f", container});
    const std::string extension = container == "mpegts" ? std::string(form == "psts" ? "ps.ts" : "ts")
                                  : container == "mpeg" ? std::string("mpg")
                                                        : container;
    const std::string made = cachedFixture(std::string("bframes_") + s.name + "." + extension, args);
    if ((form != "ps" && form != "mvq") || made.empty())
        return made;
    return ConvertedFixture(made, form);
}

// What ffprobe and ffmpeg see of a file's pictures, each asked once: the video
// packets' presentation times in milliseconds, sorted, each less the smallest;
// whether their decoding times rise strictly (what a muxer fed with them
// checks before it says "non monotonically increasing dts"); the decoded
// pictures' digests in output order; what ffmpeg says decoding the file
// (every stream it picks by default, as ffmpegDecodeErrors does).
struct Pictures {
    std::vector<int64_t> pts;
    bool dtsRise = false;
    std::vector<std::string> md5s;
    std::string decodeErrors;
};

Pictures PicturesOf(const std::string& path)
{
    Pictures pictures;
    nlohmann::json j = remuxel_test::ffprobeJson(
        {"-select_streams", "v:0", "-show_entries", "packet=pts_time,dts", path});
    bool first = true;
    bool rising = true;
    int64_t last = 0;
    for (const auto& p : j.value("packets", nlohmann::json::array())) {
        if (p.contains("pts_time"))
            pictures.pts.push_back(std::llround(std::stod(p["pts_time"].get<std::string>()) * 1000.0));
        if (!p.contains("dts")) {
            rising = false;
            continue;
        }
        const int64_t dts = p["dts"].get<int64_t>();
        if (!first && dts <= last)
            rising = false;
        first = false;
        last = dts;
    }
    pictures.dtsRise = rising && !first;
    std::sort(pictures.pts.begin(), pictures.pts.end());
    if (!pictures.pts.empty()) {
        const int64_t smallest = pictures.pts.front();
        for (int64_t& t : pictures.pts)
            t -= smallest;
    }
    // One decoding run serves both: the first picture stream's digests on the
    // standard output, and every stream picked by default decoded to nothing.
    const remuxel_test::ProcessResult r = remuxel_test::runProcess(
        {"ffmpeg", "-hide_banner", "-nostdin", "-v", "error", "-i", path, "-map", "0:v:0", "-f", "framemd5", "-",
         "-f", "null", "-"});
    pictures.decodeErrors = r.exitCode != 0 && r.err.empty() ? "ffmpeg exited with " + std::to_string(r.exitCode) : r.err;
    pictures.md5s = FrameMd5sOf(r.out);
    return pictures;
}

const Pictures& ReferenceOf(const std::string& path)
{
    static std::mutex lock;
    static std::map<std::string, Pictures> cache;
    std::lock_guard<std::mutex> guard(lock);
    auto found = cache.find(path);
    if (found != cache.end())
        return found->second;
    return cache.emplace(path, PicturesOf(path)).first->second;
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
    // ffmpeg does not read MVQ, raw streams hold no times and some pictures
    // of "vob" and "mpg" have none: the TS made with the same arguments stands
    // for them.
    const std::string form = c.form;
    const bool programStream = form == "vob" || form == "mpg";
    const bool standIn = form == "mvq" || form == "es" || programStream;
    const std::string judged = standIn ? MakeSource(kSources[c.source], programStream ? "psts" : "ts") : source;
    const Pictures& reference = ReferenceOf(judged);
    ASSERT_EQ(reference.md5s.size(), 50u);
    ASSERT_EQ(reference.pts.size(), 50u);
    ASSERT_EQ(reference.decodeErrors, "");

    TempDir dir("bframes");
    const std::string out = dir.file(std::string("out.") + c.target);
    const ProcessResult run = RunTool({source, out, c.target});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");

    const Pictures pictures = PicturesOf(out);
    EXPECT_EQ(pictures.decodeErrors, "");
    EXPECT_EQ(pictures.md5s, reference.md5s);
    EXPECT_EQ(pictures.pts, reference.pts);
    EXPECT_TRUE(pictures.dtsRise);
}

std::vector<BCase> AllCases()
{
    std::vector<BCase> cases;
    for (size_t s = 0; s < sizeof kSources / sizeof kSources[0]; ++s) {
        for (const char* form : {"ts", "ps", "flv", "mvq", "mp4", "es", "vob", "mpg"}) {
            if (std::string(form) == "flv" && !kSources[s].h264)
                continue;
            if (kSources[s].rawOnly && std::string(form) != "es")
                continue;
            // Pictures without a time of their own are placed by MPEG video's
            // temporal_reference or H.264's picture order count.
            if ((std::string(form) == "vob" || std::string(form) == "mpg") && !kSources[s].placesUntimed)
                continue;
            // The MPEG-1 system layout differs from the DVD one only in its
            // packs: H.264 stands for the codecs there.
            if (std::string(form) == "mpg" && !kSources[s].h264)
                continue;
            // Raw streams are timed by MPEG video's temporal_reference,
            // H.264's and H.265's picture order counts and MPEG-4's VOP times.
            if (std::string(form) == "es" && !kSources[s].raw)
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

// The smallest presentation time of a stream's packets, in milliseconds.
int64_t StartMs(const std::string& path, const char* stream)
{
    nlohmann::json j = remuxel_test::ffprobeJson({"-select_streams", stream, "-show_entries", "packet=pts_time", path});
    int64_t start = INT64_MAX;
    for (const auto& p : j.value("packets", nlohmann::json::array())) {
        if (p.contains("pts_time"))
            start = std::min<int64_t>(start, std::llround(std::stod(p["pts_time"].get<std::string>()) * 1000.0));
    }
    return start;
}

// A recorder whose 90 kHz clock wraps (2^33 ticks, 26.5 hours) in the middle
// of the recording, with B pictures, so that at the wrap a picture's PTS has
// wrapped while its DTS has not. Every picture keeps its source time across
// the wrap, decoding times go forward, and the audio stays where it was
// against the video. Program streams are judged by the TS made with the same
// arguments; MVQ, which ffmpeg does not read, by our TS made from it.
struct WrapCase {
    const char* name;
    const char* form;  // "ts" or "vob"
    const char* target;
};

std::vector<std::string> WrapCodecs(const std::string& name)
{
    if (name == "mpeg2")
        return {"-c:v", "mpeg2video", "-bf", "2", "-g", "12", "-q:v", "4", "-c:a", "mp2"};
    // H.264 in a program stream: pictures that begin inside a PES are placed
    // by their picture order count.
    return {"-c:v", "libx264", "-threads", "1", "-bf", "2", "-g", "25", "-c:a", name == "h264_mp2" ? "mp2" : "aac"};
}

std::vector<WrapCase> WrapCases()
{
    std::vector<WrapCase> cases;
    for (const char* target : {"ts", "ps", "mvq", "mp4"}) {
        cases.push_back({"h264", "ts", target});
        cases.push_back({"mpeg2", "vob", target});
        cases.push_back({"h264_mp2", "vob", target});
    }
    return cases;
}

std::string WrapSource(const WrapCase& c, const std::string& container)
{
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=4",
                                     "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=4"};
    const std::vector<std::string> codecs = WrapCodecs(c.name);
    args.insert(args.end(), codecs.begin(), codecs.end());
    // The clock wraps about two seconds in.
    args.insert(args.end(), {"-pix_fmt", "yuv420p", "-output_ts_offset", "95441.5", "-f", container});
    return cachedFixture(std::string("wrap_") + c.name + "." + (container == "mpegts" ? "ts" : container), args);
}

class WrappingClock : public ::testing::TestWithParam<WrapCase> {};

TEST_P(WrappingClock, PicturesKeepTheirTimesAcrossTheWrap)
{
    const WrapCase& c = GetParam();
    const std::string source = WrapSource(c, std::string(c.form) == "ts" ? "mpegts" : c.form);
    const std::string judged = WrapSource(c, "mpegts");
    ASSERT_FALSE(source.empty());
    ASSERT_FALSE(judged.empty());
    const Pictures& reference = ReferenceOf(judged);
    ASSERT_EQ(reference.pts.size(), 100u);
    const int64_t sourceOffset = StartMs(judged, "a:0") - StartMs(judged, "v:0");

    TempDir dir("wrap");
    std::string out = dir.file(std::string(c.name) + "." + c.target);
    ProcessResult run = RunTool({source, out, c.target});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    if (std::string(c.target) == "mvq") {
        const std::string ts = dir.file(std::string(c.name) + ".mvq.ts");
        run = RunTool({out, ts, "ts"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        out = ts;
    }
    const Pictures pictures = PicturesOf(out);
    EXPECT_EQ(pictures.decodeErrors, "");
    EXPECT_EQ(pictures.pts, reference.pts);
    EXPECT_TRUE(pictures.dtsRise);
    EXPECT_NEAR(StartMs(out, "a:0") - StartMs(out, "v:0"), sourceOffset, 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, WrappingClock, ::testing::ValuesIn(WrapCases()),
                         [](const ::testing::TestParamInfo<WrapCase>& info) {
                             return std::string(info.param.name) + "_" + info.param.form + "_to_" + info.param.target;
                         });

// Presentation and decoding times (90 kHz) of every video PES in a TS or PS
// file we wrote; the decoding time equals the presentation time where the
// header holds only one.
std::vector<std::pair<int64_t, int64_t>> VideoPesTimes(const std::vector<uint8_t>& bytes)
{
    auto time = [](const uint8_t* t) {
        return (int64_t((t[0] >> 1) & 7) << 30) | (int64_t(t[1]) << 22) | (int64_t(t[2] >> 1) << 15) |
               (int64_t(t[3]) << 7) | int64_t(t[4] >> 1);
    };
    std::vector<std::pair<int64_t, int64_t>> times;
    for (size_t i = 0; i + 19 <= bytes.size(); ++i) {
        const uint8_t* p = &bytes[i];
        if (p[0] != 0 || p[1] != 0 || p[2] != 1 || p[3] != 0xE0 || (p[6] >> 6) != 2 || (p[7] >> 6) < 2)
            continue;
        const int64_t pts = time(p + 9);
        times.emplace_back(pts, (p[7] >> 6) == 3 ? time(p + 14) : pts);
    }
    return times;
}

// MPEG-1/2 video without B pictures keeps one time per picture in TS and PS
// output (the one-frame gap ffmpeg's muxers put between the times is no order
// to keep; only the PS writer's own gap stays) and MP4 gets no composition
// offsets. With B pictures every picture keeps its source's times, the first
// one included, which is written before the order is known.
TEST(MpegVideoOrder, DecodingTimesDifferOnlyWhereBPicturesAre)
{
    const std::vector<std::string> input = {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2",
                                            "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2"};
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool reordered;
    };
    auto with = [&](std::vector<std::string> tail) {
        std::vector<std::string> all = input;
        all.insert(all.end(), tail.begin(), tail.end());
        return all;
    };
    const Case cases[] = {
        {"nob_mpeg2.ts", with({"-c:v", "mpeg2video", "-bf", "0", "-g", "12", "-c:a", "mp2", "-f", "mpegts"}), false},
        {"nob_mpeg1.mpg", with({"-c:v", "mpeg1video", "-bf", "0", "-g", "12", "-c:a", "mp2", "-f", "mpeg"}), false},
        {"b_mpeg2.ts", with({"-c:v", "mpeg2video", "-bf", "2", "-g", "12", "-c:a", "mp2", "-f", "mpegts"}), true},
    };
    TempDir dir("mpegorder");
    for (const Case& c : cases) {
        const std::string source = cachedFixture(c.name, c.args);
        ASSERT_FALSE(source.empty());
        // The program stream writer puts every decoding time one frame
        // (3600 ticks at 25 per second) ahead of its presentation time.
        for (const auto& [target, writerGap] : {std::pair<const char*, int64_t>{"ts", 0}, {"ps", 3600}}) {
            SCOPED_TRACE(std::string(c.name) + " to " + target);
            const std::string out = dir.file(std::string("out.") + target);
            const ProcessResult run = RunTool({source, out, target});
            ASSERT_EQ(run.exitCode, 0) << run.err;
            const auto times = VideoPesTimes(remuxel_test::readFile(out));
            ASSERT_EQ(times.size(), 50u);
            size_t differing = 0;
            int64_t lastDts = -1;
            for (const auto& t : times) {
                differing += t.first - t.second != writerGap;
                EXPECT_GT(t.second, lastDts) << "decoding times go forward";
                EXPECT_LE(t.second, t.first);
                lastDts = t.second;
            }
            EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(out), "");
            if (c.reordered) {
                EXPECT_GT(differing, 0u);
                EXPECT_EQ(times[0].first - times[0].second, writerGap + 3600) << "the first picture keeps its gap";
            } else {
                EXPECT_EQ(differing, 0u);
            }
        }
        SCOPED_TRACE(std::string(c.name) + " to mp4");
        const std::string mp4 = dir.file("out.mp4");
        const ProcessResult run = RunTool({source, mp4, "mp4"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::vector<uint8_t> bytes = remuxel_test::readFile(mp4);
        const bool hasCtts = std::search(bytes.begin(), bytes.end(), std::begin("ctts"), std::end("ctts") - 1) != bytes.end();
        EXPECT_EQ(hasCtts, c.reordered);
    }
}

}  // namespace
