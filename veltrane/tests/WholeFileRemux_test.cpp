// Sources the parsing library reads only as whole files (MP4, MOV, 3GP, ASF)
// through remux-file, which takes them on the FileToFile road: the output
// decodes without a complaint and its pictures equal the source's. MP4 files
// of our own writer are read back the same way, and MP4 files whose NAL
// lengths are 2 bytes long keep every picture at its source time.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TrackProbe.h"
#include "VeltraneTestSupport.h"

namespace {

using remuxel_test::TempDir;
using namespace veltrane_test;

std::vector<std::string> Sources(const char* size = "320x240")
{
    return {"-f", "lavfi", "-i", std::string("testsrc=size=") + size + ":rate=25:duration=2", "-f", "lavfi", "-i",
            "sine=frequency=440:sample_rate=48000:duration=2"};
}

std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Case {
    const char* name;  // fixture name
    std::vector<std::string> args;
    const char* target;
    // The source goes through our own MP4 writer first, and that file is
    // what is converted to the target.
    bool throughOurMp4 = false;
    const char* audioCodec = "aac";  // of the output
    // Other than 4: the MP4 source is rewritten to NAL lengths of this many
    // bytes (its avcC or hvcC saying so), and each picture must come out at
    // its time.
    int nalLengthSize = 4;
};

// Sources with B pictures are judged with their presentation times in
// BFrames_test.cpp.
const std::vector<Case>& Cases()
{
    static const std::vector<Case> cases = {
        {"wf-h264-aac.mp4",
         With(Sources(), {"-c:v", "libx264", "-bf", "0", "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "aac", "-f", "mp4"}),
         "ts"},
        {"wf-h264-aac.mp4", {}, "mp4"},
        {"wf-h265-aac.mp4",
         With(Sources(), {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "log-level=error:bframes=0:keyint=25",
                          "-pix_fmt", "yuv420p", "-c:a", "aac", "-f", "mp4"}),
         "ts"},
        {"wf-h265-aac.mp4", {}, "mp4"},
        {"wf-mpeg4-aac.mp4", With(Sources(), {"-c:v", "mpeg4", "-q:v", "5", "-g", "25", "-c:a", "aac", "-f", "mp4"}),
         "ts"},
        {"wf-mpeg4-aac.mp4", {}, "mp4"},
        {"wf-h264-aac-faststart.mov",
         With(Sources(), {"-c:v", "libx264", "-bf", "0", "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "aac", "-movflags",
                          "+faststart", "-f", "mov"}),
         "ts"},
        {"wf-h264-aac.3gp",
         With(Sources("176x144"), {"-c:v", "libx264", "-bf", "0", "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "aac",
                                   "-ar", "16000", "-f", "3gp"}),
         "mp4"},
        {"wf-h264-aac.asf",
         With(Sources(), {"-c:v", "libx264", "-bf", "0", "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "aac", "-f", "asf"}),
         "ts"},
        {"wf-h264-aac.asf", {}, "mp4"},
        {"wf-mpeg4-aac.asf", With(Sources(), {"-c:v", "mpeg4", "-vtag", "MP4S", "-q:v", "5", "-g", "25", "-c:a", "aac", "-f", "asf"}),
         "ts"},
        // MP4 files of our own writer: a large mdat (64-bit size), chunk
        // offsets in "co64", an edit list, and a version 1 movie header when
        // a time needs 64 bits.
        {"wf-h264-aac.ts",
         With(Sources(), {"-c:v", "libx264", "-threads", "1", "-bf", "0", "-g", "25", "-pix_fmt", "yuv420p", "-c:a",
                          "aac", "-f", "mpegts"}),
         "ts", true},
        {"wf-h264-aac.ts", {}, "mp4", true},
        {"wf-h265-aac.ts",
         With(Sources(), {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params",
                          "log-level=error:pools=1:bframes=0:keyint=25", "-pix_fmt", "yuv420p", "-c:a", "aac", "-f",
                          "mpegts"}),
         "ts", true},
        {"wf-mjpeg-alaw.avi",
         With(Sources(), {"-c:v", "mjpeg", "-q:v", "5", "-pix_fmt", "yuvj420p", "-c:a", "pcm_alaw", "-ar", "8000", "-f",
                          "avi"}),
         "avi", true, "pcm_alaw"},
        {"wf-h264-aac.mp4", {}, "ts", false, "aac", 2},
        {"wf-h265-aac.mp4", {}, "mp4", false, "aac", 2},
    };
    return cases;
}

std::string SourceOf(const Case& c)
{
    for (const Case& maker : Cases())
        if (std::string(maker.name) == c.name && !maker.args.empty())
            return cachedFixture(c.name, maker.args);
    return std::string();
}

class WholeFileRemux : public ::testing::TestWithParam<size_t> {};

TEST_P(WholeFileRemux, DecodesSilentlyWithTheSourcesPictures)
{
    const Case& c = Cases()[GetParam()];
    SCOPED_TRACE(std::string(c.name) + " to " + c.target);
    TempDir dir("wholefile");
    const std::string original = SourceOf(c);
    ASSERT_FALSE(original.empty());
    std::string source = original;
    if (c.throughOurMp4) {
        source = dir.file("ours.mp4");
        const remuxel_test::ProcessResult written = RunTool({original, source, "mp4"});
        ASSERT_EQ(0, written.exitCode) << written.err;
        EXPECT_EQ("", remuxel_test::ffmpegDecodeErrors(source));
    }
    if (c.nalLengthSize != 4) {
        const std::vector<uint8_t> rewritten =
            remuxel_test::mp4WithNalLengthSize(remuxel_test::readFile(original), c.nalLengthSize);
        ASSERT_FALSE(rewritten.empty());
        source = WriteScratch(dir, "short_lengths.mp4", rewritten);
    }
    const std::string out = dir.file(std::string("out.") + c.target);
    const remuxel_test::ProcessResult run = RunTool({source, out, c.target});
    ASSERT_EQ(0, run.exitCode) << run.err;
    if (c.nalLengthSize != 4) {
        // Every picture at the source's time: sorted, each list counted from its first.
        auto shown = [](const std::string& path) {
            std::vector<double> t = ProbeTracks(path, Untimed::kLeftOut).video.times;
            std::sort(t.begin(), t.end());
            for (size_t i = t.size(); i-- > 0;)
                t[i] -= t[0];
            return t;
        };
        const std::vector<double> from = shown(source);
        const std::vector<double> to = shown(out);
        ASSERT_EQ(from.size(), 50u);
        ASSERT_EQ(to.size(), from.size());
        for (size_t i = 0; i < from.size(); ++i)
            EXPECT_NEAR(to[i], from[i], 0.0015) << "picture " << i;
    }
    EXPECT_EQ("", remuxel_test::ffmpegDecodeErrors(out));
    const std::vector<std::string> expected = VideoFrameMd5s(original);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(expected, VideoFrameMd5s(out));
    const StreamCounts counts = ProbeCounts(out);
    EXPECT_EQ(c.audioCodec, counts.audioCodec);
    EXPECT_GT(counts.audioPackets, 0);
}

INSTANTIATE_TEST_SUITE_P(Sources, WholeFileRemux, ::testing::Range<size_t>(0, 17));

TEST(WholeFileRemuxTool, PausesAreRefusedForWholeFiles)
{
    TempDir dir("wholefile");
    const std::string source = SourceOf(Cases()[0]);
    ASSERT_FALSE(source.empty());
    const remuxel_test::ProcessResult run = RunTool({"--pause-at", "1000", source, dir.file("out.ts"), "ts"});
    EXPECT_EQ(1, run.exitCode);
    EXPECT_NE(std::string::npos, run.err.find("cannot be paused")) << run.err;
}

}  // namespace
