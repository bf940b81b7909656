// Two recordings joined end to end (cat) of the sources that restart their
// clocks at the join without saying so: our MVQ (its frame numbers and times
// begin again; dated alike, or the second recording dated later as a real
// one would be) and ffmpeg's program stream without a map, whose MPEG-2
// video leaves the PTS out of some pictures (key pictures among them), its
// second recording's clock starting over or 11 s ahead of the first's (the
// first on a clock that starts at 0, or half a second on). Into
// every target the join loses nothing and names nothing; every picture and
// audio frame of both recordings is written, the pictures as ffmpeg decodes
// them and each audio track never going back in time, the first recording
// whole before the second; each picture lies at its source time, index by
// index, the second recording moved on by one shift; a transport or program
// stream made of it starts where it starts. A program stream that ffmpeg
// wrote of two recordings, the second's clock 1.4 s on and its pictures
// larger, keeps the jump. AVI, FLV and ASF refuse MPEG-2 video, and name
// it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "StampEdit.h"
#include "VeltraneTestSupport.h"

using namespace veltrane_test;
using remuxel_test::ProcessResult;
using remuxel_test::TempDir;

namespace {

using Bytes = std::vector<uint8_t>;

// Two seconds of H.264 with two B pictures between the others and AAC, in a
// transport stream: the source of our MVQ.
std::string BPicturesTs()
{
    return cachedFixture("joined_b_pictures_aac.ts",
                         Cat({LavfiPicture("2", "25", "320x240"), LavfiTone("2"), {"-threads", "1", "-cpuflags", "0"},
                              X264Video("25", "2", {"-x264-params", "cpu-independent=1"}), AacAudio("96k"),
                              kBitExactOutput, {"-f", "mpegts"}}));
}

// Three seconds of MPEG-2 video (two B pictures, a key picture every 12)
// with Layer II in ffmpeg's program stream: no map, and PES packets that
// leave out the time of some pictures, key pictures among them. `clock`
// moves its clock, `name` names it.
std::string MaplessVob(const std::string& name = "joined_mpeg2_mp2.vob", const std::vector<std::string>& clock = {})
{
    return cachedFixture(name, Cat({LavfiPicture("3", "25", "320x240"), LavfiTone("3"),
                                    {"-c:v", "mpeg2video", "-bf", "2", "-g", "12", "-c:a", "mp2", "-threads", "1"},
                                    kBitExactOutput, clock, {"-f", "vob"}}));
}

const std::vector<std::string> kLater = {"-output_ts_offset", "14"};
// The pack clock starting at 0, the first picture decoded at 0.03 s (ffmpeg's
// program stream starts the stamps half a second on), as a recorder that
// counts from its first picture writes it.
const std::vector<std::string> kFromZero = {"-preload", "30000"};

// Three seconds of H.264 (two B pictures, a key picture a second) with
// Layer II in ffmpeg's program stream; `clock` moves its clock.
std::string H264Vob(const std::string& name = "joined_h264_mp2.vob", const std::vector<std::string>& clock = {})
{
    return cachedFixture(name, Cat({LavfiPicture("3", "25", "320x240"), LavfiTone("3"), {"-threads", "1", "-cpuflags", "0"},
                                    X264Video("25", "2", {"-x264-params", "cpu-independent=1"}), {"-c:a", "mp2"},
                                    kBitExactOutput, clock, {"-f", "vob"}}));
}

// The same recording on a clock 14 s on: joined after the first, its clock
// jumps 11 s ahead.
std::string LaterMaplessVob() { return MaplessVob("joined_mpeg2_mp2_later.vob", kLater); }
std::string LaterH264Vob() { return H264Vob("joined_h264_mp2_later.vob", kLater); }

// Both on a clock that starts at 0.
std::string MaplessVobFromZero() { return MaplessVob("joined_mpeg2_mp2_zero.vob", kFromZero); }
std::string LaterMaplessVobFromZero()
{
    return MaplessVob("joined_mpeg2_mp2_zero_later.vob", Cat({kFromZero, kLater}));
}

// Three seconds of MPEG-2 video at `size` (two B pictures, a key picture
// every 12) with Layer II, at a rate that puts several pictures in a PES.
std::string SizedVob(const std::string& name, const std::string& size, const std::vector<std::string>& clock = {})
{
    return cachedFixture(name, Cat({LavfiPicture("3", "25", size, "testsrc"), LavfiTone("3"),
                                    {"-c:v", "mpeg2video", "-b:v", "400k", "-bf", "2", "-g", "12", "-c:a", "mp2",
                                     "-threads", "1"},
                                    kBitExactOutput, clock, {"-f", "vob"}}));
}
std::string SmallVob() { return SizedVob("joined_mpeg2_320.vob", "320x240"); }
// Its clock 1.4 s on from where the first one's pictures end.
std::string LargerLaterVob() { return SizedVob("joined_mpeg2_640_later.vob", "640x480", {"-output_ts_offset", "4.9"}); }

// Both in one program stream written by ffmpeg, the times as they are (the
// clock jumps 1.4 s ahead and the size changes): the key picture after the
// jump begins in the PES of the last picture before it, whose stamp is
// that picture's, in a pack that carries the first clock's SCR; the next
// picture's PES states the new clock.
Bytes JumpedSizeVob()
{
    const std::string first = SmallVob();
    const std::string second = LargerLaterVob();
    if (first.empty() || second.empty())
        return Bytes();
    return ReadSource(cachedFixture("joined_mpeg2_320_640_jump.vob", Cat({{"-copyts", "-i", "concat:" + first + "|" +
                                                                            second, "-c", "copy"},
                                                                           kBitExactOutput,
                                                                           {"-f", "vob"}})));
}

// Our MVQ of the transport stream, every frame dated by its time from
// 2021-06-01 10:00 plus `laterSeconds` (the writer dates frames by the
// clock, which would make the fixture change from run to run).
Bytes DatedMvq(int laterSeconds)
{
    const std::string mvq = ConvertedFixture(BPicturesTs(), "mvq");
    std::vector<MvqFrame> frames = SplitMvq(remuxel_test::readFile(mvq));
    EXPECT_FALSE(frames.empty()) << mvq;
    for (MvqFrame& f : frames) {
        const int seconds = laterSeconds + (f.bytes[20] | (f.bytes[21] << 8)) / 1000;
        const uint32_t packed = (21u << 26) | (6u << 22) | (1u << 17) | (uint32_t(10 + seconds / 3600) << 12) |
                                (uint32_t(seconds / 60 % 60) << 6) | uint32_t(seconds % 60);
        PutLe32(&f.bytes[16], packed);
        f.Seal();
    }
    return JoinMvq(frames);
}

// The transport stream, then the same again on a clock 1.2 s before its
// wrap at 2^33 ticks, its counters going on and its first PCR flagged as a
// break of the clock (discontinuity_indicator), as a muxer says its clock
// jumps.
Bytes BreakThenWrapTs()
{
    const Bytes first = ReadSource(BPicturesTs());
    Bytes second = first;
    const auto delta = remuxel_test::deltaToFirstVideoAt(second, (uint64_t(1) << 33) - 108000);
    EXPECT_TRUE(delta && remuxel_test::shiftStamps(&second, *delta));
    Bytes joined = remuxel_test::joinRecordings(first, second);
    EXPECT_TRUE(remuxel_test::flagClockBreak(&joined, first.size()));
    return joined;
}

const std::vector<const char*> kAllTargets = {"ts", "ps", "mp4", "avi", "flv", "asf", "mvq"};

struct JoinRow {
    const char* source;
    const char* extension;
    std::function<Bytes()> bytes;
    // The file ffmpeg reads for each recording's frames and their times.
    std::function<std::string()> recording;
    // Targets that refuse the video codec, and the codec's name.
    std::vector<std::string> refusing;
    const char* codec;
    std::vector<const char*> targets = kAllTargets;
    // The second recording, where it is not the first one again; its clock
    // goes on from the first one's, which the join keeps.
    std::function<std::string()> secondRecording = nullptr;
    // The first recording's last pictures that ffmpeg's decoder never gives
    // where the picture size changes (it does so for the source too).
    size_t leftAtSizeChange = 0;
    // Targets that leave the sound out (its codec not carried) and name it.
    std::vector<std::string> soundLeftOut = {};
};

const JoinRow kRows[] = {
    {"mvq_joined_same_dates", "mvq", [] { return Concatenated(DatedMvq(0), DatedMvq(0)); }, BPicturesTs, {}, "H.264"},
    {"mvq_joined_later_dates", "mvq", [] { return Concatenated(DatedMvq(0), DatedMvq(60)); }, BPicturesTs, {}, "H.264"},
    // The second recording's clock starts over, or jumps ahead. Into MVQ
    // where it starts over, the times are kept and the frame numbers go on
    // across the clock's restart.
    {"mapless_vob_joined", "vob", [] { return Concatenated(ReadSource(MaplessVob()), ReadSource(MaplessVob())); },
     [] { return MaplessVob(); }, {"avi", "flv", "asf"}, "MPEG-1/2 video"},
    {"mapless_vob_joined_later", "vob",
     [] { return Concatenated(ReadSource(MaplessVob()), ReadSource(LaterMaplessVob())); }, [] { return MaplessVob(); },
     {"avi", "flv", "asf"}, "MPEG-1/2 video"},
    // The first clock starts at 0: the second recording's first stamps,
    // which lead its packs' clock as they should, start the new clock.
    {"mapless_vob_from_zero_joined_later", "vob",
     [] { return Concatenated(ReadSource(MaplessVobFromZero()), ReadSource(LaterMaplessVobFromZero())); },
     [] { return MaplessVobFromZero(); }, {"avi", "flv", "asf"}, "MPEG-1/2 video"},
    // A flagged break of the clock, the clock wrapping 1.2 s after it.
    {"ts_break_then_wrap", "ts", BreakThenWrapTs, BPicturesTs, {}, "H.264"},
    // The clock jumps 1.4 s ahead where the picture size changes; the key
    // picture after the jump has no stamp of its own.
    // H.264 with B pictures, the second recording's clock 11 s ahead: AVI
    // and ASF state decoding times only, and a reader shows the last
    // pictures before the jump as the first ones after it are decoded.
    {"h264_vob_joined_later", "vob", [] { return Concatenated(ReadSource(H264Vob()), ReadSource(LaterH264Vob())); },
     [] { return H264Vob(); }, {}, "H.264", kAllTargets, nullptr, 0, {"avi", "flv", "asf"}},
    {"vob_jump_size_change", "vob", JumpedSizeVob, SmallVob, {"avi", "flv", "asf"}, "MPEG-1/2 video", kAllTargets,
     LargerLaterVob, 1},
};

struct Track {
    std::vector<double> pictures;  // decoded pictures' times, in the order shown
    // The video packets' decoding and presentation times, file order (NaN
    // where a packet states none).
    std::vector<double> decoding, presentation;
    std::vector<double> audio;     // the first audio track's packet times, file order
    size_t audioPackets = 0;
};

Track ProbeOf(const std::string& path)
{
    Track t;
    const nlohmann::json video = remuxel_test::ffprobeJson(
        {"-select_streams", "v:0", "-show_entries", "frame=best_effort_timestamp_time:packet=pts_time,dts_time", path});
    for (const auto& f : video.value("frames", nlohmann::json::array()))
        t.pictures.push_back(std::stod(f.value("best_effort_timestamp_time", "nan")));
    for (const auto& p : video.value("packets", nlohmann::json::array())) {
        t.decoding.push_back(std::stod(p.value("dts_time", "nan")));
        t.presentation.push_back(std::stod(p.value("pts_time", "nan")));
    }
    const nlohmann::json packets =
        remuxel_test::ffprobeJson({"-select_streams", "a:0", "-show_entries", "packet=pts_time", path});
    for (const auto& p : packets.value("packets", nlohmann::json::array())) {
        ++t.audioPackets;
        if (p.contains("pts_time"))
            t.audio.push_back(std::stod(p.value("pts_time", "0")));
    }
    return t;
}

// Each of `got` from `first` on lies at `want`'s time of the same index
// after one shift; answers the shift.
double ExpectOneShift(const std::vector<double>& got, size_t first, const std::vector<double>& want,
                      const char* what)
{
    const double shift = got[first] - want[0];
    size_t off = 0;
    for (size_t i = 0; i < want.size(); ++i)
        if (!std::isnan(got[first + i]) && !(std::fabs(got[first + i] - want[i] - shift) <= 0.0015)) {
            if (++off <= 3)
                ADD_FAILURE() << what << " " << i << " at " << got[first + i] << " s, its source time "
                              << want[i] << " s moved by " << shift << " s";
        }
    EXPECT_EQ(off, 0u) << what << "s off their source times";
    return shift;
}

class JoinedSources : public ::testing::TestWithParam<RowTarget<JoinRow>> {};

TEST_P(JoinedSources, NothingLostEveryFrameInItsPlace)
{
    const JoinRow& row = *GetParam().row;
    const std::string& target = GetParam().target;
    TempDir dir("joined");
    const std::string source = WriteScratch(dir, std::string("joined.") + row.extension, row.bytes());
    const std::string out = dir.file("out." + target);
    const ProcessResult run = RunTool({source, out, target});
    if (std::find(row.refusing.begin(), row.refusing.end(), target) != row.refusing.end()) {
        EXPECT_NE(run.exitCode, 0) << run.err;
        EXPECT_NE(run.err.find(std::string("(") + row.codec + ")"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("is not carried by " + target), std::string::npos) << run.err;
        return;
    }
    const bool soundLeftOut =
        std::find(row.soundLeftOut.begin(), row.soundLeftOut.end(), target) != row.soundLeftOut.end();
    if (soundLeftOut) {
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_NE(run.err.find("(MPEG audio) of " + source + " is not carried by " + target), std::string::npos)
            << run.err;
    } else {
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
    }
    const std::string judged = FfmpegReadable(out, target, dir.file("back.ts"));
    ASSERT_FALSE(judged.empty());

    // The source's last picture ffmpeg may leave without a time: it is shown
    // a frame after the one before.
    auto probeRecording = [](const std::string& path) {
        Track t = ProbeOf(path);
        for (size_t i = 2; i < t.pictures.size(); ++i)
            if (std::isnan(t.pictures[i]))
                t.pictures[i] = 2 * t.pictures[i - 1] - t.pictures[i - 2];
        return t;
    };
    Track want = probeRecording(row.recording());
    want.pictures.resize(want.pictures.size() - std::min(row.leftAtSizeChange, want.pictures.size()));
    const Track wantSecond = row.secondRecording ? probeRecording(row.secondRecording()) : want;
    const Track got = ProbeOf(judged);
    const size_t pictures = want.pictures.size();
    ASSERT_GT(pictures, 0u);
    ASSERT_EQ(got.pictures.size(), pictures + wantSecond.pictures.size());
    // AVI holds silence from the first picture to sound that starts after it.
    const size_t leadIn = target == "avi" ? AviLeadingSilence(remuxel_test::readFile(out)) : 0;
    EXPECT_EQ(got.audioPackets - leadIn, soundLeftOut ? 0 : want.audioPackets + wantSecond.audioPackets);
    // ffmpeg leaves the last pictures of a file that states decoding times
    // only (AVI, ASF) without a time: they wait in its decoder until the end.
    for (size_t i = 1; i < got.pictures.size(); ++i) {
        if (!std::isnan(got.pictures[i])) {
            EXPECT_GT(got.pictures[i], got.pictures[i - 1]) << "picture " << i << " shown before the one before it";
        }
    }
    EXPECT_LE(std::count_if(got.pictures.begin(), got.pictures.end(), [](double t) { return std::isnan(t); }), 2);
    // Each picture decoded after the one before, and no later than it is
    // shown.
    size_t misdecoded = 0;
    for (size_t i = 0; i < got.decoding.size(); ++i) {
        const bool back = i > 0 && !(got.decoding[i] > got.decoding[i - 1]);
        if (!std::isnan(got.decoding[i]) && (back || got.decoding[i] > got.presentation[i] + 1e-9) && ++misdecoded <= 3)
            ADD_FAILURE() << "video packet " << i << " decoded at " << got.decoding[i] << " s, shown at "
                          << got.presentation[i] << " s";
    }
    EXPECT_EQ(misdecoded, 0u) << "video packets out of decoding order";
    for (size_t i = 1; i < got.audio.size(); ++i)
        EXPECT_GT(got.audio[i], got.audio[i - 1]) << "audio packet " << i << " goes back";

    // Each recording's pictures at their source times, the second one's
    // after the first one's.
    const double firstShift = ExpectOneShift(got.pictures, 0, want.pictures, "picture");
    const double secondShift = ExpectOneShift(got.pictures, pictures, wantSecond.pictures, "picture");
    if (row.secondRecording) {
        EXPECT_NEAR(secondShift, firstShift, 0.0015) << "the jump of the clock not kept";
    } else {
        EXPECT_GT(secondShift - firstShift, want.pictures.back() - want.pictures.front());
    }
    ExpectStartsWhereSourceStarts(source, out, target);
    if (got.audio.size() == want.audio.size() + wantSecond.audio.size() && target != "avi") {
        const double firstSound = ExpectOneShift(
            std::vector<double>(got.audio.begin(), got.audio.begin() + want.audio.size()), 0, want.audio,
            "audio frame");
        const double secondSound = ExpectOneShift(got.audio, want.audio.size(), wantSecond.audio, "audio frame");
        // The second recording's sound moved as its pictures were, within
        // what closing up each track at a restart of the clock leaves (the
        // end of the longer track of the first recording).
        EXPECT_NEAR(secondSound - firstSound, secondShift - firstShift, 0.05)
            << "the second recording's sound moved apart from its pictures";
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, JoinedSources, ::testing::ValuesIn(CasesOfRows(kRows)), RowTargetName());

}  // namespace
