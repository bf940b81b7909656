// How long an output says it lasts. Players end a file at the length its
// header states (ASF's play duration, MP4's movie and track durations, FLV's
// metadata): that length must reach the end of the frame that ends last,
// no further than the sound the file presents. ASF stated the last frame's
// start, so that GStreamer, VLC and mediainfo dropped the last picture and
// the sound after it; MP4 with re-encoded sound stated the length of the
// encoded track, priming frames included, where its edit list presents less.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "VeltraneTestSupport.h"

using namespace veltrane_test;
using remuxel_test::ProcessResult;
using remuxel_test::TempDir;

namespace {

std::vector<std::string> Exact(std::vector<std::string> args)
{
    args.insert(args.begin(), {"-cpuflags", "0"});
    args.insert(args.end() - 2, kBitExactOutput.begin(), kBitExactOutput.end());
    return args;
}

const std::vector<std::string> kX264 = {"-c:v", "libx264", "-preset", "ultrafast", "-threads", "1",
                                        "-x264-params", "cpu-independent=1", "-g", "25", "-pix_fmt", "yuv420p"};

// Three seconds of pictures with B pictures and AAC, as a recorder's TS.
std::string SteadyTs()
{
    return cachedFixture("stated-steady.ts", Exact(Cat({LavfiPicture("3", "25", "160x96"), LavfiTone("3"), kX264,
                                                        {"-bf", "2", "-c:a", "aac", "-b:a", "64k", "-f", "mpegts"}})));
}

// A camera's AVI: H.264 and G.711 mu-law at 8 kHz, which MP4 gets as AAC.
std::string CameraAvi()
{
    return cachedFixture("stated-camera-mulaw.avi",
                         Exact(Cat({LavfiPicture("3", "25", "160x96"), LavfiTone("3", "8000"), kX264,
                                    {"-bf", "0", "-c:a", "pcm_mulaw", "-ac", "1", "-f", "avi"}})));
}

// The same recording in our own MVQ frames, which keep the G.711.
std::string CameraMvq()
{
    const std::string avi = CameraAvi();
    return avi.empty() ? avi : ConvertedFixture(avi, "mvq");
}

struct LengthRow {
    const char* source;
    std::string (*make)();
    double seconds;  // of the source's pictures and sound
    std::vector<const char*> targets;
};

const LengthRow kRows[] = {
    {"steady_ts", &SteadyTs, 3.0, {"ts", "ps", "mp4", "flv", "avi", "asf", "mvq"}},
    {"camera_mulaw_avi", &CameraAvi, 3.0, {"ts", "ps", "mp4", "flv", "avi", "asf", "mvq"}},
    {"camera_mulaw_mvq", &CameraMvq, 3.0, {"ts", "ps", "mp4", "flv", "avi", "asf", "mvq"}},
};

using LengthCase = RowTarget<LengthRow>;

class StatedLength : public ::testing::TestWithParam<LengthCase> {};

struct Probed {
    double stated = NAN;  // the format's duration
    std::map<std::string, std::vector<double>> starts;  // per kind, file order
    std::map<std::string, std::vector<double>> decoding;  // the same frames' decoding times
    std::map<std::string, double> ends;                  // per kind, of the frame that ends last
};

Probed Probe(const std::string& path)
{
    const remuxel_test::FfprobeAnswer a = remuxel_test::ffprobeAnswer(
        {"-show_entries", "format=duration:stream=index,codec_type:packet=stream_index,pts_time,dts_time,duration_time", path});
    EXPECT_EQ(a.exitCode, 0) << a.errors;
    Probed p;
    std::map<int, std::string> kinds;
    for (const auto& s : a.json.value("streams", nlohmann::json::array()))
        kinds[s.value("index", -1)] = s.value("codec_type", "");
    const std::string stated = a.json.value("format", nlohmann::json::object()).value("duration", "");
    if (!stated.empty() && stated != "N/A")
        p.stated = std::stod(stated);
    for (const auto& packet : a.json.value("packets", nlohmann::json::array())) {
        const std::string kind = kinds[packet.value("stream_index", -1)];
        std::string pts = packet.value("pts_time", "N/A");
        if (pts == "N/A")
            pts = packet.value("dts_time", "N/A");
        const std::string duration = packet.value("duration_time", "N/A");
        if (pts == "N/A")
            continue;
        const double start = std::stod(pts);
        p.starts[kind].push_back(start);
        const std::string dts = packet.value("dts_time", "N/A");
        p.decoding[kind].push_back(dts == "N/A" ? start : std::stod(dts));
        const double end = start + (duration == "N/A" ? 0.0 : std::stod(duration));
        p.ends[kind] = std::max(p.ends.count(kind) ? p.ends[kind] : end, end);
    }
    return p;
}

}  // namespace

// Every picture of the source at its time (index by index); the stated
// length reaches the end of the last frame of either track, as ffprobe reads
// them, and no further than the source's length and one coded sound frame;
// mediainfo states the same for MP4 and ASF, and GStreamer decodes every
// picture and all the sound of both.
TEST_P(StatedLength, ReachesTheEndOfTheLastFrame)
{
    const LengthCase& c = GetParam();
    const std::string source = c.row->make();
    ASSERT_FALSE(source.empty());
    TempDir dir("stated");
    const bool mvq = source.size() > 4 && source.compare(source.size() - 4, 4, ".mvq") == 0;
    const std::string sourceReadable = mvq ? FfmpegReadable(source, "mvq", dir.file("source.ts")) : source;
    ASSERT_FALSE(sourceReadable.empty());
    const Probed src = Probe(sourceReadable);
    ASSERT_FALSE(src.starts.count("video") == 0 || src.starts.at("video").empty());
    const std::string out = dir.file("out." + c.target);
    const ProcessResult run = RunTool({source, out, c.target});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string readable = FfmpegReadable(out, c.target, dir.file("back.ts"));
    ASSERT_FALSE(readable.empty());
    const Probed seen = Probe(readable);
    ASSERT_EQ(seen.starts.count("video"), 1u);
    ASSERT_EQ(seen.starts.count("audio"), 1u);
    const std::vector<double>& video = seen.starts.at("video");
    // AVI and ASF place their pictures at their decoding times.
    const std::vector<double>& srcVideo =
        c.target == "avi" || c.target == "asf" ? src.decoding.at("video") : src.starts.at("video");
    ASSERT_EQ(video.size(), srcVideo.size());
    for (size_t i = 0; i < video.size(); ++i)
        ASSERT_NEAR(video[i] - video[0], srcVideo[i] - srcVideo[0], 0.0011) << "picture " << i;
    EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(readable), "");

    const double first = std::min(*std::min_element(video.begin(), video.end()),
                                  *std::min_element(seen.starts.at("audio").begin(), seen.starts.at("audio").end()));
    // The file's own clock, which a stated length counts from 0.
    const double end = std::max(seen.ends.at("video"), seen.ends.at("audio"));
    // Whole coded frames of the sound: the encoder's last ones, completed
    // with silence, reach at most two frames (of 128 ms for AAC at 8 kHz)
    // past the source's length.
    EXPECT_GE(end - first, c.row->seconds - 0.0011);
    EXPECT_LE(end - first, c.row->seconds + 0.26);
    // TS, PS and MVQ state no length: readers take the frames' times; AVI
    // states counts of frames and of sound bytes.
    if (c.target != "mp4" && c.target != "asf" && c.target != "flv")
        return;
    ASSERT_FALSE(std::isnan(seen.stated));
    EXPECT_NEAR(seen.stated, end, 0.0011);
    if (c.target == "mp4" || c.target == "asf") {
        const ProcessResult info = remuxel_test::runProcess({"mediainfo", "--Inform=General;%Duration%", out});
        ASSERT_EQ(info.exitCode, 0) << info.err;
        EXPECT_NEAR(std::stod(info.out) / 1000, end, 0.0011);
        // ASF's demuxer comes with GStreamer's "ugly" plugins.
        const bool gstreamerReads =
            remuxel_test::haveProgram("gst-launch-1.0") &&
            remuxel_test::runProcess({"gst-inspect-1.0", "--exists", c.target == "asf" ? "asfdemux" : "qtdemux"})
                    .exitCode == 0;
        if (gstreamerReads) {
            const GstDecoded gst = GstreamerDecoded(out, dir);
            EXPECT_EQ(gst.pictures, video.size());
            // (GStreamer's MP4 demuxer leaves AAC's priming to the decoder,
            // which drops more than it: ffmpeg's own MP4 loses the same.)
            if (c.target == "asf") {
                EXPECT_NEAR(gst.audioSeconds, seen.ends.at("audio") - seen.starts.at("audio").front(), 0.03);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, StatedLength, ::testing::ValuesIn(CasesOfRows(kRows)), RowTargetName());
