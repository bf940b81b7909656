// Recordings of the maker's older recorders (key pictures behind 00 00 01 FC,
// the others behind 00 00 01 FD, A-law chunks behind 00 00 01 FA, data chunks
// behind 00 00 01 F9), written by our own generator around ffmpeg's H.264 and
// A-law, converted by remux-file to every target: every picture arrives and
// decodes as the source's, at the source's rate, and the audio arrives whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <regex>
#include <string>
#include <utility>
#include <unistd.h>
#include <vector>

#include "OlderRecorderWriter.h"
#include "TrackProbe.h"
#include "VeltraneTestSupport.h"

using namespace veltrane_test;
using remuxel_test::ProcessResult;
using remuxel_test::TempDir;

namespace {

constexpr double kSeconds = 6.0;
constexpr int kRate = 6;

std::string H264Source()
{
    return cachedFixture("older_recorder.h264",
                         {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=6:duration=6", "-c:v", "libx264", "-bf", "0",
                          "-g", "12", "-pix_fmt", "yuv420p", "-x264-params", "aud=1", "-f", "h264"});
}

// The recording, made once per test program.
const std::string& OlderRecording()
{
    static std::once_flag once;
    static std::string path;
    std::call_once(once, [] {
        const std::string alaw =
            cachedFixture("older_recorder.alaw", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=6",
                                                  "-c:a", "pcm_alaw", "-f", "alaw"});
        const remuxel_test::OlderRecorderStream made = remuxel_test::WriteOlderRecorderStream(
            remuxel_test::readFile(H264Source()), remuxel_test::readFile(alaw), remuxel_test::OlderRecorderLayout());
        EXPECT_EQ(made.pictures, 36);
        EXPECT_EQ(made.audioChunks, 300);
        const std::string dir = std::string(REMUXEL_SCRATCH_DIR) + "/fixtures";
        std::filesystem::create_directories(dir);
        path = dir + "/older_recorder." + std::to_string(getpid()) + ".bin";
        EXPECT_TRUE(remuxel_test::writeFile(path, made.bytes));
    });
    return path;
}

struct TrackSpan {
    int64_t packets = 0;
    double start = NAN;  // seconds
    double end = NAN;    // of the last packet, its duration included
};

// Packets, first time and end of the first track of a kind ("v" or "a").
TrackSpan SpanOf(const std::string& path, const char* kind)
{
    const nlohmann::json j = remuxel_test::ffprobeJson({"-select_streams", std::string(kind) + ":0", "-show_entries",
                                                       "packet=pts_time,dts_time,duration_time", "-show_packets", path});
    TrackSpan span;
    for (const auto& p : j.value("packets", nlohmann::json::array())) {
        const std::string t = p.value("pts_time", p.value("dts_time", std::string()));
        if (t.empty())
            continue;
        const double at = std::stod(t);
        const double d = p.contains("duration_time") ? std::stod(p["duration_time"].get<std::string>()) : 0.0;
        ++span.packets;
        if (std::isnan(span.start) || at < span.start)
            span.start = at;
        if (std::isnan(span.end) || at + d > span.end)
            span.end = at + d;
    }
    return span;
}

class OlderRecorder : public ::testing::TestWithParam<const char*> {};

TEST_P(OlderRecorder, EveryPictureAndTheWholeAudioArrive)
{
    const std::string target = GetParam();
    TempDir dir("older");
    const std::string out = dir.file("out." + target);
    const ProcessResult run = RunTool({OlderRecording(), out, target});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "");
    const std::string judged = FfmpegReadable(out, target, dir.file("back.ts"));
    ASSERT_FALSE(judged.empty());
    const StreamCounts counts = ProbeCounts(judged);
    EXPECT_EQ(counts.videoCodec, "h264");
    EXPECT_EQ(counts.videoFrames, 36);
    EXPECT_EQ(VideoFrameMd5s(judged), VideoFrameMd5s(H264Source()));
    EXPECT_NE(counts.audioCodec, "");

    const TrackSpan video = SpanOf(judged, "v");
    const TrackSpan audio = SpanOf(judged, "a");
    // The pictures follow each other at the recorder's rate (the container's
    // own time base rounds to the millisecond at most).
    EXPECT_NEAR(video.end - video.start, kSeconds, 1.0 / kRate + 0.01);
    // The audio lasts as long as the source's (a re-encoder may pad its last
    // frame) and starts with the pictures.
    EXPECT_NEAR(audio.end - audio.start, kSeconds, 0.1);
    EXPECT_NEAR(audio.start, video.start, 1.0 / kRate);
    EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(judged), "");
}

INSTANTIATE_TEST_SUITE_P(Targets, OlderRecorder, ::testing::Values("ts", "ps", "mp4", "flv", "avi", "asf", "mvq"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// A recorder whose key headers state no rate, around H.264 at 30000/1001 with
// B pictures (the rate in the parameter set's VUI timing): the pictures
// carry no time of their own, so each target takes them in display order on
// that clock: one duration everywhere, no decoding time repeated.
constexpr double kUnstatedRate = 30000.0 / 1001;
constexpr int kUnstatedPictures = 120;

std::string UnstatedRateH264()
{
    return cachedFixture("older_recorder_2997_b2.h264",
                         {"-f", "lavfi", "-i", "testsrc=size=160x96:rate=30000/1001:duration=4", "-c:v", "libx264",
                          "-bf", "2", "-g", "30", "-pix_fmt", "yuv420p", "-x264-params", "aud=1", "-f", "h264"});
}

const std::string& UnstatedRateRecording()
{
    static std::once_flag once;
    static std::string path;
    std::call_once(once, [] {
        const std::string alaw =
            cachedFixture("older_recorder_4s.alaw", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=4",
                                                     "-c:a", "pcm_alaw", "-f", "alaw"});
        remuxel_test::OlderRecorderLayout layout;
        layout.width = 160;
        layout.height = 96;
        layout.rate = 30;
        layout.headerRate = 0;
        const remuxel_test::OlderRecorderStream made = remuxel_test::WriteOlderRecorderStream(
            remuxel_test::readFile(UnstatedRateH264()), remuxel_test::readFile(alaw), layout);
        EXPECT_EQ(made.pictures, kUnstatedPictures);
        const std::string dir = std::string(REMUXEL_SCRATCH_DIR) + "/fixtures";
        std::filesystem::create_directories(dir);
        path = dir + "/older_recorder_unstated." + std::to_string(getpid()) + ".bin";
        EXPECT_TRUE(remuxel_test::writeFile(path, made.bytes));
    });
    return path;
}

class OlderRecorderUnstatedRate : public ::testing::TestWithParam<const char*> {};

TEST_P(OlderRecorderUnstatedRate, OneDurationInEveryTarget)
{
    const std::string target = GetParam();
    TempDir dir("olderrate");
    const std::string out = dir.file("out." + target);
    const ProcessResult run = RunTool({UnstatedRateRecording(), out, target});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string judged = FfmpegReadable(out, target, dir.file("back.ts"));
    ASSERT_FALSE(judged.empty());
    const TrackProbe got = ProbeTracks(judged, Untimed::kLeftOut);
    ASSERT_EQ(got.video.packets, size_t(kUnstatedPictures));
    ASSERT_EQ(got.video.times.size(), size_t(kUnstatedPictures));
    for (size_t i = 1; i < got.video.decoding.size(); ++i)
        ASSERT_GT(got.video.decoding[i], got.video.decoding[i - 1]) << "decoding time of picture " << i;
    // Picture n of the display order at n / rate from the first shown
    // (whole milliseconds at most; a transport stream's 90 kHz ticks).
    std::vector<double> shown = got.video.times;
    std::sort(shown.begin(), shown.end());
    for (size_t n = 0; n < shown.size(); ++n)
        ASSERT_NEAR(shown[n] - shown[0], double(n) / kUnstatedRate, 0.00102) << "picture " << n;
    // The sound (A-law chunks between the pictures, no times of their own)
    // starts with the first picture shown, not with the first decoded one (a
    // reorder depth, two pictures, earlier). Targets that state decoding
    // times only show their first picture after the decoder's delay.
    ASSERT_FALSE(got.audio.times.empty());
    const double firstShown = got.video.presented ? shown.front() : FirstShownPicture(judged);
    // AVI states the sound's start in whole samples, the pictures' in
    // pictures, and holds silence from the first picture to the sound.
    const size_t leadIn = target == "avi" ? AviLeadingSilence(remuxel_test::readFile(out)) : 0;
    ASSERT_GT(got.audio.times.size(), leadIn);
    const double soundStart =
        Earliest(std::vector<double>(got.audio.times.begin() + long(leadIn), got.audio.times.end()));
    // Layer II that we re-encode is stamped its filter banks' delay ahead of
    // the sound it carries, and heard at the stamp and the delay.
    const double delay = ReencodedLayer2Delay(got.audio.codec, "pcm_alaw", got.audio.rate);
    EXPECT_NEAR(soundStart + delay, firstShown, target == "avi" ? 0.5 / kUnstatedRate : 0.0015)
        << "first sound against the first picture shown";
    if (delay > 0) {
        // Heard with the first picture shown: the tone (from the recording's
        // first sample) rises past the judged level at its third sample, and
        // the coding noise moves that by up to 3 ms.
        EXPECT_NEAR(ToneOnsetSeconds(judged), firstShown + 2.0 / 8000, 0.003) << "first sound heard";
    }
    EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(judged), "");
}

INSTANTIATE_TEST_SUITE_P(Targets, OlderRecorderUnstatedRate,
                         ::testing::Values("ts", "ps", "mp4", "flv", "avi", "asf", "mvq"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// A recorder that changes its rate while recording, as the key headers state
// it: two key pictures at 13 a second, six at 25, then 13 again (a key
// picture every 13 pictures), its sound going on 1.88 s past the last
// picture. Every target that carries each picture's time shows each at its
// own; FLV counts them at each picture's rate, and its metadata's duration is
// the sound's end. AVI keeps one rate (the first picture's): its pictures fall
// behind their times while the rate is 25, and the verdict says how many are
// shown more than half a second late and how late, as ffprobe finds them.
constexpr int kChangingPictures = 130;
constexpr double kChangingSound = 9.0;  // seconds

// Where picture n of the recording lies, in seconds.
double ChangingRateTime(int n)
{
    if (n < 26)
        return n / 13.0;
    if (n < 104)
        return 2.0 + (n - 26) / 25.0;
    return 2.0 + 78 / 25.0 + (n - 104) / 13.0;
}

const std::string& ChangingRateRecording()
{
    static std::once_flag once;
    static std::string path;
    std::call_once(once, [] {
        const std::string h264 =
            cachedFixture("older_recorder_13fps.h264",
                          {"-f", "lavfi", "-i", "testsrc=size=160x96:rate=13:duration=10", "-c:v", "libx264", "-bf",
                           "0", "-g", "13", "-pix_fmt", "yuv420p", "-x264-params", "aud=1", "-f", "h264"});
        const std::string alaw =
            cachedFixture("older_recorder_9s.alaw", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=9",
                                                     "-c:a", "pcm_alaw", "-f", "alaw"});
        remuxel_test::OlderRecorderLayout layout;
        layout.width = 160;
        layout.height = 96;
        layout.rate = 13;
        layout.keyRates = {13, 13, 25, 25, 25, 25, 25, 25, 13};
        const remuxel_test::OlderRecorderStream made = remuxel_test::WriteOlderRecorderStream(
            remuxel_test::readFile(h264), remuxel_test::readFile(alaw), layout);
        EXPECT_EQ(made.pictures, kChangingPictures);
        EXPECT_EQ(made.keyPictures, 10);
        const std::string dir = std::string(REMUXEL_SCRATCH_DIR) + "/fixtures";
        std::filesystem::create_directories(dir);
        path = dir + "/older_recorder_changing." + std::to_string(getpid()) + ".bin";
        EXPECT_TRUE(remuxel_test::writeFile(path, made.bytes));
    });
    return path;
}

// "130 video frame(s) of SRC are shown up to 2.9 s later ...": the count and
// the time the message names; -1 where it names none.
std::pair<int64_t, double> NamedLate(const std::string& message)
{
    std::smatch m;
    static const std::regex late("([0-9]+) video frame\\(s\\) of .* are shown up to ([0-9.]+) s later than their time");
    if (!std::regex_search(message, m, late))
        return {-1, -1};
    return {std::stoll(m[1]), std::stod(m[2])};
}

class OlderRecorderRateChange : public ::testing::TestWithParam<const char*> {};

TEST_P(OlderRecorderRateChange, EachPictureAtItsTimeOrTheLagNamed)
{
    const std::string target = GetParam();
    TempDir dir("olderchange");
    const std::string out = dir.file("out." + target);
    const ProcessResult run = RunTool({ChangingRateRecording(), out, target});
    const bool oneRate = target == "avi";
    ASSERT_EQ(run.exitCode, oneRate ? 2 : 0) << run.err;
    const std::string judged = FfmpegReadable(out, target, dir.file("back.ts"));
    ASSERT_FALSE(judged.empty());
    const TrackProbe got = ProbeTracks(judged, Untimed::kLeftOut);
    ASSERT_EQ(got.video.times.size(), size_t(kChangingPictures));
    // Each picture, in order, against the first: at its own time, or (AVI)
    // at the first picture's rate, and then as late as the verdict says.
    int64_t late = 0;
    double latest = 0;
    for (int n = 0; n < kChangingPictures; ++n) {
        const double at = got.video.times[size_t(n)] - got.video.times[0];
        if (!oneRate) {
            EXPECT_NEAR(at, ChangingRateTime(n), 0.00102) << "picture " << n;
            continue;
        }
        EXPECT_NEAR(at, n / 13.0, 0.001) << "picture " << n;
        const double lag = at - ChangingRateTime(n);
        if (lag > 0.5) {
            ++late;
            latest = std::max(latest, lag);
        }
    }
    const std::pair<int64_t, double> named = NamedLate(run.err);
    if (oneRate) {
        EXPECT_NE(run.err.find("avi keeps one picture rate (13 a second) for the whole file"), std::string::npos)
            << run.err;
        EXPECT_EQ(named.first, late) << run.err;
        EXPECT_NEAR(named.second, latest, 0.051) << run.err;
    } else {
        EXPECT_EQ(run.err, "");
    }
    // The sound starts with the first picture and runs to its own end; FLV
    // says so in its metadata. Layer II that we re-encode is heard its filter
    // banks' delay after its stamps: its frames start that much ahead, and
    // they reach the end of the sound as heard, within the frame that
    // completes the last.
    ASSERT_FALSE(got.audio.times.empty());
    const double delay = ReencodedLayer2Delay(got.audio.codec, "pcm_alaw", got.audio.rate);
    EXPECT_NEAR(Earliest(got.audio.times) + delay, got.video.times[0], 0.0015);
    const double soundEnd = *std::max_element(got.audio.ends.begin(), got.audio.ends.end()) - got.video.times[0];
    if (delay > 0) {
        EXPECT_GE(soundEnd, kChangingSound - 0.0015) << "the sound's last samples heard";
        EXPECT_LT(soundEnd, kChangingSound + 1152.0 / got.audio.rate);
    } else {
        EXPECT_NEAR(soundEnd, kChangingSound, 0.025);
    }
    if (target == "flv") {
        EXPECT_NEAR(got.duration, kChangingSound, 0.002) << "onMetaData duration";
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, OlderRecorderRateChange,
                         ::testing::Values("ts", "ps", "mp4", "flv", "avi", "asf", "mvq"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
