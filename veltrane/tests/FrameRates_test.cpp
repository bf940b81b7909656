// Sources at the frame rates cameras and broadcast use (30, 30000/1001, 15,
// 60; H.264, H.265 and MPEG-2, with and without B pictures; transport and
// program streams, and MVQ made by our own writer; pictures missing for a
// while, the audio going on), converted by remux-file to the targets, judged by ffprobe
// against the source: every picture, each at its source time (within one
// frame; the last within 2 ms, where a whole-number rate for 30000/1001 is
// 3 ms off after three seconds), the rate the output states, the audio ending
// where it ended against the video, and ffmpeg decoding the output silently.
// Raw H.264 and H.265 elementary streams, which have no times of their own,
// are timed by the rate their parameter sets state (25 where they state
// none): picture n within a millisecond of n / rate in every target, over
// ten minutes too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "VeltraneTestSupport.h"

using namespace veltrane_test;
using remuxel_test::ProcessResult;
using remuxel_test::TempDir;

namespace {

const std::vector<std::string> kAac = AacAudio("64k");
const std::vector<std::string> kMp2 = {"-c:a", "mp2"};
const std::vector<std::string> kTs = {"-f", "mpegts"};
const std::vector<std::string> kMpeg4B2 = {"-c:v", "mpeg4", "-bf", "2", "-g", "15", "-q:v", "4"};
// Pictures 30 to 44 left out, the others keeping their times.
const std::vector<std::string> kDropPictures = {"-vf", "select='not(between(n,30,44))'", "-fps_mode", "passthrough"};

const NamedRecipe kRecipes[] = {
    {"h264_30.ts", Cat({LavfiPicture("3", "30"), LavfiTone("3"), X264Video("30"), kAac, kTs})},
    {"h264_2997.ts", Cat({LavfiPicture("3", "30000/1001"), LavfiTone("3"), X264Video("30"), kAac, kTs})},
    {"h264_15.ts", Cat({LavfiPicture("3", "15"), LavfiTone("3"), X264Video("15"), kAac, kTs})},
    {"h264_60.ts", Cat({LavfiPicture("2", "60"), LavfiTone("2"), X264Video("60"), kAac, kTs})},
    // A camera whose parameter sets state 25 frames a second (a tick rate of
    // 50 fields) while its clock runs at 30.
    {"h264_30_stated25.ts",
     Cat({LavfiPicture("3", "30"), LavfiTone("3"), X264Video("30"), {"-bsf:v", "h264_metadata=tick_rate=50"}, kAac,
          kTs})},
    // The recipes of the reports: MPEG audio, and the program stream form.
    {"h264_2997_mp2.ts", Cat({LavfiPicture("3", "30000/1001"), LavfiTone("3"), X264Video("60"), kMp2, kTs})},
    {"h264_30_mp2.vob", Cat({LavfiPicture("3", "30"), LavfiTone("3"), X264Video("60"), kMp2, {"-f", "vob"}})},
    // The same pictures as a transport stream: the clock the program stream
    // leaves out for most pictures.
    {"h264_30_mp2.ts", Cat({LavfiPicture("3", "30"), LavfiTone("3"), X264Video("60"), kMp2, kTs})},
    {"h264_30_b3_mp2.vob", Cat({LavfiPicture("3", "30"), LavfiTone("3"), X264Video("60", "3"), kMp2, {"-f", "vob"}})},
    {"h264_30_b3_mp2.ts", Cat({LavfiPicture("3", "30"), LavfiTone("3"), X264Video("60", "3"), kMp2, kTs})},
    // MPEG-4 part 2 with B-VOPs: the pictures without a time are placed by
    // their VOP times.
    {"mpeg4_30_b2_mp2.vob", Cat({LavfiPicture("3", "30"), LavfiTone("3"), kMpeg4B2, kMp2, {"-f", "vob"}})},
    {"mpeg4_30_b2_mp2.mpg", Cat({LavfiPicture("3", "30"), LavfiTone("3"), kMpeg4B2, kMp2, {"-f", "mpeg"}})},
    {"mpeg4_30_b2_mp2.ts", Cat({LavfiPicture("3", "30"), LavfiTone("3"), kMpeg4B2, kMp2, kTs})},
    // Broadcast-like: 30000/1001 interlaced (top field first) with B
    // pictures, MPEG audio, a constant multiplex rate filled with null
    // packets; and MPEG-2 video with B pictures.
    {"h264_2997_tff_b3_cbr.ts", Cat({LavfiPicture("3", "30000/1001"), LavfiTone("3"), X264Video("30", "3"),
                                     {"-x264opts", "tff=1"}, kMp2, {"-muxrate", "2000k"}, kTs})},
    {"mpeg2_2997_b2_cbr.ts", Cat({LavfiPicture("3", "30000/1001"), LavfiTone("3"),
                                  {"-c:v", "mpeg2video", "-bf", "2", "-g", "15"}, kMp2, {"-muxrate", "2000k"}, kTs})},
    {"h264_30_mp3.ts",
     Cat({LavfiPicture("3", "30"), LavfiTone("3", "44100"), X264Video("30"), {"-c:a", "libmp3lame", "-b:a", "64k"},
          kTs})},
    {"mpeg2_30_mp2.ts",
     Cat({LavfiPicture("3", "30"), LavfiTone("3"), {"-c:v", "mpeg2video", "-bf", "0", "-g", "15"}, kMp2, kTs})},
    // A recorder that dropped 15 pictures (0.6 s at 25 a second, half a
    // second at 30000/1001) while the audio went on; with B pictures too.
    {"h264_25_gap.ts",
     Cat({LavfiPicture("3", "25"), LavfiTone("3", "16000"), X264Video("25"), kDropPictures, kAac, kTs})},
    {"h264_2997_b2_gap.ts",
     Cat({LavfiPicture("3", "30000/1001"), LavfiTone("3", "16000"), X264Video("30", "2"), kDropPictures, kAac, kTs})},
    {"h265_30.ts", Cat({LavfiPicture("3", "30"), LavfiTone("3"),
                        {"-c:v", "libx265", "-pix_fmt", "yuv420p", "-x265-params", "log-level=error:bframes=0:keyint=30"},
                        kAac, kTs})},
};

// A source made by ffmpeg, or, for a name ending in ".mvq", our own MVQ
// writer's conversion of the ffmpeg source named before it; each made once
// per build tree.
std::string MakeSourcePath(const std::string& name)
{
    std::string path;
    const std::string mvq = ".mvq";
    if (name.size() > mvq.size() && name.compare(name.size() - mvq.size(), mvq.size(), mvq) == 0) {
        const std::string from = name.substr(0, name.size() - mvq.size());
        const std::string fromPath = RecipeFixture(kRecipes, "rates_", from);
        const std::string dir = std::string(REMUXEL_SCRATCH_DIR) + "/../fixtures";
        std::filesystem::create_directories(dir);
        path = dir + "/rates_" + name;
        const remuxel_test::FixtureLock fixtureLock(path);
        if (!fromPath.empty() && !std::filesystem::exists(path)) {
            const std::string part = path + ".part" + std::to_string(getpid()) + ".mvq";
            const ProcessResult run = RunTool({fromPath, part, "mvq"});
            EXPECT_EQ(run.exitCode, 0) << run.err;
            if (run.exitCode != 0 || !remuxel_test::publishOnce(part, path))
                path.clear();
        }
    } else {
        path = RecipeFixture(kRecipes, "rates_", name);
    }
    EXPECT_FALSE(path.empty()) << name;
    return path;
}

std::string SourcePath(const std::string& name)
{
    static remuxel_test::MadeOnce sources;
    return sources.get(name, [&] { return MakeSourcePath(name); });
}

struct Probe {
    std::vector<double> video;  // picture times, in order
    std::vector<double> decoding;  // decoding times (presentation times where none), in order
    bool presented = false;        // some picture states its presentation time
    std::string videoCodec;
    std::string rate;           // r_frame_rate
    std::string audioCodec;
    double sampleRate = 0;
    double audioEnd = -1;       // end of the last decoded audio frame
};

double Seconds(const nlohmann::json& value)
{
    if (!value.is_string() || value.get<std::string>() == "N/A")
        return NAN;
    return std::stod(value.get<std::string>());
}

// The video packets' times (presentation, else decoding) in file order; a
// packet without either is NaN (ffmpeg's program streams leave most
// pictures without a time of their own). With `audioEnd`, the same run
// decodes the frames too, for where the first audio track ends.
Probe ProbeFile(const std::string& path, bool audioEnd = false)
{
    Probe p;
    std::vector<std::string> args = {
        "-show_packets", "-show_entries",
        "stream=index,codec_type,codec_name,r_frame_rate,sample_rate:packet=stream_index,pts_time,dts_time" +
            std::string(audioEnd ? ":frame=stream_index,best_effort_timestamp_time,nb_samples" : ""),
        path};
    if (audioEnd)
        args.insert(args.begin(), "-show_frames");
    const nlohmann::json j = remuxel_test::ffprobeJson(args);
    int audioIndex = -1;
    int videoIndex = -1;
    for (const auto& s : j.value("streams", nlohmann::json::array())) {
        const std::string type = s.value("codec_type", "");
        if (type == "video" && videoIndex < 0) {
            videoIndex = s.value("index", -1);
            p.videoCodec = s.value("codec_name", "");
            p.rate = s.value("r_frame_rate", "");
        } else if (type == "audio" && p.audioCodec.empty()) {
            audioIndex = s.value("index", -1);
            p.audioCodec = s.value("codec_name", "");
            p.sampleRate = std::stod(s.value("sample_rate", std::string("0")));
        }
    }
    for (const auto& packet : j.value("packets", nlohmann::json::array())) {
        if (packet.value("stream_index", -1) != videoIndex)
            continue;
        const double pts = Seconds(packet.value("pts_time", nlohmann::json()));
        const double dts = Seconds(packet.value("dts_time", nlohmann::json()));
        p.presented = p.presented || !std::isnan(pts);
        p.video.push_back(std::isnan(pts) ? dts : pts);
        p.decoding.push_back(std::isnan(dts) ? pts : dts);
    }
    if (audioEnd && p.sampleRate > 0) {
        // Decoded frames: a packet may hold several codec frames.
        // A frame decoded from a packet that held several has no time of its
        // own: it follows the one before.
        double next = NAN;
        for (const auto& f : j.value("frames", nlohmann::json::array())) {
            if (f.value("stream_index", -1) != audioIndex)
                continue;
            double t = Seconds(f.value("best_effort_timestamp_time", nlohmann::json()));
            if (std::isnan(t))
                t = next;
            if (std::isnan(t))
                continue;
            next = t + f.value("nb_samples", 0) / p.sampleRate;
            p.audioEnd = std::max(p.audioEnd, next);
        }
    }
    return p;
}

double RateValue(const std::string& text)
{
    const size_t slash = text.find('/');
    if (slash == std::string::npos)
        return std::stod(text);
    return std::stod(text.substr(0, slash)) / std::stod(text.substr(slash + 1));
}

// Pictures ffmpeg decodes, with the decoder named where its reader names none.
size_t DecodedPictures(const std::string& path, const std::vector<std::string>& decoder)
{
    const ProcessResult r = remuxel_test::ffmpegVideoMd5s(path, decoder);
    size_t count = 0;
    for (size_t at = 0; at < r.out.size();) {
        const size_t end = r.out.find('\n', at);
        const std::string line = r.out.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!line.empty() && line[0] != '#')
            ++count;
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return count;
}

// MPEG audio layers share a name per container.
std::string AudioFamily(const std::string& codec) { return codec == "mp2" || codec == "mp3" ? "mpeg audio" : codec; }

struct Row {
    const char* source;  // a recipe, or a recipe's MVQ form
    const char* rate;    // the rate of the source's clock, as ffprobe writes it
    std::vector<const char*> targets;
    // Targets that do not carry the source's audio (no decoder here to make
    // it over): the run ends with 2, the pictures as they should be.
    std::vector<const char*> audioDropped;
    // The recipe whose clock the judge reads, where not the source's own
    // (ffmpeg's program streams give most pictures no time).
    const char* reference = nullptr;
};

const Row kRows[] = {
    {"h264_30.ts", "30/1", {"mp4", "flv", "avi", "asf"}, {}},
    {"h264_2997.ts", "30000/1001", {"mp4", "flv", "avi", "asf"}, {}},
    {"h264_15.ts", "15/1", {"mp4", "flv", "avi", "asf"}, {}},
    {"h264_60.ts", "60/1", {"mp4", "flv", "avi", "asf"}, {}},
    // FLV and AVI keep the rate of the first picture for the whole file.
    {"h264_30_stated25.ts", "30/1", {"flv", "avi"}, {}},
    // Judged by the TS twin's clock: where the end of a PES cuts a
    // picture's start code, ffprobe gives that PES's time to the picture
    // before it too, one frame late, while each keeps its own time here.
    {"h264_30_mp2.vob", "30/1", {"mp4", "avi", "ts", "asf"}, {"avi", "asf"}, "h264_30_mp2.ts"},
    {"h264_30_b3_mp2.vob", "30/1", {"mp4", "flv", "avi", "asf", "ts"}, {"flv", "avi", "asf"}, "h264_30_b3_mp2.ts"},
    {"h264_30_b3_mp2.vob.mvq", "30/1", {"mp4", "ts"}, {}, "h264_30_b3_mp2.ts"},
    {"mpeg4_30_b2_mp2.vob", "30/1", {"ts", "mp4", "ps"}, {}, "mpeg4_30_b2_mp2.ts"},
    {"mpeg4_30_b2_mp2.mpg", "30/1", {"ts", "mp4", "ps"}, {}, "mpeg4_30_b2_mp2.ts"},
    {"h264_2997_tff_b3_cbr.ts", "30000/1001", {"mp4", "flv", "avi", "asf", "ts"}, {"flv", "avi", "asf"}},
    {"h264_2997_tff_b3_cbr.ts.mvq", "30000/1001", {"mp4"}, {}},
    {"mpeg2_2997_b2_cbr.ts", "30000/1001", {"mp4", "ts"}, {}},
    {"mpeg2_2997_b2_cbr.ts.mvq", "30000/1001", {"mp4"}, {}},
    {"h264_2997_mp2.ts.mvq", "30000/1001", {"ts", "mp4", "flv", "avi", "asf"}, {"flv", "avi", "asf"}},
    // MP3 in MVQ to FLV, which carries MP3.
    {"h264_30_mp3.ts.mvq", "30/1", {"mp4", "flv"}, {}},
    {"mpeg2_30_mp2.ts", "30/1", {"mp4"}, {}},
    {"mpeg2_30_mp2.ts.mvq", "30/1", {"ts", "mp4"}, {}},
    {"h265_30.ts", "30/1", {"mp4", "asf"}, {}},
    // The pictures after a gap keep their times: the writers that count
    // pictures at the frame rate follow the source's clock over it.
    {"h264_25_gap.ts", "25/1", {"mp4", "flv", "avi", "asf"}, {}},
    {"h264_2997_b2_gap.ts", "30000/1001", {"mp4", "flv", "avi", "asf"}, {}},
};

using Case = RowTarget<Row>;

// The source whose clock the judge reads: the row's reference, else the
// ffmpeg recipe behind an MVQ.
std::string ReferenceName(const Row& row)
{
    if (row.reference)
        return row.reference;
    const std::string source = row.source;
    const size_t dot = source.rfind(".mvq");
    return dot != std::string::npos && dot + 4 == source.size() ? source.substr(0, dot) : source;
}

class FrameRates : public ::testing::TestWithParam<Case> {};

TEST_P(FrameRates, EveryPictureAtItsSourceTime)
{
    const Case& c = GetParam();
    const std::string source = SourcePath(c.row->source);
    const std::string reference = SourcePath(ReferenceName(*c.row));
    ASSERT_FALSE(source.empty());
    ASSERT_FALSE(reference.empty());
    TempDir dir("rates");
    const std::string out = dir.file("out." + c.target);
    const ProcessResult run = RunTool({source, out, c.target});
    const bool audioDropped = std::find_if(c.row->audioDropped.begin(), c.row->audioDropped.end(),
                                           [&](const char* t) { return c.target == t; }) != c.row->audioDropped.end();
    EXPECT_EQ(run.exitCode, audioDropped ? 2 : 0) << run.err;
    ASSERT_TRUE(std::filesystem::exists(out)) << run.err;

    // ffmpeg's ASF reader names no decoder for H.265 (under any tag): it is
    // named for it.
    const bool hevcInAsf = c.target == "asf" && ReferenceName(*c.row).rfind("h265", 0) == 0;
    const std::vector<std::string> decoder =
        hevcInAsf ? std::vector<std::string>{"-c:v", "hevc"} : std::vector<std::string>{};
    Probe in = ProbeFile(reference, !audioDropped);
    Probe got = ProbeFile(out, !audioDropped);
    // Targets that state only decoding times (AVI, ASF) are judged by the
    // source's: where B pictures meet a gap, the two clocks differ by more
    // than a shift.
    if (!got.presented)
        in.video = in.decoding;
    ASSERT_FALSE(in.video.empty());
    ASSERT_FALSE(std::isnan(in.video.front()));
    // Where every picture has a time, they are compared in display order
    // (B pictures come in decoding order); a source that leaves some
    // without is compared picture by picture (it has no B pictures).
    auto allTimed = [](const std::vector<double>& v) {
        return std::none_of(v.begin(), v.end(), [](double t) { return std::isnan(t); });
    };
    if (allTimed(in.video) && allTimed(got.video)) {
        std::sort(in.video.begin(), in.video.end());
        std::sort(got.video.begin(), got.video.end());
    }
    const double frame = 1.0 / RateValue(c.row->rate);
    ASSERT_EQ(got.video.size(), in.video.size());
    EXPECT_EQ(DecodedPictures(out, decoder), in.video.size());
    if (!hevcInAsf) {
        EXPECT_EQ(got.videoCodec, in.videoCodec);
    }
    EXPECT_EQ(got.rate, c.row->rate);
    // Each picture that has a time in the source, against the first.
    size_t off = 0, last = 0;
    double worst = 0;
    for (size_t i = 0; i < in.video.size(); ++i) {
        if (std::isnan(in.video[i]))
            continue;
        last = i;
        const double d = std::fabs((got.video[i] - got.video[0]) - (in.video[i] - in.video[0]));
        if (!(d <= worst)) {
            worst = d;
            off = i;
        }
    }
    EXPECT_LT(worst, frame) << "picture " << off << " of " << in.video.size();
    EXPECT_NEAR(got.video[last] - got.video[0], in.video[last] - in.video[0], 0.002);

    if (audioDropped) {
        EXPECT_EQ(got.audioCodec, "");
    } else {
        EXPECT_EQ(AudioFamily(got.audioCodec), AudioFamily(in.audioCodec));
        // Where the audio ends against the last picture, as in the source
        // (give or take a frame of either).
        const double slack = std::max(frame, 1152.0 / 44100) + 0.002;
        EXPECT_NEAR(got.audioEnd - got.video[last], in.audioEnd - in.video[last], slack);
    }
    EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(out, decoder), "");
}

INSTANTIATE_TEST_SUITE_P(Sources, FrameRates, ::testing::ValuesIn(CasesOfRows(kRows)), RowTargetName());

// ---- Raw elementary streams: the stream's own clock ----------------------------

const std::vector<std::string> kX265 = {"-c:v", "libx265", "-pix_fmt", "yuv420p"};

const NamedRecipe kRawRecipes[] = {
    {"raw_h264_30_b3.h264", Cat({LavfiPicture("2", "30"), X264Video("30", "3"), {"-f", "h264"}})},
    {"raw_h264_2997_b2.h264", Cat({LavfiPicture("2", "30000/1001"), X264Video("30", "2"), {"-f", "h264"}})},
    {"raw_h264_25.h264", Cat({LavfiPicture("2", "25"), X264Video("25"), {"-f", "h264"}})},
    {"raw_h265_30_b.hevc",
     Cat({LavfiPicture("2", "30"), kX265, {"-x265-params", "log-level=error:keyint=30", "-f", "hevc"}})},
    {"raw_h265_2997_b.hevc",
     Cat({LavfiPicture("2", "30000/1001"), kX265, {"-x265-params", "log-level=error:keyint=30", "-f", "hevc"}})},
    // No timing in the VUI nor the VPS: 25 pictures a second, as ffmpeg reads it.
    {"raw_h265_30_untimed.hevc",
     Cat({LavfiPicture("2", "30"), kX265,
          {"-x265-params", "log-level=error:keyint=30:vui-timing-info=0", "-f", "hevc"}})},
};

std::string RawSource(const std::string& name)
{
    static remuxel_test::MadeOnce sources;
    return sources.get(name, [&] { return RecipeFixture(kRawRecipes, "rates_", name); });
}

struct RawRow {
    const char* source;
    const char* rate;  // the rate the stream states, as ffprobe writes it
};

const RawRow kRawRows[] = {
    {"raw_h264_30_b3.h264", "30/1"},        {"raw_h264_2997_b2.h264", "30000/1001"},
    {"raw_h264_25.h264", "25/1"},           {"raw_h265_30_b.hevc", "30/1"},
    {"raw_h265_2997_b.hevc", "30000/1001"}, {"raw_h265_30_untimed.hevc", "25/1"},
};

using RawCase = RowTarget<RawRow>;

bool IsHevcSource(const char* source) { return std::string(source).find(".hevc") != std::string::npos; }

std::vector<RawCase> AllRawCases()
{
    std::vector<RawCase> cases;
    for (const RawRow& row : kRawRows)
        for (const char* target : {"ts", "ps", "mp4", "flv", "avi", "asf", "mvq"})
            if (!IsHevcSource(row.source) || std::string(target) != "flv")  // FLV carries no H.265
                cases.push_back(RawCase{&row, target});
    return cases;
}

// Picture n of the output against n / rate (in display order, from the
// first shown), the decoding times in file order, and ffmpeg decoding it.
void ExpectOnTheStreamsClock(const std::string& out, const std::string& target, size_t pictures,
                             const std::string& rateText, bool hevc)
{
    TempDir dir("rawclockback");
    const std::string judged = FfmpegReadable(out, target, dir.file("back.ts"));
    ASSERT_FALSE(judged.empty());
    // ffmpeg's ASF reader names no decoder for H.265: it is named for it.
    const std::vector<std::string> decoder =
        hevc && target == "asf" ? std::vector<std::string>{"-c:v", "hevc"} : std::vector<std::string>{};
    const Probe got = ProbeFile(judged);
    ASSERT_EQ(got.video.size(), pictures);
    if (target == "avi") {
        EXPECT_EQ(got.rate, rateText);  // the header keeps the fraction
    }
    std::vector<double> shown = got.video;
    ASSERT_TRUE(std::none_of(shown.begin(), shown.end(), [](double t) { return std::isnan(t); }));
    std::sort(shown.begin(), shown.end());
    const double rate = RateValue(rateText);
    size_t off = 0;
    double worst = 0;
    for (size_t n = 0; n < shown.size(); ++n) {
        const double d = std::fabs((shown[n] - shown[0]) - double(n) / rate);
        if (d > worst) {
            worst = d;
            off = n;
        }
    }
    // Times are written in whole milliseconds at most; the 90 kHz ticks of
    // a transport stream round a little more.
    EXPECT_LT(worst, 0.00102) << "picture " << off << " of " << shown.size();
    for (size_t i = 1; i < got.decoding.size(); ++i)
        ASSERT_GT(got.decoding[i], got.decoding[i - 1]) << "decoding time of picture " << i;
    EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(judged, decoder), "");
}

class RawClock : public ::testing::TestWithParam<RawCase> {};

TEST_P(RawClock, EveryPictureOnTheStreamsClock)
{
    const RawCase& c = GetParam();
    const std::string source = RawSource(c.row->source);
    ASSERT_FALSE(source.empty());
    TempDir dir("rawclock");
    const std::string out = dir.file("out." + c.target);
    const ProcessResult run = RunTool({source, out, c.target});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ExpectOnTheStreamsClock(out, c.target, ProbeFile(source).video.size(), c.row->rate, IsHevcSource(c.row->source));
}

INSTANTIATE_TEST_SUITE_P(Raw, RawClock, ::testing::ValuesIn(AllRawCases()), RowTargetName());

// A raw source made of `copies` copies of `piece` (each copy starts with
// its parameter sets and an IDR picture), written into dir; empty on failure.
std::string RepeatedSource(const std::string& piece, size_t copies, TempDir& dir, const std::string& name)
{
    const std::vector<uint8_t> bytes = remuxel_test::readFile(piece);
    std::vector<uint8_t> whole;
    whole.reserve(bytes.size() * copies);
    for (size_t k = 0; k < copies; ++k)
        whole.insert(whole.end(), bytes.begin(), bytes.end());
    const std::string source = dir.file(name);
    return remuxel_test::writeFile(source, whole) ? source : std::string();
}

// Ten minutes of 30000/1001 with B pictures (a short stream repeated): the
// last picture is where the stream's clock puts it, not seconds early.
TEST(RawClockLong, TenMinutesDoNotDrift)
{
    const std::string piece = RawSource("raw_h264_2997_b2.h264");
    ASSERT_FALSE(piece.empty());
    const size_t copies = 300;  // 60 pictures each: 18,000 pictures, 600.6 s
    TempDir dir("rawclocklong");
    const std::string source = RepeatedSource(piece, copies, dir, "long.h264");
    ASSERT_FALSE(source.empty());
    const size_t pictures = ProbeFile(piece).video.size() * copies;
    for (const char* target : {"ts", "mp4"}) {
        SCOPED_TRACE(target);
        const std::string out = dir.file(std::string("long.") + target);
        const ProcessResult run = RunTool({source, out, target});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        ExpectOnTheStreamsClock(out, target, pictures, "30000/1001", false);
    }
}

// MVQ frames keep their time in milliseconds modulo 65536. A recording of
// 70 s with B pictures written to MVQ and converted on: the pictures decoded
// after one past the wrap but shown before it keep their place, and every
// picture after the wrap its time.
TEST(RawClockLong, MvqPastItsClocksWrap)
{
    for (const RawRow& row : {kRawRows[1], kRawRows[4]}) {  // 30000/1001 with B pictures, H.264 and H.265
        SCOPED_TRACE(row.source);
        const std::string piece = RawSource(row.source);
        ASSERT_FALSE(piece.empty());
        const size_t copies = 35;  // 60 pictures each: 2,100 pictures, 70.07 s
        const bool hevc = IsHevcSource(row.source);
        TempDir dir("mvqwrap");
        const std::string source = RepeatedSource(piece, copies, dir, hevc ? "long.hevc" : "long.h264");
        ASSERT_FALSE(source.empty());
        const std::string mvq = dir.file("long.mvq");
        const ProcessResult made = RunTool({source, mvq, "mvq"});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        const size_t pictures = ProbeFile(piece).video.size() * copies;
        for (const char* target : {"ts", "ps"}) {
            SCOPED_TRACE(target);
            const std::string out = dir.file(std::string("long.") + target);
            const ProcessResult run = RunTool({mvq, out, target});
            ASSERT_EQ(run.exitCode, 0) << run.err;
            ExpectOnTheStreamsClock(out, target, pictures, row.rate, hevc);
        }
    }
}

// An MVQ recording whose recorder paused for 40 s, more than half a turn of
// the frames' 16-bit millisecond times: our writer's frames of a 2 s
// recording, set 30 s on, those after its first second 40 s further, each
// with its date in whole seconds. Converted to TS, every picture keeps its
// time, the pause included: the dates tell how many turns passed.
TEST(RawClockLong, MvqPauseLongerThanHalfATurnKeepsItsLength)
{
    const std::string mvq = ConvertedFixture(TsSource(SourceRecipe{"h264_aac", "libx264", "aac"}), "mvq");
    ASSERT_FALSE(mvq.empty());
    const std::string clean = ConvertedFixture(mvq, "ts");
    ASSERT_FALSE(clean.empty());
    std::vector<MvqFrame> frames = SplitMvq(remuxel_test::readFile(mvq));
    ASSERT_GT(frames.size(), 50u);
    auto timeOf = [](const MvqFrame& f) { return uint32_t(f.bytes[20]) | uint32_t(f.bytes[21]) << 8; };
    const uint32_t cut = timeOf(frames[0]) + 1000;
    size_t picturesBefore = 0;
    for (MvqFrame& f : frames) {
        const bool after = timeOf(f) >= cut;
        if (!after && !f.isAudio())
            ++picturesBefore;
        const uint32_t ms = timeOf(f) + 30000 + (after ? 40000 : 0);
        const uint32_t s = ms / 1000;  // 2024-01-01 10:00:00 on
        PutLe32(&f.bytes[16], (s % 60) | (s / 60 % 60) << 6 | 10u << 12 | 1u << 17 | 1u << 22 | 24u << 26);
        f.bytes[20] = uint8_t(ms);
        f.bytes[21] = uint8_t(ms >> 8);
        f.Seal();
    }
    TempDir dir("mvqpause");
    const std::string paused = WriteScratch(dir, "paused.mvq", JoinMvq(frames));
    const std::string out = dir.file("paused.ts");
    const ProcessResult run = RunTool({paused, out, "ts"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<double> want = ProbeFile(clean).video;
    const std::vector<double> got = ProbeFile(out).video;
    ASSERT_EQ(got.size(), want.size());
    ASSERT_GT(picturesBefore, 10u);
    ASSERT_LT(picturesBefore, got.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i] - got[0], want[i] - want[0] + (i >= picturesBefore ? 40.0 : 0.0), 1.5e-3) << i;
}

}  // namespace
