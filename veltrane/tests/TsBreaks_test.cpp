// Breaks in a transport stream whose packet counters look like those of two
// recordings joined end to end (cat): after a stretch of packets cut out, the
// PAT and every stream start over at counter 0 with a new PES, or a stream's
// counter goes on from 15 to 0. Only the clock tells a join from a loss: a
// join is a new recording whose clock starts over or steps, a loss leaves the
// clock going on with a hole. A loss is named by every target, with every
// source frame either written or named; real joins of clean recordings
// convert whole and answer 0. A picture whose PES ended before a loss, or
// before packets of zeros that pad the end of a recording, is whole: it is
// written and decodes as the source's; so is one before a stretch lost whose
// counters start over as a join's, and the pictures after the stretch that
// refer to it decode too. Sources are ffmpeg-made and edited in the test,
// converted by remux-file and judged by ffprobe and ffmpeg.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "StampEdit.h"
#include "VeltraneTestSupport.h"

using namespace veltrane_test;
using remuxel_test::ProcessResult;
using remuxel_test::TempDir;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kPacket = 188;
constexpr int kPatPid = 0;
constexpr int kVideoPid = 0x100;
constexpr int kAudioPid = 0x101;
constexpr int kPmtPid = 0x1000;

// `seconds` of 320x240 H.264 at 25 pictures a second (a key picture a
// second, no B pictures) with 48 kHz AAC, in a transport stream whose clock
// starts `offset` seconds on. ffmpeg leaves the length of video PES unstated
// and ends every PES with stuffing; `statedLengths` has it state them.
std::string Recording(const std::string& seconds, const std::string& offset = "0", bool statedLengths = false)
{
    const std::string name = "ts_breaks_" + seconds + "s_" + offset + (statedLengths ? "_stated" : "") + ".ts";
    return cachedFixture(name, Cat({LavfiPicture(seconds, "25", "320x240", "testsrc"), LavfiTone(seconds),
                                    {"-threads", "1", "-cpuflags", "0"},
                                    X264Video("25", "0", {"-x264-params", "cpu-independent=1"}), AacAudio("96k"),
                                    kBitExactOutput,
                                    {"-omit_video_pes_length", statedLengths ? "0" : "1", "-output_ts_offset",
                                     offset, "-f", "mpegts"}}));
}

int PidOf(const uint8_t* p) { return ((p[1] & 0x1F) << 8) | p[2]; }
bool UnitStart(const uint8_t* p) { return (p[1] & 0x40) != 0; }

// Every packet of `pid` in [from, to) with its counter moved on by `delta`
// (modulo 16): the counters keep their steps.
void MoveCounters(Bytes& ts, size_t from, size_t to, int pid, int delta)
{
    for (size_t at = from; at < to; at += kPacket) {
        uint8_t* p = ts.data() + at;
        if (PidOf(p) == pid)
            p[3] = static_cast<uint8_t>((p[3] & 0xF0) | ((p[3] + delta) & 0x0F));
    }
}

// The recording with a stretch cut out after the packet at `share` of it, up
// to a PAT after which the video and the audio go on with a PES start; every
// PID's counter after the cut is set to start over at 0 there, as a join's
// would. `audioGoesOn`: the audio's counter before the cut ends at 15, so
// that its next, 0, goes on without a skip.
Bytes CutLikeAJoin(const Bytes& ts, double share, bool audioGoesOn)
{
    const size_t packets = ts.size() / kPacket;
    const size_t cutFrom = static_cast<size_t>(static_cast<double>(packets) * share);
    size_t cutTo = 0;
    for (size_t q = cutFrom + 8; q < packets && cutTo == 0; ++q) {
        if (PidOf(&ts[q * kPacket]) != kPatPid)
            continue;
        std::map<int, bool> startsUnit;
        for (size_t n = q + 1; n < packets && startsUnit.size() < 2; ++n) {
            const uint8_t* p = &ts[n * kPacket];
            const int pid = PidOf(p);
            if ((pid == kVideoPid || pid == kAudioPid) && startsUnit.count(pid) == 0)
                startsUnit[pid] = UnitStart(p);
        }
        if (startsUnit.size() == 2 && startsUnit[kVideoPid] && startsUnit[kAudioPid])
            cutTo = q;
    }
    EXPECT_NE(cutTo, 0u) << "no place for the cut";
    Bytes cut(ts.begin(), ts.begin() + static_cast<std::ptrdiff_t>(cutFrom * kPacket));
    const size_t tail = cut.size();
    cut.insert(cut.end(), ts.begin() + static_cast<std::ptrdiff_t>(cutTo * kPacket), ts.end());
    std::map<int, bool> moved;
    for (size_t at = tail; at < cut.size(); at += kPacket) {
        const int pid = PidOf(&cut[at]);
        if (pid != 0x1FFF && !moved[pid]) {
            moved[pid] = true;
            MoveCounters(cut, at, cut.size(), pid, 16 - (cut[at + 3] & 0x0F));
        }
    }
    // The PAT's counter must start over, not go on.
    for (size_t at = tail; at > 0; at -= kPacket) {
        const uint8_t* p = &cut[at - kPacket];
        if (PidOf(p) == kPatPid) {
            EXPECT_NE(p[3] & 0x0F, 15) << "the PAT's counter goes on over the cut";
            break;
        }
    }
    if (audioGoesOn) {
        for (size_t at = tail; at > 0; at -= kPacket) {
            const uint8_t* p = &cut[at - kPacket];
            if (PidOf(p) == kAudioPid && (p[3] & 0x10) != 0) {
                MoveCounters(cut, 0, tail, kAudioPid, 15 - (p[3] & 0x0F));
                break;
            }
        }
    }
    return cut;
}

// A recording as a muxer that starts every PID's counter at `first` writes
// it (GStreamer's mpegtsmux starts them at 1, ffmpeg at 0): each PID's
// counters moved so that its first packet carries `first`.
Bytes CountersFrom(Bytes ts, int first)
{
    std::map<int, bool> moved;
    for (size_t at = 0; at + kPacket <= ts.size(); at += kPacket) {
        const int pid = PidOf(&ts[at]);
        if (pid != 0x1FFF && !moved[pid]) {
            moved[pid] = true;
            MoveCounters(ts, at, ts.size(), pid, first - (ts[at + 3] & 0x0F));
        }
    }
    return ts;
}

// A recording whose end is padded, as some recorders fill their files: five
// packets of the video PID and ten of the audio PID after its last PES, with
// their counters going on and payloads of zeros only.
Bytes PaddedEnd(Bytes ts)
{
    std::map<int, int> counter;
    for (size_t at = 0; at + kPacket <= ts.size(); at += kPacket)
        if ((ts[at + 3] & 0x10) != 0)
            counter[PidOf(&ts[at])] = ts[at + 3] & 0x0F;
    for (int n = 0; n < 15; ++n) {
        const int pid = n % 3 == 1 ? kVideoPid : kAudioPid;
        counter[pid] = (counter[pid] + 1) & 0x0F;
        Bytes packet(kPacket, 0);
        packet[0] = 0x47;
        packet[1] = static_cast<uint8_t>(pid >> 8);
        packet[2] = static_cast<uint8_t>(pid & 0xFF);
        packet[3] = static_cast<uint8_t>(0x10 | counter[pid]);
        ts.insert(ts.end(), packet.begin(), packet.end());
    }
    return ts;
}

// The recording with its video PES `first` .. `first` + `count` - 1 (whole
// pictures, each PES ended with stuffing) lost: the video counter skips
// right after the picture before them, with the audio going on between.
Bytes PicturesLost(Bytes ts, size_t first, size_t count)
{
    EXPECT_EQ(remuxel_test::cutTsPes(&ts, kVideoPid, first, count), count);
    return ts;
}

// The recording with every packet from the start of video PES `first` up to
// the third packet of the video PES after it lost: the stretch takes a whole
// picture, any sound between, and the start of the next picture, whose rest
// follows it.
Bytes StretchLost(const Bytes& ts, size_t first)
{
    size_t pes = 0;
    size_t from = 0;
    size_t videoPackets = 0;
    for (size_t at = 0; at + kPacket <= ts.size(); at += kPacket) {
        const uint8_t* p = &ts[at];
        if (PidOf(p) != kVideoPid)
            continue;
        if (UnitStart(p) && pes++ == first)
            from = at;
        if (from != 0 && pes == first + 2 && ++videoPackets == 3) {
            Bytes cut(ts.begin(), ts.begin() + static_cast<std::ptrdiff_t>(from));
            cut.insert(cut.end(), ts.begin() + static_cast<std::ptrdiff_t>(at), ts.end());
            return cut;
        }
    }
    ADD_FAILURE() << "no place for the stretch";
    return ts;
}

// The recording with a stretch lost after its video PES `first`, as where a
// recorder's link broke and came back: that PES ended with stuffing in its
// last packet (ffmpeg ends every PES so), the audio PES after it loses its
// last packet, every packet up to the video PES `resume` goes, and a PAT and
// PMT follow with every counter starting over at 0, as where another
// recording was joined on. `shiftTicks` moves every stamp after the stretch
// on (the recorder's clock ran on while it sent nothing).
Bytes JoinLikeLoss(const Bytes& ts, size_t first, size_t resume, int64_t shiftTicks)
{
    std::vector<size_t> starts;
    for (size_t at = 0; at + kPacket <= ts.size(); at += kPacket)
        if (PidOf(&ts[at]) == kVideoPid && UnitStart(&ts[at]))
            starts.push_back(at);
    if (resume >= starts.size() || resume <= first) {
        ADD_FAILURE() << "no video PES " << resume;
        return ts;
    }
    size_t last = 0;
    for (size_t at = starts[first]; at < starts[first + 1]; at += kPacket)
        if (PidOf(&ts[at]) == kVideoPid)
            last = at;
    EXPECT_TRUE((ts[last + 3] & 0x20) != 0 && ts[last + 4] > 0) << "video PES " << first << " ends without stuffing";
    // The last packet of an audio PES that ends before the next video PES.
    size_t audioLast = 0;
    for (size_t at = last + kPacket; at < starts[first + 1]; at += kPacket) {
        if (PidOf(&ts[at]) != kAudioPid)
            continue;
        for (size_t n = at + kPacket; n + kPacket <= ts.size(); n += kPacket) {
            if (PidOf(&ts[n]) == kAudioPid) {
                audioLast = UnitStart(&ts[n]) ? at : audioLast;
                break;
            }
        }
    }
    size_t pat = ts.size();
    size_t pmt = ts.size();
    for (size_t at = 0; at + kPacket <= ts.size() && (pat == ts.size() || pmt == ts.size()); at += kPacket) {
        pat = PidOf(&ts[at]) == kPatPid && pat == ts.size() ? at : pat;
        pmt = PidOf(&ts[at]) == kPmtPid && pmt == ts.size() ? at : pmt;
    }
    if (audioLast == 0 || pat == ts.size() || pmt == ts.size()) {
        ADD_FAILURE() << "no audio PES ends after video PES " << first;
        return ts;
    }
    Bytes tail(ts.begin() + static_cast<std::ptrdiff_t>(pat), ts.begin() + static_cast<std::ptrdiff_t>(pat + kPacket));
    tail.insert(tail.end(), ts.begin() + static_cast<std::ptrdiff_t>(pmt),
                ts.begin() + static_cast<std::ptrdiff_t>(pmt + kPacket));
    tail.insert(tail.end(), ts.begin() + static_cast<std::ptrdiff_t>(starts[resume]), ts.end());
    std::map<int, bool> moved;
    for (size_t at = 0; at < tail.size(); at += kPacket) {
        const int pid = PidOf(&tail[at]);
        if (pid != 0x1FFF && !moved[pid]) {
            moved[pid] = true;
            MoveCounters(tail, at, tail.size(), pid, 16 - (tail[at + 3] & 0x0F));
        }
    }
    if (shiftTicks != 0) {
        EXPECT_TRUE(remuxel_test::shiftStamps(&tail, shiftTicks));
    }
    Bytes cut(ts.begin(), ts.begin() + static_cast<std::ptrdiff_t>(audioLast));
    for (size_t at = cut.size(); at > 0; at -= kPacket) {
        if (PidOf(&cut[at - kPacket]) == kPatPid) {
            EXPECT_NE(cut[at - kPacket + 3] & 0x0F, 15) << "the PAT's counter goes on over the stretch";
            break;
        }
    }
    cut.insert(cut.end(), tail.begin(), tail.end());
    return cut;
}

// Every "N video frame(s)" (or audio) the message names as not written
// (missing, left out), added up; frames named damaged but written as they
// are stand in the output already.
int64_t SaidNotWritten(const std::string& err, const char* kind)
{
    const std::regex pattern(std::string("([0-9]+) ") + kind + " frame\\(s\\)[^;]*");
    int64_t sum = 0;
    for (auto it = std::sregex_iterator(err.begin(), err.end(), pattern); it != std::sregex_iterator(); ++it)
        if ((*it)[0].str().find("were written") == std::string::npos)
            sum += std::stoll((*it)[1].str());
    return sum;
}

struct BreakRow {
    const char* source;
    // The source's bytes, and the recordings it was made of.
    std::function<Bytes()> bytes;
    std::function<std::vector<std::string>()> parts;
    // A loss to name (exit 2, frames named missing); else a join that
    // loses nothing (exit 0, not a word).
    bool loss;
    std::vector<const char*> targets;
    // The pictures before the break, which must all be written whole (none
    // named damaged) and decode as the source's; -1 where not judged, and
    // the whole source where nothing is lost.
    int wholeBefore = -1;
    // A stretch lost like a join (JoinLikeLoss): the pictures [lostFrom,
    // lostTo) of the source are not in it, every other one decodes from the
    // output as the source's and ffmpeg finds nothing wrong there; the
    // clock's gap names `clockGap` pictures and `clockGapAudio` sound frames
    // missing beyond those the source lost. Not judged where lostFrom is -1.
    int lostFrom = -1;
    int lostTo = -1;
    int clockGap = 0;
    int clockGapAudio = 0;
};

const std::vector<const char*> kAllTargets = {"ts", "ps", "mp4", "avi", "flv", "asf", "mvq"};

// A video PES of the 20 s recording after which an audio PES ends before the
// next picture's PES begins.
constexpr int kBeforeJoinLike = 104;

const BreakRow kRows[] = {
    // A stretch cut out where the counters start over as a join's would.
    {"cut_counters_restart", [] { return CutLikeAJoin(ReadSource(Recording("20")), 0.5, false); },
     [] { return std::vector<std::string>{Recording("20")}; }, true, kAllTargets},
    // The same elsewhere, the audio's counter going on from 15 to 0 (the
    // video's happens to stand at 0).
    {"cut_audio_counter_goes_on", [] { return CutLikeAJoin(ReadSource(Recording("20")), 0.3, true); },
     [] { return std::vector<std::string>{Recording("20")}; }, true, kAllTargets},
    // Real joins: the second recording's clock starts over, steps 100 s on,
    // or goes on where the first one's ended.
    {"joined_clock_restarts", [] { return Concatenated(ReadSource(Recording("4")), ReadSource(Recording("4"))); },
     [] { return std::vector<std::string>{Recording("4"), Recording("4")}; }, false, kAllTargets},
    {"joined_clock_steps_100s", [] { return Concatenated(ReadSource(Recording("4")), ReadSource(Recording("4", "100"))); },
     [] { return std::vector<std::string>{Recording("4"), Recording("4", "100")}; }, false, kAllTargets},
    {"joined_clock_goes_on", [] { return Concatenated(ReadSource(Recording("4")), ReadSource(Recording("4", "4"))); },
     [] { return std::vector<std::string>{Recording("4"), Recording("4", "4")}; }, false, kAllTargets},
    // Segments of one recording (GStreamer's splitmuxsink) joined: each
    // starts with a PAT and every counter at the muxer's first value, 1,
    // while the clock runs on; also where a stretch was cut out so.
    {"segments_counters_from_1",
     [] { return Concatenated(CountersFrom(ReadSource(Recording("4")), 1), CountersFrom(ReadSource(Recording("4", "4")), 1)); },
     [] { return std::vector<std::string>{Recording("4"), Recording("4", "4")}; }, false, kAllTargets},
    {"cut_counters_restart_at_1", [] { return CountersFrom(CutLikeAJoin(ReadSource(Recording("20")), 0.5, false), 1); },
     [] { return std::vector<std::string>{Recording("20")}; }, true, kAllTargets},
    // Zeros pad the end after the last PES, whose length is unstated or
    // stated: the last picture is whole.
    {"padded_end", [] { return PaddedEnd(ReadSource(Recording("4"))); },
     [] { return std::vector<std::string>{Recording("4")}; }, false, kAllTargets, 100},
    {"padded_end_stated_lengths", [] { return PaddedEnd(ReadSource(Recording("4", "0", true))); },
     [] { return std::vector<std::string>{Recording("4", "0", true)}; }, false, kAllTargets, 100},
    // Three pictures lost right after one whose PES ended with stuffing:
    // that one is whole, so are the pictures before it; the three are named
    // missing and nothing is named damaged. The same with the end padded.
    {"pictures_lost_after_a_whole_one", [] { return PicturesLost(ReadSource(Recording("4")), 30, 3); },
     [] { return std::vector<std::string>{Recording("4")}; }, true, kAllTargets, 30},
    // The stretch takes the last picture before a key picture and the start
    // of the key picture (many packets), whose rest follows it.
    {"stretch_lost_after_a_whole_picture", [] { return StretchLost(ReadSource(Recording("4")), 49); },
     [] { return std::vector<std::string>{Recording("4")}; }, true, kAllTargets, 49},
    {"pictures_lost_and_padded_end", [] { return PaddedEnd(PicturesLost(ReadSource(Recording("4")), 60, 3)); },
     [] { return std::vector<std::string>{Recording("4")}; }, true, kAllTargets, 60},
    // A picture whose PES ended with stuffing, the last packet of the audio
    // PES after it lost, and a stretch whose counters start over as a join's
    // after it: the picture is whole. The stretch takes the pictures up to
    // the next key picture; or none, the clock going on 0.32 s later (8
    // pictures, 15 sound frames), and the P pictures after it refer to the
    // one before it.
    {"whole_picture_then_stretch_like_a_join",
     [] { return JoinLikeLoss(ReadSource(Recording("20")), kBeforeJoinLike, 125, 0); },
     [] { return std::vector<std::string>{Recording("20")}; }, true, kAllTargets, kBeforeJoinLike + 1,
     kBeforeJoinLike + 1, 125},
    {"whole_picture_then_clock_jump_like_a_join",
     [] { return JoinLikeLoss(ReadSource(Recording("20")), kBeforeJoinLike, kBeforeJoinLike + 1, 28800); },
     [] { return std::vector<std::string>{Recording("20")}; }, true, kAllTargets, kBeforeJoinLike + 1,
     kBeforeJoinLike + 1, kBeforeJoinLike + 1, 8, 15},
};

// The decoded pictures' digests of a source, decoded once per test program.
const std::vector<std::string>& SourcePictures(const std::string& path)
{
    static std::map<std::string, std::vector<std::string>> known;
    static std::mutex lock;
    const std::lock_guard<std::mutex> guard(lock);
    auto found = known.find(path);
    if (found == known.end())
        found = known.emplace(path, VideoFrameMd5s(path)).first;
    return found->second;
}

class TsBreaks : public ::testing::TestWithParam<RowTarget<BreakRow>> {};

TEST_P(TsBreaks, LossIsNamedJoinLosesNothing)
{
    const BreakRow& row = *GetParam().row;
    const std::string& target = GetParam().target;
    TempDir dir("tsbreaks");
    const std::string source = WriteScratch(dir, "source.ts", row.bytes());
    const std::string out = dir.file("out." + target);
    const ProcessResult run = RunTool({source, out, target});
    Packets whole;
    for (const std::string& part : row.parts()) {
        const Packets p = PacketsIn(part);
        whole.video += p.video;
        whole.audio += p.audio;
    }
    if (row.loss) {
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_NE(run.err.find("are missing"), std::string::npos) << run.err;
        EXPECT_GT(SaidNotWritten(run.err, "video") + SaidNotWritten(run.err, "audio"), 0) << run.err;
    } else {
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
    }
    const std::string judged = FfmpegReadable(out, target, dir.file("back.ts"));
    ASSERT_FALSE(judged.empty());
    // Every frame of the recordings is written, or named. AVI, which has no
    // times, keeps a gap of the clock with frames of silence.
    const Packets got = PacketsIn(judged);
    EXPECT_EQ(got.video + SaidNotWritten(run.err, "video"), whole.video + row.clockGap) << run.err;
    if (row.wholeBefore >= 0) {
        EXPECT_EQ(run.err.find("damaged"), std::string::npos) << run.err;
        const std::vector<std::string>& source = SourcePictures(row.parts().front());
        const std::vector<std::string> pictures = VideoFrameMd5s(judged);
        const size_t whole = static_cast<size_t>(row.wholeBefore);
        ASSERT_GE(source.size(), whole);
        ASSERT_GE(pictures.size(), whole);
        EXPECT_TRUE(std::equal(source.begin(), source.begin() + row.wholeBefore, pictures.begin()))
            << "the pictures before the break decode otherwise";
        if (!row.loss) {
            EXPECT_EQ(pictures, source);
        }
        if (row.lostFrom >= 0) {
            std::vector<std::string> kept = source;
            kept.erase(kept.begin() + row.lostFrom, kept.begin() + row.lostTo);
            EXPECT_EQ(pictures, kept) << "the pictures after the break decode otherwise";
            EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(judged), "");
        }
    }
    if (target == "avi")
        EXPECT_GE(got.audio + SaidNotWritten(run.err, "audio"), whole.audio + row.clockGapAudio) << run.err;
    else
        EXPECT_EQ(got.audio + SaidNotWritten(run.err, "audio"), whole.audio + row.clockGapAudio) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Sources, TsBreaks, ::testing::ValuesIn(CasesOfRows(kRows)), RowTargetName());

}  // namespace
