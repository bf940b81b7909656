// Transport streams whose pictures' times are not all written in their own
// PES headers: muxers that stamp only the key pictures, and a program map that
// moves the video to another PID half-way. Converted by remux-file into every
// target and judged by ffprobe against the times the pictures had before the
// edit: every picture is there, each at its source time after one constant
// shift, and the run names nothing as lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "TrackProbe.h"
#include "VeltraneTestSupport.h"

using namespace veltrane_test;
using remuxel_test::ProcessResult;
using remuxel_test::TempDir;

namespace {

using Bytes = std::vector<uint8_t>;

// 176x144 with a 48 kHz tone, H.264 without B pictures, as recorders send
// them, the same bytes on any machine; `rate` and `gop` set the pictures,
// `tail` what the muxer is told besides.
std::string Recording(const std::string& name, int seconds, const std::string& rate, int gop,
                      const std::vector<std::string>& tail = {})
{
    const std::string duration = std::to_string(seconds);
    return cachedFixture("ts_picture_times_" + name + ".ts",
                         Cat({{"-cpuflags", "0"}, LavfiPicture(duration, rate, "176x144", "testsrc"),
                              LavfiTone(duration), {"-threads", "1"},
                              X264Video(std::to_string(gop), "0", {"-x264-params", "cpu-independent=1"}),
                              AacAudio("64k"), kBitExactOutput, tail, {"-f", "mpegts"}}));
}

struct EditedSource {
    std::string path;              // the edited recording
    std::vector<double> pictures;  // its pictures' times before the edit, in order
};

std::vector<double> VideoTimes(const std::string& path)
{
    std::vector<double> times = SourceProbe(path, Untimed::kLeftOut).video.times;
    std::sort(times.begin(), times.end());
    return times;
}

// The video PES of a recording keep their times only on key pictures.
EditedSource StampedOnKeyPicturesOnly(const std::string& name, const std::string& rate, int gop)
{
    const std::string clean = Recording(name, 4, rate, gop);
    EXPECT_FALSE(clean.empty());
    Bytes bytes = remuxel_test::readFile(clean);
    EXPECT_GT(remuxel_test::stripTsPesStamps(&bytes, 0x100, true), 90u);
    return {ScratchFixture("ts_picture_times_" + name + "_keys_stamped.ts", bytes), VideoTimes(clean)};
}

// Three seconds on PID 0x100, then a new version of the program map puts
// the video on PID 0x200 for three more (the sound stays on 0x101), the
// clock going on.
EditedSource VideoMovedToAnotherPid()
{
    const std::string first = Recording("pid_first", 3, "25", 25);
    const std::string second =
        Recording("pid_second", 3, "25", 25, {"-output_ts_offset", "3.021333", "-streamid", "0:512", "-streamid", "1:257"});
    EXPECT_FALSE(first.empty());
    EXPECT_FALSE(second.empty());
    const Bytes joined =
        remuxel_test::joinTsWithNewPmt(remuxel_test::readFile(first), remuxel_test::readFile(second), 0x1000);
    std::vector<double> pictures = VideoTimes(first);
    const std::vector<double> later = VideoTimes(second);
    pictures.insert(pictures.end(), later.begin(), later.end());
    return {ScratchFixture("ts_picture_times_pid_moved.ts", joined), pictures};
}

struct TimesCase {
    const char* name;
    EditedSource (*make)();
};

const TimesCase kCases[] = {
    // A PES time a second (25 pictures a second) or two (30000/1001), the
    // pictures between without one: each follows the one before by one
    // frame.
    {"stamped_every_second", [] { return StampedOnKeyPicturesOnly("gop25", "25", 25); }},
    {"stamped_every_two_seconds_ntsc", [] { return StampedOnKeyPicturesOnly("gop60_ntsc", "30000/1001", 60); }},
    // The last picture on the first PID goes where its time puts it, before
    // the first on the new one.
    {"video_moved_to_another_pid", VideoMovedToAnotherPid},
};

TEST(TsPictureTimes, EveryPictureAtItsSourceTimeInEveryTarget)
{
    TempDir dir("ts_picture_times");
    for (const TimesCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const EditedSource source = c.make();
        ASSERT_FALSE(source.path.empty());
        ASSERT_GE(source.pictures.size(), 100u);
        for (const char* target : {"ts", "ps", "mp4", "flv", "avi", "asf", "mvq"}) {
            SCOPED_TRACE(target);
            const std::string out = dir.file(std::string(c.name) + "." + target);
            const ProcessResult run = RunTool({source.path, out, target});
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(CountSaid(run.err, "video"), 0) << run.err;
            const std::string readable = FfmpegReadable(out, target, out + ".back.ts");
            ASSERT_FALSE(readable.empty());
            std::vector<double> got = ProbeTracks(readable, Untimed::kLeftOut).video.times;
            ASSERT_EQ(got.size(), source.pictures.size());
            std::sort(got.begin(), got.end());
            const double shift = got.front() - source.pictures.front();
            for (size_t i = 0; i < got.size(); ++i) {
                ASSERT_NEAR(got[i] - shift, source.pictures[i], 1.5e-3) << "picture " << i;
            }
        }
    }
}

}  // namespace
