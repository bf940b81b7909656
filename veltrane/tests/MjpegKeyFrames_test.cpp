// MJPEG pictures are all coded on their own. Whatever road they come by (an
// AVI source, or the MVQ form, whose parser marks them as pictures coded on
// their own), the AVI written from them flags each as a key frame, so that a
// player can seek in it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VeltraneTestSupport.h"

using namespace veltrane_test;
using remuxel_test::ProcessResult;
using remuxel_test::TempDir;

namespace {

#ifdef REMUXEL_REMUX_FILE
TEST(MjpegKeyFrames, AviOutputSeeksWhateverTheSource)
{
    // (With an audio stream beside it: ffmpeg seeks a video-only AVI without
    // key frames by position.)
    const std::string source = remuxel_test::cachedFixture(
        "mjpeg_alaw_keys.avi", {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2", "-f", "lavfi", "-i",
                                "sine=frequency=440:sample_rate=8000:duration=2", "-c:v", "mjpeg", "-threads", "1",
                                "-pix_fmt", "yuvj420p", "-c:a", "pcm_alaw", "-f", "avi"});
    ASSERT_FALSE(source.empty());
    TempDir dir("mjpegkeys");
    for (const char* via : {"", "mvq"}) {
        SCOPED_TRACE(std::string("via ") + via);
        std::string input = source;
        if (*via) {
            input = dir.file(std::string("mid.") + via);
            const ProcessResult mid = RunTool({source, input, via});
            ASSERT_EQ(mid.exitCode, 0) << mid.err;
        }
        const std::string out = dir.file(std::string("out_") + via + ".avi");
        const ProcessResult run = RunTool({input, out, "avi"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // A seek lands on the key frame before 1.2 s; without key frames in
        // the index ffmpeg finds no picture at all.
        const ProcessResult seek = remuxel_test::runProcess({"ffmpeg", "-nostdin", "-v", "error", "-ss", "1.2", "-i", out,
                                                             "-map", "0:v", "-frames:v", "1", "-f", "framemd5", "-"});
        ASSERT_EQ(seek.exitCode, 0) << seek.err;
        EXPECT_NE(seek.out.find("\n0,"), std::string::npos) << seek.out;
    }
}
#endif

}  // namespace
