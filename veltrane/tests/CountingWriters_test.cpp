// Sources whose times the writers that count frames (MP4, AVI, FLV, ASF)
// must keep although they are not those of a plain recording: sound that
// plays before the first picture but lies behind it in the file (several AAC
// frames to a PES, which shares one time among them); a camera that stamps its
// pictures as they arrive, so that their times wobble by milliseconds around
// the rate (its parameter sets stating that rate, or another one); AAC whose
// sample rate changes while recording. Each is converted by remux-file and
// judged by ffprobe with its default settings: every packet of a track at its
// source time, index by index, after one shift of all tracks alike, and
// ffmpeg's decoded pictures those of the source.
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

const std::vector<std::string> kExact = {"-cpuflags", "0"};
const std::vector<std::string> kX264 =
    X264Video("25", "0", {"-preset", "ultrafast", "-x264-params", "cpu-independent=1", "-threads", "1"});
const std::vector<std::string> kAac = AacAudio("64k");

// The sound leads the picture by `lead` seconds, and the muxer gathers
// `pesBytes` of it into each PES (or `muxDelay` / 2 seconds): the first PES
// goes out beside the first picture, and the parser hands it on only when
// the next one begins, behind as many pictures as that takes.
std::string AudioLeads(const std::string& name, const std::string& picture, const std::string& lead,
                       const std::string& pesBytes, const std::string& muxDelay)
{
    return remuxel_test::cachedFixture(
        name, Cat({kExact, LavfiTone("3"), {"-itsoffset", lead, "-f", "lavfi", "-i", picture},
                   {"-map", "1:v", "-map", "0:a"}, kX264, {"-qp", "0"}, kAac, kBitExactOutput,
                   {"-pes_payload_size", pesBytes, "-muxdelay", muxDelay, "-f", "mpegts"}}));
}

// 25 pictures a second whose times move by -5, 0 and +5 ms in turn, as a
// camera that stamps them on arrival gives them; the parameter sets state
// 25 (`stated25`) or the encoder's millisecond clock (a rate the pictures do
// not keep).
std::string Jitter(const std::string& name, bool stated25)
{
    std::vector<std::string> args = Cat(
        {kExact, LavfiPicture("8"), LavfiTone("8"),
         {"-vf", "settb=1/1000,setpts=(N/25+0.005*(mod(N*7\\,3)-1))/TB", "-fps_mode", "passthrough",
          "-enc_time_base", "1/1000"},
         kX264, kAac, kBitExactOutput});
    if (stated25)
        args.insert(args.end(), {"-bsf:v", "h264_metadata=tick_rate=50"});
    args.insert(args.end(), {"-f", "mpegts"});
    return remuxel_test::cachedFixture(name, args);
}

// 24.5 pictures a second whose parameter sets state 25: the rate AVI keeps
// is the one the pictures show.
std::string RealRateNotStated()
{
    return remuxel_test::cachedFixture(
        "rate_24_5_stated_25.ts", Cat({kExact, LavfiPicture("6", "49/2"), LavfiTone("6"), kX264, kAac,
                                       kBitExactOutput, {"-bsf:v", "h264_metadata=tick_rate=50", "-f", "mpegts"}}));
}

// A capture of 15 pictures a second whose first two pictures came 40 ms
// apart, on FLV's clock of milliseconds: those two steps tell nothing of
// the rate the ten seconds after them keep.
std::string CaptureEarlySteps()
{
    return remuxel_test::cachedFixture(
        "capture_15_early_steps.flv",
        Cat({kExact, LavfiPicture("10", "15"), LavfiTone("10"),
             {"-vf", "settb=1/1000,setpts='if(lt(N\\,3)\\,N*40\\,80+(N-2)*1000/15)'", "-fps_mode", "passthrough",
              "-enc_time_base", "1/1000"},
             kX264, kAac, kBitExactOutput, {"-f", "flv"}}));
}

// Two seconds of pictures beside `seconds` of sound at `rate` Hz, the clock
// `offset` seconds on.
std::string Part(const std::string& rate, const std::string& seconds, const std::string& offset)
{
    return remuxel_test::cachedFixture("rate_part_" + rate + ".ts",
                                       Cat({kExact, LavfiPicture("2"), LavfiTone(seconds, rate), kX264, kAac,
                                            kBitExactOutput, {"-output_ts_offset", offset, "-f", "mpegts"}}));
}

// 48 kHz AAC, then 44.1 kHz from the 51st picture on, in one transport
// stream: the second part's pictures go on at the rate of the first (its
// encoder's start is one 44.1 kHz frame nearer its first picture), its sound
// from just after the first part's.
std::string FirstPart() { return Part("48000", "1.95", "0"); }

std::string RateChange()
{
    const std::string first = FirstPart();
    const std::string second = Part("44100", "2", "2.021333");
    if (first.empty() || second.empty())
        return std::string();
    return remuxel_test::cachedFixture("aac_48k_then_44k.ts", Cat({{"-i", "concat:" + first + "|" + second, "-c",
                                                                    "copy"},
                                                                   kBitExactOutput,
                                                                   {"-f", "mpegts"}}));
}

struct Source {
    const char* name;
    std::string (*make)();
    // Video packet times are judged within this (a target that counts one
    // rate cannot carry a wobble).
    double wobbleMs;
    // The source's audio packets that the targets other than TS keep, from
    // the first (all when negative).
    int (*audioKept)();
    std::vector<std::string> targets;
};

int AllAudio() { return -1; }

const std::vector<std::string> kAllTargets = {"ts", "mp4", "avi", "flv", "asf"};

int FirstPartAudio()
{
    const std::string first = FirstPart();
    return first.empty() ? 0 : static_cast<int>(SourceProbe(first, Untimed::kFollowsTheOneBefore).audio.packets);
}

const Source kSources[] = {
    // The sound leads by 0.3 s; its first PES lies behind the first picture.
    {"lead_300ms_laid_behind",
     [] { return AudioLeads("lead_300ms.ts", "testsrc2=size=160x96:rate=25:duration=2", "0.3", "4000", "0.7"); }, 0,
     &AllAudio, kAllTargets},
    // A second's lead, in PES packets of a second: pictures of 250 kB each
    // (noise, coded losslessly), so that the sound reaches the converter
    // only behind 6 MB of them.
    {"lead_1s_behind_6mb",
     [] {
         return AudioLeads("lead_1s_6mb.ts", "testsrc2=size=480x270:rate=25:duration=1.24,noise=alls=60:allf=t", "1",
                           "40000", "2");
     },
     0, &AllAudio, kAllTargets},
    // The same, 1.2 s of pictures: the last picture's PES ends exactly at
    // the end of a packet (no stuffing), and the sound goes on after it.
    {"last_picture_ends_at_packet_end",
     [] {
         return AudioLeads("lead_1s_6mb_full_end.ts", "testsrc2=size=480x270:rate=25:duration=1.2,noise=alls=60:allf=t",
                           "1", "40000", "2");
     },
     0, &AllAudio, {"ts", "mp4"}},
    // AVI counts its pictures at one rate: they may lie a wobble from
    // their times either way, no more.
    // MP4 and FLV count their pictures' durations from a rate; keeping a
    // wobble of each picture's time is theirs elsewhere.
    {"jitter_stated_25", [] { return Jitter("jitter_stated25.ts", true); }, 10, &AllAudio, {"ts", "avi", "asf"}},
    {"jitter_stated_other", [] { return Jitter("jitter_stated1000.ts", false); }, 10, &AllAudio, {"ts", "avi", "asf"}},
    {"aac_48k_then_44k", &RateChange, 0, &FirstPartAudio, kAllTargets},
    // AVI keeps 24.5 a second, whatever the parameter sets state.
    {"rate_24_5_stated_25", &RealRateNotStated, 0, &AllAudio, {"avi", "asf"}},
    // AVI keeps 15 a second: the two early pictures are shown as late as
    // their steps were short (53 ms), and the pictures after them as late,
    // no later.
    {"capture_15_early_steps", &CaptureEarlySteps, 55, &AllAudio, {"avi", "asf"}},
};

struct Case {
    const Source* source;
    const char* target;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.source->name << " to " << c.target; }

class CountingWriters : public ::testing::TestWithParam<Case> {};

// Times are compared in whole milliseconds and a little (FLV counts them so).
constexpr double kMs = 0.0015;

}  // namespace

TEST_P(CountingWriters, EveryPacketAtItsSourceTime)
{
    const Case& c = GetParam();
    const std::string target = c.target;
    const std::string source = c.source->make();
    ASSERT_FALSE(source.empty());
    TempDir dir("source-times");
    const std::string out = dir.file("out." + target);
    const ProcessResult r = RunTool({source, out, target});
    const bool rateChange = c.source->audioKept != &AllAudio;
    // A target that states one AAC configuration a track leaves the second
    // rate out and names it; TS carries each frame's own header.
    const bool leavesOut = rateChange && target != "ts";
    ASSERT_EQ(r.exitCode, leavesOut ? 2 : 0) << r.err;
    // No source here is cut: nothing is told as cut short.
    EXPECT_EQ(r.err.find("cuts short"), std::string::npos) << r.err;
    if (leavesOut) {
        EXPECT_NE(r.err.find("44100 Hz"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("left out"), std::string::npos) << r.err;
    }

    const TrackProbe& src = SourceProbe(source, Untimed::kFollowsTheOneBefore);
    const TrackProbe out_ = ProbeTracks(out, Untimed::kFollowsTheOneBefore);
    ASSERT_FALSE(out_.video.times.empty());
    ASSERT_FALSE(out_.audio.times.empty());
    // Targets that state decoding times only (AVI, ASF) are judged by those.
    const bool byDecoding = !out_.video.presented;
    const std::vector<double>& srcVideo = byDecoding ? src.video.decoding : src.video.times;
    const std::vector<double>& outVideo = byDecoding ? out_.video.decoding : out_.video.times;
    ASSERT_EQ(outVideo.size(), srcVideo.size());
    const double shift = outVideo[0] - srcVideo[0];
    const double videoTolerance = (target == "avi" ? c.source->wobbleMs / 1000 : 0) + kMs;
    double worstVideo = 0;
    size_t worstAt = 0;
    for (size_t i = 0; i < outVideo.size(); ++i) {
        const double off = std::fabs(outVideo[i] - shift - srcVideo[i]);
        if (off > worstVideo) {
            worstVideo = off;
            worstAt = i;
        }
    }
    EXPECT_LE(worstVideo, videoTolerance) << "video packet " << worstAt << " of " << outVideo.size();

    // AVI states the sound's start in whole AAC frames against a start of
    // the pictures in whole pictures.
    const double grid = target == "avi" ? (0.040 + 1024.0 / 48000) / 2 : 0;
    const int kept = c.source->audioKept();
    const size_t expected =
        kept < 0 || target == "ts" ? src.audio.times.size() : std::min<size_t>(size_t(kept), src.audio.times.size());
    if (target == "asf") {
        // ASF holds a PES of sound in one payload: each at the time of its
        // first frame, and none beyond the frames kept.
        const std::vector<double> keptTimes(src.audio.times.begin(), src.audio.times.begin() + long(expected));
        for (size_t i = 0; i < out_.audio.times.size(); ++i)
            EXPECT_LE(Nearest(keptTimes, out_.audio.times[i] - shift), kMs) << "audio packet " << i;
        EXPECT_NEAR(out_.audio.times.front() - shift, src.audio.times.front(), kMs) << "the sound's start";
    } else {
        ASSERT_EQ(out_.audio.times.size(), expected);
        double worstAudio = 0;
        size_t worstAudioAt = 0;
        for (size_t i = 0; i < expected; ++i) {
            const double off = std::fabs(out_.audio.times[i] - shift - src.audio.times[i]);
            if (off > worstAudio) {
                worstAudio = off;
                worstAudioAt = i;
            }
        }
        EXPECT_LE(worstAudio, grid + kMs) << "audio packet " << worstAudioAt << " of " << expected;
    }
    // Every picture decodes as the source's.
    EXPECT_EQ(VideoFrameMd5s(out), VideoFrameMd5s(source));
}

// The fixture shows what its row is for: the last packet of its video is
// all payload, the end of the last picture's PES, and a PES of the sound
// begins after it.
TEST(SourceTimesFixture, LastPicturePesEndsAtAPacketEnd)
{
    const Source& s = *std::find_if(std::begin(kSources), std::end(kSources), [](const Source& x) {
        return std::string(x.name) == "last_picture_ends_at_packet_end";
    });
    const std::vector<uint8_t> ts = remuxel_test::readFile(s.make());
    constexpr size_t kPacket = 188;
    ASSERT_EQ(ts.size() % kPacket, 0u);
    int videoPid = -1;
    size_t lastVideo = 0;
    bool otherPesAfter = false;
    for (size_t at = 0; at + kPacket <= ts.size(); at += kPacket) {
        const uint8_t* p = ts.data() + at;
        const int pid = ((p[1] & 0x1F) << 8) | p[2];
        const bool unitStart = (p[1] & 0x40) != 0;
        const int control = (p[3] >> 4) & 3;
        const size_t payload = control == 3 ? 5 + p[4] : 4;
        const bool pes = unitStart && (control & 1) && payload + 4 <= kPacket && p[payload] == 0 &&
                         p[payload + 1] == 0 && p[payload + 2] == 1;
        if (videoPid < 0 && pes && (p[payload + 3] & 0xF0) == 0xE0)
            videoPid = pid;
        if (pid == videoPid) {
            lastVideo = at;
            otherPesAfter = false;
        } else if (videoPid >= 0 && pes) {
            otherPesAfter = true;
        }
    }
    ASSERT_GE(videoPid, 0);
    EXPECT_EQ((ts[lastVideo + 3] >> 4) & 3, 1) << "the last video packet holds payload only";
    EXPECT_TRUE(otherPesAfter);
}

std::vector<Case> AllCases()
{
    std::vector<Case> cases;
    for (const Source& s : kSources)
        for (const std::string& target : s.targets)
            cases.push_back({&s, target.c_str()});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Sources, CountingWriters, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.source->name) + "_to_" + info.param.target;
                         });
