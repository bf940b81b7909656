// A transport stream recording that stops at any byte (a power loss) converts
// as far as it holds whole frames: every complete frame arrives unchanged, no
// byte the source did not hold reaches the output, and the run ends as a
// success (a warning line names a frame the end cut short).
#include <gtest/gtest.h>

#include <algorithm>

#include "VeltraneTestSupport.h"

using namespace veltrane_test;
using remuxel_test::ProcessResult;
using remuxel_test::TempDir;

namespace {

constexpr size_t kPacket = 188;

std::string Source()
{
    return CachedFixture("cut_h264_aac.ts",
                         {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2", "-f", "lavfi", "-i",
                          "sine=frequency=440:sample_rate=48000:duration=2", "-c:v", "libx264", "-bf", "2", "-g", "25",
                          "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "96k", "-f", "mpegts"});
}

// For each video frame of the source, where its last transport packet ends:
// a frame starts with a packet of the video PID that starts a unit.
std::vector<size_t> VideoFrameEnds(const std::vector<uint8_t>& ts)
{
    int videoPid = -1;
    std::vector<size_t> ends;
    for (size_t at = 0; at + kPacket <= ts.size(); at += kPacket) {
        const uint8_t* p = ts.data() + at;
        const int pid = ((p[1] & 0x1F) << 8) | p[2];
        const bool unitStart = (p[1] & 0x40) != 0;
        const int control = (p[3] >> 4) & 3;
        size_t payload = control == 3 ? 5 + p[4] : 4;
        if (videoPid < 0 && unitStart && (control & 1) && payload + 4 <= kPacket && p[payload] == 0 &&
            p[payload + 1] == 0 && p[payload + 2] == 1 && (p[payload + 3] & 0xF0) == 0xE0)
            videoPid = pid;
        if (pid != videoPid)
            continue;
        if (unitStart)
            ends.push_back(at + kPacket);
        else if (!ends.empty())
            ends.back() = at + kPacket;
    }
    return ends;
}

// Sizes and digests of one stream's packets, as ffprobe reads them.
std::vector<std::string> PacketDigests(const std::string& path, const char* stream)
{
    nlohmann::json j = remuxel_test::ffprobeJson(
        {"-select_streams", stream, "-show_entries", "packet=size,data_hash", "-show_data_hash", "MD5", path});
    std::vector<std::string> out;
    for (const auto& p : j.value("packets", nlohmann::json::array()))
        out.push_back(p.value("size", "") + " " + p.value("data_hash", ""));
    return out;
}

bool IsPrefix(const std::vector<std::string>& part, const std::vector<std::string>& whole)
{
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

TEST(CutTransportStream, EveryWholeFrameArrivesAndNothingIsMadeUp)
{
    const std::string source = Source();
    ASSERT_FALSE(source.empty());
    const std::vector<uint8_t> bytes = remuxel_test::readFile(source);
    ASSERT_EQ(bytes.size() % kPacket, 0u);
    const std::vector<size_t> frameEnds = VideoFrameEnds(bytes);
    ASSERT_EQ(frameEnds.size(), 50u);
    const std::vector<std::string> sourceVideo = PacketDigests(source, "v:0");
    const std::vector<std::string> sourceAudio = PacketDigests(source, "a:0");
    const std::vector<std::string> sourceMd5s = VideoFrameMd5s(source);
    ASSERT_EQ(sourceVideo.size(), 50u);

    const size_t n = bytes.size();
    const size_t middle = n / 2 / kPacket * kPacket;
    // Inside packets (in the header, in the payload, one byte short) and
    // between them, near the end and in the middle.
    const size_t cuts[] = {n - 1,           n - kPacket + 3,  n - 100,          n - kPacket,
                           n - 7 * kPacket, n - 7 * kPacket - 94, n - 40 * kPacket, n - 40 * kPacket - 185,
                           middle,          middle + 60};
    TempDir dir("cutts");
    for (size_t cut : cuts) {
        SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(n));
        const size_t whole =
            static_cast<size_t>(std::count_if(frameEnds.begin(), frameEnds.end(), [&](size_t e) { return e <= cut; }));
        const std::string cutPath =
            WriteScratch(dir, "cut.ts", std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(cut)));
        for (const char* target : {"ts", "mp4"}) {
            SCOPED_TRACE(target);
            const std::string out = dir.file(std::string("out.") + target);
            const ProcessResult run = RunTool({cutPath, out, target});
            ASSERT_EQ(run.exitCode, 0) << run.err;
            if (!run.err.empty())
                EXPECT_NE(run.err.find("remux-file: warning: "), std::string::npos) << run.err;
            EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(out), "");
            const std::vector<std::string> md5s = VideoFrameMd5s(out);
            EXPECT_EQ(md5s.size(), whole);
            // Pictures of a decoding-order prefix: with B pictures not a
            // prefix in showing order, but each one a picture of the source.
            for (const std::string& md5 : md5s)
                EXPECT_NE(std::find(sourceMd5s.begin(), sourceMd5s.end(), md5), sourceMd5s.end());
            if (std::string(target) == "ts") {
                // The transport stream carries the source's units as they are.
                const std::vector<std::string> video = PacketDigests(out, "v:0");
                EXPECT_EQ(video.size(), whole);
                EXPECT_TRUE(IsPrefix(video, sourceVideo));
                EXPECT_TRUE(IsPrefix(PacketDigests(out, "a:0"), sourceAudio));
            }
        }
    }
}

}  // namespace
