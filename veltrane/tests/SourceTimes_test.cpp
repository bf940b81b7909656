// Pictures whose times do not follow one steady rate: a camera that drops its
// rate at night and raises it again, a camera that stamps each picture on
// arrival (a few milliseconds early or late), a recorder that paused while it
// had pictures with B pictures coded ahead (their decoding times still count
// on the old clock), B pictures whose PES carry a presentation time but
// no decoding time, and MPEG-4 B-VOPs and H.264 and H.265 B pictures in an
// AVI, which times its chunks in decoding order (and our program stream made
// from the MPEG-4 one). Each source is converted by remux-file and judged by
// ffprobe with its default settings: every picture's time, index by index in
// file order, against the source's after one constant shift (presentation
// times where the target states them, decoding times for AVI and ASF, which
// state no others), the decoding times too where the target states both,
// ffmpeg decoding the same pictures in the same order, each shown at the
// source's time of it (index by index in the order shown), and copying the
// packets without a complaint of their decoding times. MVQ, which ffmpeg does
// not read, is judged through our TS of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "StampEdit.h"
#include "TrackProbe.h"
#include "VeltraneTestSupport.h"

using namespace veltrane_test;
using remuxel_test::ProcessResult;
using remuxel_test::TempDir;

namespace {

// The same bytes on any machine.
const std::vector<std::string> kExact =
    Cat({{"-threads", "1", "-cpuflags", "0"}, kBitExactOutput, {"-x264-params", "cpu-independent=1"}});

std::vector<std::string> Tone(const std::string& seconds) { return LavfiTone(seconds, "16000"); }

std::vector<std::string> X264(const std::string& bPictures) { return X264Video("25", bPictures); }

const std::vector<std::string> kAac = AacAudio("32k");
const std::vector<std::string> kTs = {"-f", "mpegts"};
const std::vector<std::string> kMp4 = {"-f", "mp4"};
// MPEG-4 part 2 with two B-VOPs between reference VOPs (lavc's name in the
// stream tells ffmpeg's decoder its transform, whatever the AVI writer's
// codec tag says); in AVI with the recorders' G.711, and in TS (which takes
// no G.711) as the judge of its presentation times.
const std::vector<std::string> kMpeg4B = {"-c:v", "mpeg4", "-g", "12", "-bf", "2"};
const std::vector<std::string> kMulawAvi = {"-c:a", "pcm_mulaw", "-f", "avi"};
const std::vector<std::string> kMp2Ts = {"-c:a", "mp2", "-f", "mpegts"};
// MPEG-2 with two B pictures between reference pictures.
const std::vector<std::string> kMpeg2B = {"-c:v", "mpeg2video", "-g", "12", "-bf", "2", "-threads", "1"};
// H.265 with two B pictures between references; the AVI names it HEVC
// (ffmpeg's AVI writer has no tag of its own for it).
const std::vector<std::string> kX265B = {"-c:v", "libx265", "-g", "25", "-pix_fmt", "yuv420p", "-x265-params",
                                         "log-level=error:bframes=2"};
const std::vector<std::string> kHevcTag = {"-tag:v", "HEVC"};
// 25 pictures a second for 2 s, 5 (12.5) a second for 10 s, 25 again to the
// end: long enough for the rate the source's clock shows to change.
const std::vector<std::string> kRateDrop = {"-vf", "select='lt(t\\,2)+gte(t\\,12)+not(mod(n\\,5))'"};
const std::vector<std::string> kRateHalf = {"-vf", "select='lt(t\\,2)+gte(t\\,12)+not(mod(n\\,2))'"};
// The same in a shorter span, as an MP4 with B pictures.
const std::vector<std::string> kRateDropShort = {"-vf", "select='lt(t\\,2)+gte(t\\,5)+not(mod(n\\,5))'"};
// Every third picture 5 ms late, every third 5 ms early (the first on
// time), on a clock of milliseconds.
const std::vector<std::string> kJitter = {"-vf", "settb=1/1000,setpts='PTS+(mod(N+1\\,3)-1)*5'", "-enc_time_base",
                                          "1/1000"};
// Both clocks moved on by 60 s after 2 s, as a recorder's pause.
const std::vector<std::string> kPause = {"-vf", "setpts='PTS+gte(T\\,2)*60/TB'", "-af",
                                         "asetpts='PTS+gte(T\\,2)*60/TB'"};
const std::vector<std::string> kPassthrough = {"-fps_mode", "passthrough"};
const std::vector<std::string> kVfr = {"-fps_mode", "vfr"};

const NamedRecipe kRecipes[] = {
    {"rate_drop.ts", Cat({LavfiPicture("15"), Tone("15"), kRateDrop, kPassthrough, X264("0"), kAac, kExact, kTs})},
    {"rate_half.ts", Cat({LavfiPicture("15"), Tone("15"), kRateHalf, kPassthrough, X264("0"), kAac, kExact, kTs})},
    {"rate_drop_b2.mp4", Cat({LavfiPicture("8"), Tone("8"), kRateDropShort, kVfr, X264("2"), kAac, kExact, kMp4})},
    {"jitter.ts", Cat({LavfiPicture("3"), Tone("3"), kJitter, kPassthrough, X264("0"), kAac, kExact, kTs})},
    {"jitter.mp4", Cat({LavfiPicture("3"), Tone("3"), kJitter, kPassthrough, X264("0"), kAac, kExact, kMp4})},
    {"pause_b3.ts", Cat({LavfiPicture("4"), Tone("4"), kPause, kPassthrough, X264("3"), kAac, kExact, kTs})},
    {"b3.ts", Cat({LavfiPicture("3"), Tone("3"), X264("3"), kAac, kExact, kTs})},
    {"b2_aac.ts", Cat({LavfiPicture("4"), Tone("4"), X264("2"), kAac, kExact, kTs})},
    {"mpeg4_b.avi", Cat({LavfiPicture("2"), Tone("2"), kMpeg4B, kMulawAvi})},
    {"mpeg4_b.ts", Cat({LavfiPicture("2"), Tone("2"), kMpeg4B, kMp2Ts})},
    {"mpeg4_b_aac.ts", Cat({LavfiPicture("3"), Tone("3"), kMpeg4B, kAac, kTs})},
    {"mpeg2_b2.ts", Cat({LavfiPicture("3"), Tone("3"), kMpeg2B, kMp2Ts})},
    {"b2.avi", Cat({LavfiPicture("2"), Tone("2"), X264("2"), kExact, kMulawAvi})},
    {"b2.ts", Cat({LavfiPicture("2"), Tone("2"), X264("2"), kExact, kMp2Ts})},
    {"h265_b2.avi", Cat({LavfiPicture("2"), Tone("2"), kX265B, kHevcTag, kMulawAvi})},
    {"h265_b2.ts", Cat({LavfiPicture("2"), Tone("2"), kX265B, kMp2Ts})},
};

std::string RecipePath(const std::string& name) { return RecipeFixture(kRecipes, "times_", name); }

// A source: an ffmpeg recipe; "nodts_" and a recipe of a transport stream,
// whose pictures then carry no decoding time; or "ps_of_" and a recipe, our
// program stream made from it.
std::string SourcePath(const std::string& name)
{
    static remuxel_test::MadeOnce sources;
    return sources.get(name, [&] {
        const std::string ours = "ps_of_";
        if (name.rfind(ours, 0) == 0) {
            const std::string from = RecipePath(name.substr(ours.size()));
            return from.empty() ? std::string() : ConvertedFixture(from, "ps");
        }
        const std::string edited = "nodts_";
        if (name.rfind(edited, 0) != 0)
            return RecipePath(name);
        const std::string from = RecipePath(name.substr(edited.size()));
        if (from.empty())
            return std::string();
        // Every video PES keeps its presentation time and loses its decoding time.
        std::vector<uint8_t> ts = remuxel_test::readFile(from);
        if (remuxel_test::dropVideoDecodingTimes(&ts, {{0, SIZE_MAX}}) <= 0) {
            ADD_FAILURE() << "no decoding times to take out of " << from;
            return std::string();
        }
        return ScratchFixture("times_" + name, ts);
    });
}

struct Row {
    const char* source;
    std::vector<const char*> targets;
    // The source whose times the judge reads, where not the source's own (one
    // that lost its decoding times is judged by the stream that had them:
    // its presentation times; the decoding times derived from the order of
    // the pictures need only go forward and come no later than the pictures
    // are shown).
    const char* reference = nullptr;
};

const Row kRows[] = {
    // MP4 and FLV count pictures at a rate: each picture takes its own time.
    {"rate_drop.ts", {"mp4", "flv", "ts"}},
    {"rate_half.ts", {"mp4", "flv"}},
    {"rate_drop_b2.mp4", {"mp4", "flv"}},
    {"jitter.ts", {"mp4", "flv"}},
    {"jitter.mp4", {"mp4", "flv"}},
    // The two pictures decoded first after the pause keep their decoding
    // times on the old clock, shown on the new one.
    {"pause_b3.ts", {"ts", "ps", "mp4", "flv", "avi", "asf"}},
    {"nodts_b3.ts", {"ts", "ps", "mp4", "flv", "avi", "asf", "mvq"}, "b3.ts"},
    {"nodts_b2_aac.ts", {"ts", "ps", "mp4", "flv", "avi", "asf", "mvq"}, "b2_aac.ts"},
    // MPEG-2 and MPEG-4 part 2 state no reorder depth: their B pictures
    // show it (AVI, FLV and ASF refuse MPEG-2 video, FLV MPEG-4 part 2).
    {"nodts_mpeg2_b2.ts", {"ts", "ps", "mp4", "mvq"}, "mpeg2_b2.ts"},
    {"nodts_mpeg4_b_aac.ts", {"ts", "ps", "mp4", "avi", "asf", "mvq"}, "mpeg4_b_aac.ts"},
    // Each reference VOP is shown after the B-VOPs decoded after it; the AVI
    // states no presentation times: the TS of the same pictures does.
    {"mpeg4_b.avi", {"ts", "ps", "mp4", "avi", "asf"}, "mpeg4_b.ts"},
    {"ps_of_mpeg4_b.avi", {"ts", "ps", "mp4"}, "mpeg4_b.ts"},
    // H.264 and H.265 with B pictures in an AVI: each picture is shown by
    // its order count (FLV takes no H.265, and ffmpeg reads none in ASF
    // unless told the codec).
    {"b2.avi", {"ts", "ps", "mp4", "flv", "avi", "asf"}, "b2.ts"},
    {"h265_b2.avi", {"ts", "ps", "mp4", "avi"}, "h265_b2.ts"},
};

using Case = RowTarget<Row>;

// The digests of the decoded pictures, in the order ffmpeg gives them (the
// order they are shown), and each one's time in seconds to `shown` (as the
// file states it: ffmpeg is told not to close a jump of a stream's clock); what
// ffmpeg said of the file goes to `errors`, less its own output's complaints
// of times that its steady rate rounds together (the sources give them too).
std::vector<std::string> DecodedPictures(const std::string& path, std::string* errors, std::vector<double>* shown)
{
    const ProcessResult r = remuxel_test::ffmpegDecodedOutput(
        path, {"-copyts", "-map", "0:v:0", "-fps_mode", "passthrough", "-enc_time_base", "-1", "-f", "framemd5"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    errors->clear();
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);)
        if (line.find("non monotonically increasing dts to muxer") == std::string::npos)
            *errors += line + "\n";
    // "#tb 0: 1/90000", then "0, pts, dts, duration, size, md5" a picture.
    shown->clear();
    double unit = 0;
    std::istringstream frames(r.out);
    for (std::string line; std::getline(frames, line);) {
        long long num = 0, den = 0, pts = 0;
        if (std::sscanf(line.c_str(), "#tb 0: %lld/%lld", &num, &den) == 2 && den > 0)
            unit = double(num) / double(den);
        else if (!line.empty() && line[0] != '#' && std::sscanf(line.c_str(), "%*d, %lld,", &pts) == 1)
            shown->push_back(double(pts) * unit);
    }
    return FrameMd5sOf(r.out);
}

// What ffmpeg says of the decoding times copying every packet of the file
// as it is (a muxer takes only decoding times that go forward).
std::string CopyComplaints(const std::string& path)
{
    const ProcessResult r = remuxel_test::runProcess(
        {"ffmpeg", "-hide_banner", "-nostdin", "-v", "warning", "-i", path, "-map", "0", "-c", "copy", "-f", "null", "-"});
    std::string complaints = r.exitCode != 0 ? "ffmpeg exited with " + std::to_string(r.exitCode) + "\n" : "";
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);)
        if (line.find("dts") != std::string::npos)
            complaints += line + "\n";
    return complaints;
}

class SourceTimes : public ::testing::TestWithParam<Case> {};

TEST_P(SourceTimes, EveryPictureAtItsSourceTime)
{
    const Case& c = GetParam();
    const std::string source = SourcePath(c.row->source);
    const std::string reference = c.row->reference ? SourcePath(c.row->reference) : source;
    ASSERT_FALSE(source.empty());
    ASSERT_FALSE(reference.empty());
    TempDir dir("sourcetimes");
    const std::string out = dir.file("out." + c.target);
    const ProcessResult run = RunTool({source, out, c.target});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string judged = FfmpegReadable(out, c.target, dir.file("back.ts"));
    ASSERT_FALSE(judged.empty());

    const ProbedTrack& want = SourceProbe(reference, Untimed::kLeftOut).video;
    const ProbedTrack got = ProbeTracks(judged, Untimed::kLeftOut).video;
    ASSERT_EQ(got.packets, want.packets);
    // AVI and ASF state one time per picture, in decoding order.
    const bool decodingOnly = c.target == "avi" || c.target == "asf";
    if (decodingOnly) {
        ExpectSameTimes(got.times, want.decoding, "decoding times");
    } else if (c.row->reference) {
        ExpectSameTimes(got.times, want.times, "presentation times");
        for (size_t i = 0; i < got.decoding.size(); ++i) {
            EXPECT_LE(got.decoding[i], got.times[i] + 1e-9) << "picture " << i;
            if (i > 0) {
                EXPECT_GT(got.decoding[i], got.decoding[i - 1]) << "picture " << i;
            }
        }
    } else {
        ExpectSameTimes(got.times, want.times, "presentation times");
        ExpectSameTimes(got.decoding, want.decoding, "decoding times");
    }
    // The same pictures, decoded in the same order (each once: ffmpeg is told
    // not to make the rate steady), each shown at its source time.
    std::string errors, sourceErrors;
    std::vector<double> shown, sourceShown;
    EXPECT_EQ(DecodedPictures(judged, &errors, &shown), DecodedPictures(reference, &sourceErrors, &sourceShown));
    EXPECT_EQ(errors, "");
    ExpectSameTimes(shown, sourceShown, "times of the pictures shown");
    EXPECT_EQ(CopyComplaints(judged), "");
}

INSTANTIATE_TEST_SUITE_P(Sources, SourceTimes, ::testing::ValuesIn(CasesOfRows(kRows)), RowTargetName());

}  // namespace
