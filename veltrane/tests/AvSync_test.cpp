// Audio and video stay in step in every target: ffmpeg-made sources whose
// tracks start together, or one of them a second after the other, with the
// muxer's delay that lays the audio out late (transport streams) and in every
// source form (TS, PS, FLV, AVI, and MVQ made by our own writer), converted
// by remux-file into every target, judged by ffprobe: each track's start
// against the other's and the times of its first packets against the
// source's, within one audio frame; carried audio keeps every frame.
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

struct SyncSource {
    const char* name;
    const char* format;      // ffmpeg's -f
    const char* extension;
    const char* video;       // libx264 or libx265
    const char* bframes;     // -bf
    const char* audio;       // ffmpeg's audio encoder
    int rate;                // audio sample rate
    double audioLateBy;      // seconds the audio starts after the picture (negative: before)
    const char* muxDelay;    // ffmpeg's -muxdelay; null for its default
    int fps = 25;
};

// Three seconds of 160x120 (25 frames per second unless the row says
// otherwise), one key frame a second, with a tone.
std::string MakeSource(const SyncSource& s)
{
    std::vector<std::string> args;
    const std::string fps = std::to_string(s.fps);
    const std::string video = "testsrc2=size=160x120:rate=" + fps + ":duration=3";
    const std::string audio = std::string("sine=frequency=440:sample_rate=") + std::to_string(s.rate) +
                              ":duration=3" + (std::string(s.audio).rfind("pcm_", 0) == 0 ? ":samples_per_frame=" +
                                                                                                  std::to_string(s.rate / 50)
                                                                                            : "");
    auto input = [&](const std::string& graph, double late) {
        if (late > 0) {
            args.push_back("-itsoffset");
            args.push_back(std::to_string(late));
        }
        args.insert(args.end(), {"-f", "lavfi", "-i", graph});
    };
    input(video, -s.audioLateBy);
    input(audio, s.audioLateBy);
    args.insert(args.end(), {"-c:v", s.video, "-bf", s.bframes, "-g", fps, "-pix_fmt", "yuv420p"});
    if (std::string(s.video) == "libx264")
        args.insert(args.end(), {"-preset", "ultrafast", "-x264-params", "b-pyramid=normal"});
    else
        args.insert(args.end(), {"-x265-params", std::string("log-level=error:bframes=") + s.bframes});
    args.insert(args.end(), {"-c:a", s.audio, "-ac", "1"});
    if (s.muxDelay)
        args.insert(args.end(), {"-muxdelay", s.muxDelay});
    args.insert(args.end(), {"-f", s.format});
    return remuxel_test::cachedFixture(std::string("sync_") + s.name + "." + s.extension, args);
}

double Start(const ProbedTrack& t) { return Earliest(t.times); }

double End(const ProbedTrack& t) { return t.ends.empty() ? NAN : *std::max_element(t.ends.begin(), t.ends.end()); }

double LargestStep(const ProbedTrack& t)
{
    double largest = 0;
    for (size_t i = 1; i < t.times.size(); ++i)
        largest = std::max(largest, t.times[i] - t.times[i - 1]);
    return largest;
}

// The usual distance of a track's packets (one audio frame).
double Step(const ProbedTrack& t) { return UsualStep(t.times, 40); }

// The same codec under the names containers give it.
bool SameCodec(const std::string& a, const std::string& b)
{
    auto family = [](const std::string& c) { return c == "mp3" ? std::string("mp2") : c; };
    return family(a) == family(b);
}

// What a target can say of its tracks' times.
struct TargetTimes {
    // The target holds one source frame a packet (ASF packs a whole PES of
    // audio into one payload).
    bool framePerPacket = true;
    // The target counts each track's start in whole units of the track (AVI's
    // stream start: pictures, AAC frames, PCM samples): the audio lies within
    // half a picture and half an AAC frame of its place.
    bool startInUnits = false;
};

// The target's tracks without the silence it puts ahead of sound that
// starts after the pictures (each source frame reaches it in a packet of
// its own, which ExpectInStep checks): from the first picture shown (not its
// decoding: players show it at the file's start) to the sound's first frame,
// in whole frames (AAC; the nearest count) or one chunk of samples (G.711),
// and none where the sound starts with the first picture shown.
TrackProbe WithoutLeadIn(const TrackProbe& src, const TrackProbe& out)
{
    TrackProbe rest = out;
    if (out.audio.times.empty() || out.audio.packets <= src.audio.packets ||
        !SameCodec(src.audio.codec, out.audio.codec))
        return rest;
    const size_t n = std::min(out.audio.packets - src.audio.packets, out.audio.times.size());
    const double late = Start(src.audio) - Start(src.video);
    if (out.audio.codec == "aac") {
        EXPECT_NEAR(double(n), std::max(late, 0.0) / Step(out.audio), 0.5 + 0.001 / Step(out.audio))
            << "frames of silence ahead of the sound";
    } else {
        EXPECT_EQ(n, late > 0.001 ? 1u : 0u) << "chunks of silence ahead of the sound";
    }
    ProbedTrack& a = rest.audio;
    a.times.erase(a.times.begin(), a.times.begin() + long(n));
    a.ends.erase(a.ends.begin(), a.ends.begin() + long(std::min(n, a.ends.size())));
    a.decoding.erase(a.decoding.begin(), a.decoding.begin() + long(std::min(n, a.decoding.size())));
    a.packets -= n;
    return rest;
}

// Judges an output against its source: the audio starts at the source's
// distance from the picture, and the first ten packets of each track lie at
// source times (re-encoded audio: on its own frame grid from its start),
// after the shift the target gives all tracks alike (taken from the video).
// Pictures of targets that state only their decoding times (AVI, ASF) are
// judged by those, as a player places them. Times are kept in whole
// milliseconds on the way (FLV counts them so).
void ExpectInStep(const TrackProbe& src, const TrackProbe& out, const std::string& what, const TargetTimes& target)
{
    constexpr double kMs = 0.0025;
    SCOPED_TRACE(what);
    ASSERT_FALSE(out.video.times.empty()) << "no video";
    ASSERT_FALSE(out.audio.times.empty()) << "no audio";
    const bool byDecoding = !out.video.presented;
    const std::vector<double>& srcVideo = byDecoding ? src.video.decoding : src.video.times;
    const std::vector<double>& outVideo = byDecoding ? out.video.decoding : out.video.times;
    const double shift = Earliest(outVideo) - Earliest(srcVideo);
    const bool carried = SameCodec(src.audio.codec, out.audio.codec);
    const double grid =
        target.startInUnits ? (Step(out.video) + (out.audio.codec == "aac" ? Step(out.audio) : 0)) / 2 : 0;
    // Carried audio starts with the source's first frame (a whole frame early
    // or late is a fault); re-encoded audio within one frame of it.
    const double tolerance =
        carried ? grid + kMs : std::max(Step(src.audio), Step(out.audio)) + kMs;
    EXPECT_NEAR(Start(out.audio) - shift, Start(src.audio), tolerance) << "audio start moved against the picture";

    for (size_t i = 0; i < outVideo.size() && i < 10; ++i)
        EXPECT_LE(Nearest(srcVideo, outVideo[i] - shift), kMs) << "video packet " << i;
    const double outStep = Step(out.audio);
    for (size_t i = 0; i < out.audio.times.size() && i < 10; ++i) {
        const double at = out.audio.times[i] - shift;
        if (carried) {
            EXPECT_LE(Nearest(src.audio.times, at), grid + kMs) << "audio packet " << i;
        } else {
            EXPECT_NEAR(at, Start(out.audio) - shift + double(i) * outStep, kMs) << "audio packet " << i;
        }
    }
    // Every audio frame of the source reaches the output: carried audio in as
    // many packets where the target packs one frame a packet, and re-encoded
    // audio to the source's end.
    if (carried && target.framePerPacket) {
        EXPECT_EQ(out.audio.packets, src.audio.packets) << "audio packets";
    }
    const double endTolerance = grid + (target.framePerPacket && out.audio.durations ? kMs : LargestStep(out.audio));
    EXPECT_GE(End(out.audio) - shift, End(src.audio) - endTolerance) << "audio ends short";
}

// The program clock of a transport stream: the clock references on the PID
// its program map names, in file order, in 90 kHz ticks (values in the upper
// half of the 33-bit range lie before 0: a clock that starts at 0 is set a
// little earlier).
std::vector<int64_t> ProgramClock(const std::string& path)
{
    const std::vector<uint8_t> ts = remuxel_test::readFile(path);
    auto pid = [](const uint8_t* p) { return (p[1] & 0x1F) << 8 | p[2]; };
    auto section = [](const uint8_t* p) { return p + 5 + p[4]; };  // after the pointer field
    int pmtPid = -1, pcrPid = -1;
    std::vector<int64_t> pcrs;
    for (size_t at = 0; at + 188 <= ts.size(); at += 188) {
        const uint8_t* p = &ts[at];
        if (p[0] != 0x47)
            continue;
        const bool unitStart = p[1] & 0x40;
        if (pid(p) == 0 && unitStart && pmtPid < 0)
            pmtPid = (section(p)[10] & 0x1F) << 8 | section(p)[11];
        else if (pid(p) == pmtPid && unitStart && pcrPid < 0)
            pcrPid = (section(p)[8] & 0x1F) << 8 | section(p)[9];
        if (pid(p) != pcrPid || !(p[3] & 0x20) || p[4] < 7 || !(p[5] & 0x10))
            continue;
        const int64_t pcr = int64_t(p[6]) << 25 | int64_t(p[7]) << 17 | int64_t(p[8]) << 9 | int64_t(p[9]) << 1 |
                            p[10] >> 7;
        pcrs.push_back(pcr >= (int64_t(1) << 32) ? pcr - (int64_t(1) << 33) : pcr);
    }
    return pcrs;
}

// Sources: in step with no muxer delay, the plain ffmpeg transport
// stream (default delay), a long delay with the audio a second late, the
// picture a second late; program stream, FLV and AVI forms of them; a B-frame
// pyramid; H.265; AAC and G.711 at 8, 16 and 48 kHz. `viaMvq`: also as the
// MVQ our own writer makes from it.
struct SourceRow {
    SyncSource source;
    bool viaMvq;
};
const SourceRow kSources[] = {
    {{"ts_delay0", "mpegts", "ts", "libx264", "0", "aac", 48000, 0, "0"}, false},
    {{"ts_default", "mpegts", "ts", "libx264", "0", "aac", 16000, 0, nullptr}, false},
    {{"ts_delay15_audio_late", "mpegts", "ts", "libx264", "0", "aac", 48000, 1, "1.5"}, true},
    {{"ts_picture_late", "mpegts", "ts", "libx264", "0", "aac", 8000, -1, nullptr}, false},
    // The picture late by no whole number of frames (AVI states the start in
    // pictures).
    {{"ts_picture_late_584ms", "mpegts", "ts", "libx264", "0", "aac", 16000, -0.584, nullptr}, false},
    {{"ps_audio_late", "vob", "mpg", "libx264", "0", "mp2", 48000, 1, nullptr}, false},
    {{"ps_picture_late", "vob", "mpg", "libx264", "0", "mp2", 16000, -1, nullptr}, false},
    {{"flv_aac_audio_late", "flv", "flv", "libx264", "0", "aac", 16000, 1, nullptr}, false},
    {{"flv_g711_picture_late", "flv", "flv", "libx264", "0", "pcm_alaw", 8000, -1, nullptr}, true},
    {{"avi_g711u_16k", "avi", "avi", "libx264", "0", "pcm_mulaw", 16000, 0, nullptr}, false},
    {{"avi_g711a_48k_audio_late", "avi", "avi", "libx264", "0", "pcm_alaw", 48000, 1, nullptr}, false},
    {{"ts_bframes_audio_late", "mpegts", "ts", "libx264", "3", "aac", 48000, 0.5, nullptr}, false},
    // Tag times in decoding order with composition offsets: the pictures are
    // shown two frames after they are decoded.
    {{"flv_bframes_30fps", "flv", "flv", "libx264", "2", "aac", 44100, 0, nullptr, 30}, false},
    {{"ts_h265", "mpegts", "ts", "libx265", "0", "aac", 48000, 0, nullptr}, false},
};
const char* const kTargets[] = {"ts", "ps", "mp4", "flv", "avi", "asf", "mvq"};

const SyncSource& SourceNamed(const std::string& name)
{
    for (const SourceRow& s : kSources)
        if (name == s.source.name)
            return s.source;
    ADD_FAILURE() << "no source " << name;
    return kSources[0].source;
}

struct SyncCase {
    const char* source;
    const char* form;  // "mvq": the source as our MVQ writer makes it; "": as ffmpeg made it
    const char* target;
};

void PrintTo(const SyncCase& c, std::ostream* os) { *os << c.source << c.form << " to " << c.target; }

class AvSync : public ::testing::TestWithParam<SyncCase> {};

}  // namespace

TEST_P(AvSync, TracksKeepTheirDistance)
{
    const SyncCase c = GetParam();
    const std::string ffmpegMade = MakeSource(SourceNamed(c.source));
    ASSERT_FALSE(ffmpegMade.empty());
    TempDir dir("sync");
    // The MVQ form is made once for all its targets.
    const std::string source = std::string(c.form) == "mvq" ? ConvertedFixture(ffmpegMade, "mvq") : ffmpegMade;
    ASSERT_FALSE(source.empty());
    const std::string target = c.target;
    const std::string out = dir.file("out." + target);
    const ProcessResult r = RunTool({source, out, target});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string judged = FfmpegReadable(out, target, dir.file("back.ts"));
    ASSERT_FALSE(judged.empty());
    TargetTimes times;
    times.framePerPacket = target != "asf";
    times.startInUnits = target == "avi";
    const TrackProbe& src = SourceProbe(ffmpegMade, Untimed::kFollowsTheOneBefore);
    // AVI starts every stream at the file's start: late sound follows silence.
    const TrackProbe probed = target == "avi" ? WithoutLeadIn(src, ProbeTracks(judged, Untimed::kFollowsTheOneBefore))
                                              : ProbeTracks(judged, Untimed::kFollowsTheOneBefore);
    ExpectInStep(src, probed, target, times);
    if (std::string(SourceNamed(c.source).bframes) != "0" && !probed.video.presented) {
        // Pictures shown after they are decoded: the first sound keeps its
        // distance from the first picture shown, within half a picture.
        const double shown = FirstShownPicture(judged);
        ASSERT_FALSE(std::isnan(shown));
        EXPECT_NEAR(Start(probed.audio) - shown, Start(src.audio) - Start(src.video), Step(src.video) / 2)
            << "first sound against the first picture shown";
    }
    if (probed.audio.codec == "mp2" && !SameCodec(src.audio.codec, "mp2")) {
        // Re-encoded layer II is heard where the source's sound is against
        // the first picture (within 3 ms: the tone's first quarter period and
        // the coding noise), though a decoder's output trails the encoder's
        // input by the filter banks' delay.
        EXPECT_NEAR(ToneOnsetSeconds(judged) - Start(probed.video), ToneOnsetSeconds(ffmpegMade) - Start(src.video),
                    0.003)
            << "re-encoded sound heard";
    }
    if (target == "ts") {
        // The frames go out in playing order: the program clock never steps
        // back.
        const std::vector<int64_t> pcrs = ProgramClock(out);
        ASSERT_FALSE(pcrs.empty());
        EXPECT_TRUE(std::is_sorted(pcrs.begin(), pcrs.end()));
    }
    // Every PES (pack) is in by its decoding time, re-encoded sound too,
    // whose encoder hands a frame on after the pictures of its time came.
    // (Where that sound stops a second before the pictures, the part of a
    // frame the encoder holds goes out only at the end.)
    const bool reencodedEndsFirst = std::string(SourceNamed(c.source).audio).rfind("pcm_", 0) == 0 &&
                                    SourceNamed(c.source).audioLateBy < 0;
    if (target == "ts" && !reencodedEndsFirst) {
        EXPECT_EQ(remuxel_test::tsClockFaults(remuxel_test::readFile(out)), "");
    } else if (target == "ps" && !reencodedEndsFirst) {
        EXPECT_EQ(remuxel_test::psClockFaults(remuxel_test::readFile(out)), "");
    }
}

// MPEG audio reaches FLV, ASF and AVI only re-encoded, and there is no
// decoder for it; FLV holds no H.265.
bool TargetTakes(const SyncSource& s, const std::string& target)
{
    if (std::string(s.audio) == "mp2" && (target == "flv" || target == "asf" || target == "avi"))
        return false;
    return !(std::string(s.video) == "libx265" && target == "flv");
}

// Every source into every target that takes it.
std::vector<SyncCase> AllCases()
{
    std::vector<SyncCase> cases;
    for (const SourceRow& row : kSources)
        for (const char* form : {"", "mvq"})
            if (form[0] == 0 || row.viaMvq)
                for (const char* target : kTargets)
                    if (TargetTakes(row.source, target))
                        cases.push_back({row.source.name, form, target});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(SourcesToTargets, AvSync, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<SyncCase>& info) {
                             return std::string(info.param.source) + (info.param.form[0] ? "_as_" : "") +
                                    info.param.form + "_to_" + info.param.target;
                         });

// The round trip a recording takes: our MVQ from the transport stream, back
// to a transport stream, then MP4; the audio keeps its second behind the
// picture all the way.
TEST(AvSyncRoundTrip, TsToMvqToTsToMp4KeepsTheOffset)
{
    const std::string ts = MakeSource(SourceNamed("ts_delay15_audio_late"));
    ASSERT_FALSE(ts.empty());
    TempDir dir("sync-trip");
    std::string from = ts;
    for (const char* target : {"mvq", "ts", "mp4"}) {
        const std::string to = dir.file(std::string("step.") + target);
        const ProcessResult r = RunTool({from, to, target});
        ASSERT_EQ(r.exitCode, 0) << target << ": " << r.err;
        from = to;
    }
    ExpectInStep(SourceProbe(ts, Untimed::kFollowsTheOneBefore), ProbeTracks(from, Untimed::kFollowsTheOneBefore),
                 "round trip", TargetTimes());
}
