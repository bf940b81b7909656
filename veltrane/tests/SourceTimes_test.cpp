// Pictures whose times do not follow one steady rate: a camera that drops its
// rate at night and raises it again, a camera that stamps each picture on
// arrival (a few milliseconds early or late), a recorder that paused while it
// had pictures with B pictures coded ahead (their decoding times still count
// on the old clock), B pictures whose PES carry a presentation time but
// no decoding time, and MPEG-4 B-VOPs and H.264 and H.265 B pictures in an
// AVI, which times its chunks in decoding order (and our program stream made
// from the MPEG-4 one); GStreamer's program stream and FLV of H.264 and
// MPEG-2 with B pictures (PES without a DTS wherever it equals the PTS, none
// before 0, the first decoding times of an FLV all 0), the first and a run of
// later video PES without their DTS, PES that state a DTS sparsely (one of
// them, or those of key pictures only; in a transport stream and in
// ffmpeg's program stream), VLC's first decoding times that step back, and a
// clock that starts at 0 or whose first decoding time lies just below the
// wrap. Each source is converted by
// remux-file and judged by
// ffprobe with its default settings: every picture's time, index by index in
// file order, against the source's after one constant shift (presentation
// times where the target states them, decoding times for AVI and ASF, which
// state no others), the decoding times too where the target states both,
// ffmpeg decoding the same pictures in the same order, each shown at the
// source's time of it (index by index in the order shown), and copying the
// packets without a complaint of their decoding times; the sound, where the
// target carries its codec, packet by packet at its source times with the
// pictures' shift; a transport or program stream made of one starts where
// its source starts (a program stream a second later: its writer's lead).
// MVQ, which ffmpeg does not read, is judged through our TS of it. A target
// that does not carry the video's codec says so and writes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "GstRecipe.h"
#include "StampEdit.h"
#include "TrackProbe.h"
#include "VeltraneTestSupport.h"

using namespace veltrane_test;
using remuxel_test::ProcessResult;
using remuxel_test::TempDir;

namespace {

// The same bytes on any machine.
const std::vector<std::string> kExact =
    Cat({{"-threads", "1", "-cpuflags", "0"}, kBitExactOutput, {"-x264-params", "cpu-independent=1"}});

std::vector<std::string> Tone(const std::string& seconds) { return LavfiTone(seconds, "16000"); }

std::vector<std::string> X264(const std::string& bPictures) { return X264Video("25", bPictures); }

const std::vector<std::string> kAac = AacAudio("32k");
const std::vector<std::string> kTs = {"-f", "mpegts"};
const std::vector<std::string> kMp4 = {"-f", "mp4"};
// MPEG-4 part 2 with two B-VOPs between reference VOPs (lavc's name in the
// stream tells ffmpeg's decoder its transform, whatever the AVI writer's
// codec tag says); in AVI with the recorders' G.711, and in TS (which takes
// no G.711) as the judge of its presentation times.
const std::vector<std::string> kMpeg4B = {"-c:v", "mpeg4", "-g", "12", "-bf", "2"};
const std::vector<std::string> kMulawAvi = {"-c:a", "pcm_mulaw", "-f", "avi"};
const std::vector<std::string> kMp2Ts = {"-c:a", "mp2", "-f", "mpegts"};
// MPEG-2 with two B pictures between reference pictures.
const std::vector<std::string> kMpeg2B = {"-c:v", "mpeg2video", "-g", "12", "-bf", "2", "-threads", "1"};
// H.265 with two B pictures between references; the AVI names it HEVC
// (ffmpeg's AVI writer has no tag of its own for it).
const std::vector<std::string> kX265B = {"-c:v", "libx265", "-g", "25", "-pix_fmt", "yuv420p", "-x265-params",
                                         "log-level=error:bframes=2"};
const std::vector<std::string> kHevcTag = {"-tag:v", "HEVC"};
// 25 pictures a second for 2 s, 5 (12.5) a second for 10 s, 25 again to the
// end: long enough for the rate the source's clock shows to change.
const std::vector<std::string> kRateDrop = {"-vf", "select='lt(t\\,2)+gte(t\\,12)+not(mod(n\\,5))'"};
const std::vector<std::string> kRateHalf = {"-vf", "select='lt(t\\,2)+gte(t\\,12)+not(mod(n\\,2))'"};
// The same in a shorter span, as an MP4 with B pictures.
const std::vector<std::string> kRateDropShort = {"-vf", "select='lt(t\\,2)+gte(t\\,5)+not(mod(n\\,5))'"};
// Every third picture 5 ms late, every third 5 ms early (the first on
// time), on a clock of milliseconds.
const std::vector<std::string> kJitter = {"-vf", "settb=1/1000,setpts='PTS+(mod(N+1\\,3)-1)*5'", "-enc_time_base",
                                          "1/1000"};
// Both clocks moved on by 60 s after 2 s, as a recorder's pause.
const std::vector<std::string> kPause = {"-vf", "setpts='PTS+gte(T\\,2)*60/TB'", "-af",
                                         "asetpts='PTS+gte(T\\,2)*60/TB'"};
const std::vector<std::string> kPassthrough = {"-fps_mode", "passthrough"};
// A camera that records on motion: no pictures for 0.52 s (13 frames) or
// 2.44 s after 2 s, a key picture where they go on.
const std::vector<std::string> kMotionGapShort = {"-vf", "select='lt(t\\,2)+gte(t\\,2.52)'", "-force_key_frames",
                                                  "2.52"};
const std::vector<std::string> kMotionGapLong = {"-vf", "select='lt(t\\,2)+gte(t\\,4.44)'", "-force_key_frames",
                                                 "4.44"};
const std::vector<std::string> kVfr = {"-fps_mode", "vfr"};

// MPEG-2 in ffmpeg's program stream, which leaves the time out of the PES of
// some pictures.
const std::vector<std::string> kMp2Vob = {"-c:a", "mp2", "-f", "vob"};

// Packets sent when they are due: the clock at a packet's arrival is its
// decoding time.
const std::vector<std::string> kDueNow = {"-muxdelay", "0", "-muxpreload", "0"};

const NamedRecipe kRecipes[] = {
    {"rate_drop.ts", Cat({LavfiPicture("15"), Tone("15"), kRateDrop, kPassthrough, X264("0"), kAac, kExact, kTs})},
    {"rate_half.ts", Cat({LavfiPicture("15"), Tone("15"), kRateHalf, kPassthrough, X264("0"), kAac, kExact, kTs})},
    {"rate_drop_b2.mp4", Cat({LavfiPicture("8"), Tone("8"), kRateDropShort, kVfr, X264("2"), kAac, kExact, kMp4})},
    {"jitter.ts", Cat({LavfiPicture("3"), Tone("3"), kJitter, kPassthrough, X264("0"), kAac, kExact, kTs})},
    {"jitter.mp4", Cat({LavfiPicture("3"), Tone("3"), kJitter, kPassthrough, X264("0"), kAac, kExact, kMp4})},
    {"pause_b3.ts", Cat({LavfiPicture("4"), Tone("4"), kPause, kPassthrough, X264("3"), kAac, kExact, kTs})},
    {"b3.ts", Cat({LavfiPicture("3"), Tone("3"), X264("3"), kAac, kExact, kTs})},
    {"gap052_b3.ts", Cat({LavfiPicture("4"), Tone("4"), kMotionGapShort, kPassthrough, X264("3"), kAac, kExact, kTs})},
    {"gap244_b3.ts", Cat({LavfiPicture("6"), Tone("6"), kMotionGapLong, kPassthrough, X264("3"), kAac, kExact, kTs})},
    {"b2_aac.ts", Cat({LavfiPicture("4"), Tone("4"), X264("2"), kAac, kExact, kTs})},
    {"mpeg4_b.avi", Cat({LavfiPicture("2"), Tone("2"), kMpeg4B, kMulawAvi})},
    {"mpeg4_b.ts", Cat({LavfiPicture("2"), Tone("2"), kMpeg4B, kMp2Ts})},
    {"mpeg4_b_aac.ts", Cat({LavfiPicture("3"), Tone("3"), kMpeg4B, kAac, kTs})},
    {"mpeg2_b2.ts", Cat({LavfiPicture("3"), Tone("3"), kMpeg2B, kMp2Ts})},
    {"mpeg2_b2.vob", Cat({LavfiPicture("3"), Tone("3"), kMpeg2B, kMp2Vob})},
    // Three B pictures, two of them references (x264's pyramid): the first
    // decoding time lies two pictures before the first shown.
    {"b3_10s.ts",
     Cat({LavfiPicture("10"), Tone("10"), X264Video("50", "3", {"-b-pyramid", "normal"}), kAac, kExact, kTs})},
    // The same pictures in ffmpeg's program stream (PES filled by size: only
    // the first picture that begins in a PES has a time of its own).
    {"b3_10s.vob", Cat({LavfiPicture("10"), X264Video("50", "3", {"-b-pyramid", "normal"}), kExact, {"-f", "vob"}})},
    {"b2.avi", Cat({LavfiPicture("2"), Tone("2"), X264("2"), kExact, kMulawAvi})},
    {"b2.ts", Cat({LavfiPicture("2"), Tone("2"), X264("2"), kExact, kMp2Ts})},
    {"h265_b2.avi", Cat({LavfiPicture("2"), Tone("2"), kX265B, kHevcTag, kMulawAvi})},
    {"h265_b2.ts", Cat({LavfiPicture("2"), Tone("2"), kX265B, kMp2Ts})},
    // Each sound frame a PES of its own, sent when it is due (no lead of the
    // clock over the stamps), as a recorder writes it.
    {"b2_aac_pes.ts", Cat({LavfiPicture("4"), LavfiTone("4", "48000"), X264("2"), kAac, kExact, kDueNow,
                           {"-pes_payload_size", "0"}, kTs})},
    {"b2_mp2.vob", Cat({LavfiPicture("4"), LavfiTone("4", "48000"), X264("2"), kExact, kDueNow, kMp2Vob})},
    // The same pictures with all their times, judging those of the program stream.
    {"b2_mp2_due.ts", Cat({LavfiPicture("4"), LavfiTone("4", "48000"), X264("2"), kExact, kDueNow, kMp2Ts})},
};

std::string RecipePath(const std::string& name) { return RecipeFixture(kRecipes, "times_", name); }

using Bytes = std::vector<uint8_t>;

// The transport stream `from` remultiplexed by one of GStreamer's muxers.
Bytes GstRemux(const std::string& from, const char* muxer, const char* videoParser, const char* audioParser)
{
    TempDir dir("gstremux");
    const std::string out = dir.file("out");
    const ProcessResult r =
        remuxel_test::runProcess(remuxel_test::gstRemuxArgs(muxer, videoParser, audioParser, from, out));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    Bytes bytes = r.exitCode == 0 ? remuxel_test::readFile(out) : Bytes();
    remuxel_test::pinFlvCreationDate(&bytes);
    return bytes;
}

// The first two video PES and ten in the middle without their DTS.
Bytes DecodingTimesDropped(const std::string& from)
{
    Bytes bytes = remuxel_test::readFile(from);
    const size_t middle = remuxel_test::stampCensus(bytes).videoStamped / 2;
    EXPECT_GT(remuxel_test::dropVideoDecodingTimes(&bytes, {{0, 1}, {middle - 5, middle + 4}}), 2) << from;
    return bytes;
}

// Every video PES without its DTS but those `kept` names: the key
// pictures' PES, or one PES in the middle.
Bytes DecodingTimesKept(const std::string& from, remuxel_test::DecodingKept kept)
{
    Bytes bytes = remuxel_test::readFile(from);
    EXPECT_GT(remuxel_test::keepVideoDecodingTimes(&bytes, kept), 0) << from;
    return bytes;
}

// Every stamp moved so that the first picture is decoded at `ticks` of the
// 90 kHz clock (a negative count: that many before its wrap).
Bytes FirstDecodedAt(const std::string& from, int64_t ticks)
{
    Bytes bytes = remuxel_test::readFile(from);
    const uint64_t at = static_cast<uint64_t>(ticks) & ((uint64_t(1) << 33) - 1);
    const auto delta = remuxel_test::deltaToFirstVideoAt(bytes, at);
    EXPECT_TRUE(delta && remuxel_test::shiftStamps(&bytes, *delta)) << from;
    return bytes;
}

// VLC's start of a transport stream made of an MP4 whose decoding starts
// before 0: the first picture stamped with the third one's times, the
// second's a little later (17 ms), the decoding times stepping back.
Bytes RestampedAsVlc(const std::string& from)
{
    Bytes bytes = remuxel_test::readFile(from);
    EXPECT_TRUE(remuxel_test::restampFirstPicturesAsVlc(&bytes, 1530)) << from;
    return bytes;
}

// Every sound PES without its stamp.
Bytes SoundStampsDropped(const std::string& from)
{
    Bytes bytes = remuxel_test::readFile(from);
    EXPECT_GT(remuxel_test::dropSoundStamps(&bytes), 50) << from;
    return bytes;
}

// One bit of the stamp of the sound PES nearest after 6.29 s flipped, as
// damage flips it: the stamp lies 2^17 ticks (1.46 s) off, within the eight
// usual steps of PES that hold many AAC frames each.
Bytes SoundStampFlipped(const std::string& from)
{
    Bytes bytes = remuxel_test::readFile(from);
    EXPECT_TRUE(remuxel_test::flipSoundStampBit(&bytes, 629 * 900, 17)) << from;
    return bytes;
}

// Bit 29 of the first sound PES's stamp flipped: the sound's first stamp lies
// 5,965 s from its frames, with no stamp before it to judge it by.
Bytes FirstSoundStampFlipped(const std::string& from)
{
    Bytes bytes = remuxel_test::readFile(from);
    EXPECT_TRUE(remuxel_test::flipSoundStampBit(&bytes, 0, 29)) << from;
    return bytes;
}

// Sources made of a recipe's by another muxer or by an edit of its stamps.
struct Derived {
    const char* name;
    const char* from;  // a recipe
    std::function<Bytes(const std::string& from)> make;
    // The edit moves the picture shown first and keeps the sound's stamps:
    // where the pictures are judged by the source itself, so is the sound.
    bool ownSound = false;
};

const Derived kDerived[] = {
    {"gst_b3_10s.ps", "b3_10s.ts",
     [](const std::string& f) { return GstRemux(f, "mpegpsmux", "h264parse", "aacparse"); }},
    {"gst_b3_10s.flv", "b3_10s.ts",
     [](const std::string& f) { return GstRemux(f, "flvmux", "h264parse", "aacparse"); }},
    {"gst_mpeg2_b2.ps", "mpeg2_b2.ts",
     [](const std::string& f) { return GstRemux(f, "mpegpsmux", "mpegvideoparse", "mpegaudioparse"); }},
    {"ptsonly_b3_10s.ts", "b3_10s.ts", DecodingTimesDropped},
    {"ptsonly_mpeg2_b2.vob", "mpeg2_b2.vob", DecodingTimesDropped},
    {"zero_b3_10s.ts", "b3_10s.ts", [](const std::string& f) { return FirstDecodedAt(f, 0); }},
    // One PES near the middle states its DTS, the others a PTS only; and
    // the key pictures' PES alone state theirs.
    {"onedts_b3_10s.ts", "b3_10s.ts",
     [](const std::string& f) { return DecodingTimesKept(f, remuxel_test::DecodingKept::kOneInTheMiddle); }},
    {"keydts_b3_10s.ts", "b3_10s.ts",
     [](const std::string& f) { return DecodingTimesKept(f, remuxel_test::DecodingKept::kKeyPictures); }},
    {"onedts_b3_10s.vob", "b3_10s.vob",
     [](const std::string& f) { return DecodingTimesKept(f, remuxel_test::DecodingKept::kOneInTheMiddle); }},
    {"keydts_b3_10s.vob", "b3_10s.vob",
     [](const std::string& f) { return DecodingTimesKept(f, remuxel_test::DecodingKept::kKeyPictures); }},
    // MPEG-2 with B pictures stating its decoding times as sparsely, in a
    // transport stream and in ffmpeg's program stream; MPEG-4 part 2 with
    // B-VOPs that states them on its key pictures only.
    {"onedts_mpeg2_b2.ts", "mpeg2_b2.ts",
     [](const std::string& f) { return DecodingTimesKept(f, remuxel_test::DecodingKept::kOneInTheMiddle); }},
    {"keydts_mpeg2_b2.ts", "mpeg2_b2.ts",
     [](const std::string& f) { return DecodingTimesKept(f, remuxel_test::DecodingKept::kKeyPictures); }},
    {"onedts_mpeg2_b2.vob", "mpeg2_b2.vob",
     [](const std::string& f) { return DecodingTimesKept(f, remuxel_test::DecodingKept::kOneInTheMiddle); }},
    {"keydts_mpeg2_b2.vob", "mpeg2_b2.vob",
     [](const std::string& f) { return DecodingTimesKept(f, remuxel_test::DecodingKept::kKeyPictures); }},
    {"keydts_mpeg4_b_aac.ts", "mpeg4_b_aac.ts",
     [](const std::string& f) { return DecodingTimesKept(f, remuxel_test::DecodingKept::kKeyPictures); }},
    // The first picture shown at 0, decoded two pictures before.
    {"belowwrap_b3_10s.ts", "b3_10s.ts", [](const std::string& f) { return FirstDecodedAt(f, -7200); }},
    {"vlcstart_b3_10s.ts", "b3_10s.ts", RestampedAsVlc, true},
    {"nosoundstamp_b2_aac.ts", "b2_aac_pes.ts", SoundStampsDropped},
    {"soundflip_b3_10s.ts", "b3_10s.ts", SoundStampFlipped},
    {"soundflipfirst_b3_10s.ts", "b3_10s.ts", FirstSoundStampFlipped},
    {"nosoundstamp_b2_mp2.vob", "b2_mp2.vob", SoundStampsDropped},
};

bool MadeByGstreamer(const std::string& name) { return name.rfind("gst_", 0) == 0; }

// A source: an ffmpeg recipe; one of kDerived; "nodts_" and a recipe of a
// transport stream, whose pictures then carry no decoding time; or "ps_of_"
// or "mvq_of_" and a recipe (or one of kDerived), our program stream or MVQ
// made from it.
std::string SourcePath(const std::string& name)
{
    static remuxel_test::MadeOnce sources;
    return sources.get(name, [&] {
        for (const Derived& d : kDerived) {
            if (name != d.name)
                continue;
            const std::string from = RecipePath(d.from);
            const Bytes bytes = from.empty() ? Bytes() : d.make(from);
            return bytes.empty() ? std::string() : ScratchFixture("times_" + name, bytes);
        }
        for (const std::string target : {"ps", "mvq"}) {
            const std::string ours = target + "_of_";
            if (name.rfind(ours, 0) == 0) {
                const std::string from = SourcePath(name.substr(ours.size()));
                return from.empty() ? std::string() : ConvertedFixture(from, target);
            }
        }
        const std::string edited = "nodts_";
        if (name.rfind(edited, 0) != 0)
            return RecipePath(name);
        const std::string from = RecipePath(name.substr(edited.size()));
        if (from.empty())
            return std::string();
        // Every video PES keeps its presentation time and loses its decoding time.
        std::vector<uint8_t> ts = remuxel_test::readFile(from);
        if (remuxel_test::dropVideoDecodingTimes(&ts, {{0, SIZE_MAX}}) <= 0) {
            ADD_FAILURE() << "no decoding times to take out of " << from;
            return std::string();
        }
        return ScratchFixture("times_" + name, ts);
    });
}

// The file whose sound a source carries as it is, and whose times it is
// judged by: the one it was made from by another muxer or an edit of its
// stamps (GStreamer's FLV, which states no time before 0, stamps its first
// sound frame 0 as the second), else the source itself (also an edit that
// keeps the sound's stamps, where the row judges the pictures by the source
// itself, `reference`).
std::string SoundSourcePath(const std::string& name, const char* reference)
{
    for (const Derived& d : kDerived)
        if (name == d.name && !(d.ownSound && reference && name == reference))
            return RecipePath(d.from);
    const std::string ours = "mvq_of_";
    if (name.rfind(ours, 0) == 0)
        return SoundSourcePath(name.substr(ours.size()), reference);
    const std::string edited = "nodts_";
    if (name.rfind(edited, 0) == 0)
        return RecipePath(name.substr(edited.size()));
    return SourcePath(name);
}

struct Row {
    const char* source;
    std::vector<const char*> targets;
    // The source whose times the judge reads, where not the source's own (one
    // that lost its decoding times is judged by the stream that had them:
    // its presentation times; the decoding times derived from the order of
    // the pictures need only go forward and come no later than the pictures
    // are shown).
    const char* reference = nullptr;
    // Targets that do not carry the video's codec.
    std::vector<const char*> refusing = {};
    // How far each sound frame may lie from its source time; 0: the
    // rounding of the times alone.
    double soundTolerance = 0;
    // The file whose start the output keeps, where not the source: a source
    // whose sound lost its stamps starts, for ffprobe, at its first picture.
    const char* startsAs = nullptr;
    // Whether the times ffmpeg shows the decoded pictures at are judged: not
    // where the source stamps a picture decoded first with the time of one
    // decoded later (ffmpeg mends such times by the decoding times, which the
    // output has made go forward).
    bool shownTimesJudged = true;
};

const std::vector<const char*> kAllTargets = {"ts", "ps", "mp4", "flv", "avi", "asf", "mvq"};
// AVI, FLV and ASF refuse MPEG-2 video.
const std::vector<const char*> kNoMpeg2 = {"flv", "avi", "asf"};

const Row kRows[] = {
    // MP4 and FLV count pictures at a rate: each picture takes its own time.
    {"rate_drop.ts", {"mp4", "flv", "ts"}},
    {"rate_half.ts", {"mp4", "flv"}},
    {"rate_drop_b2.mp4", {"mp4", "flv"}},
    {"jitter.ts", {"mp4", "flv"}},
    {"jitter.mp4", {"mp4", "flv"}},
    // The two pictures decoded first after the pause keep their decoding
    // times on the old clock, shown on the new one.
    {"pause_b3.ts", {"ts", "ps", "mp4", "flv", "avi", "asf"}},
    {"nodts_b3.ts", {"ts", "ps", "mp4", "flv", "avi", "asf", "mvq"}, "b3.ts"},
    {"nodts_b2_aac.ts", {"ts", "ps", "mp4", "flv", "avi", "asf", "mvq"}, "b2_aac.ts"},
    // MPEG-2 and MPEG-4 part 2 state no reorder depth: their B pictures
    // show it (AVI, FLV and ASF refuse MPEG-2 video, FLV MPEG-4 part 2).
    {"nodts_mpeg2_b2.ts", {"ts", "ps", "mp4", "mvq"}, "mpeg2_b2.ts"},
    {"nodts_mpeg4_b_aac.ts", {"ts", "ps", "mp4", "avi", "asf", "mvq"}, "mpeg4_b_aac.ts"},
    // Each reference VOP is shown after the B-VOPs decoded after it; the AVI
    // states no presentation times: the TS of the same pictures does.
    {"mpeg4_b.avi", {"ts", "ps", "mp4", "avi", "asf"}, "mpeg4_b.ts"},
    {"ps_of_mpeg4_b.avi", {"ts", "ps", "mp4"}, "mpeg4_b.ts"},
    // A motion-triggered recording with B pictures, made into MVQ (one time
    // per picture): the pictures decoded before a pause of 13 frames or more
    // are shown before it, those decoded first after it at the places the
    // pictures before it are shown (as the encoder decoded them).
    {"mvq_of_gap052_b3.ts", kAllTargets, "gap052_b3.ts"},
    {"mvq_of_gap244_b3.ts", kAllTargets, "gap244_b3.ts"},
    // H.264 and H.265 with B pictures in an AVI: each picture is shown by
    // its order count (FLV takes no H.265, and ffmpeg reads none in ASF
    // unless told the codec).
    {"b2.avi", {"ts", "ps", "mp4", "flv", "avi", "asf"}, "b2.ts"},
    {"h265_b2.avi", {"ts", "ps", "mp4", "avi"}, "h265_b2.ts"},
    // GStreamer's muxers write no DTS where it equals the PTS, and none
    // before 0: the first two pictures of the program stream come with their
    // presentation times only, and the third states a decoding time before
    // them; the FLV states the first three decoding times as 0, and its
    // first two sound frames both at 0. Judged by the stream they were made
    // from.
    {"gst_b3_10s.ps", kAllTargets, "b3_10s.ts"},
    {"gst_b3_10s.flv", kAllTargets, "b3_10s.ts"},
    {"gst_mpeg2_b2.ps", kAllTargets, "mpeg2_b2.ts", kNoMpeg2},
    // The first two video PES and a run in the middle without their DTS.
    {"ptsonly_b3_10s.ts", kAllTargets, "b3_10s.ts"},
    {"ptsonly_mpeg2_b2.vob", kAllTargets, "mpeg2_b2.ts", kNoMpeg2},
    {"zero_b3_10s.ts", kAllTargets},
    {"belowwrap_b3_10s.ts", kAllTargets},
    // The frames under the flipped stamp follow those before, and the ones
    // after them keep their own stamps.
    {"soundflip_b3_10s.ts", kAllTargets},
    // The first sound stamp flipped: its frames end where the next stamp
    // begins, and the output starts with them where the recording started
    // (ffprobe starts the source at its first picture).
    {"soundflipfirst_b3_10s.ts", kAllTargets, nullptr, {}, 0, "b3_10s.ts"},
    // Sound PES without any stamp: each frame is timed by the clock at its
    // arrival and the frames before it. The program stream's packs come
    // when their sound is due: within a frame of its time (AVI, FLV and ASF
    // leave MPEG audio out). ffmpeg's transport stream sends each sound
    // frame from one frame before its stamp to six after, one and a half
    // after on average (its first too): within two.
    {"nosoundstamp_b2_aac.ts", kAllTargets, "b2_aac_pes.ts", {}, 2 * 1024.0 / 48000},
    {"nosoundstamp_b2_mp2.vob", {"ts", "ps", "mp4", "mvq"}, "b2_mp2_due.ts", {}, 1152.0 / 48000, "b2_mp2.vob"},
    // Decoding times stated sparsely: by one PES, or by the key pictures'
    // PES only; those left out are derived as the ones stated run.
    {"onedts_b3_10s.ts", kAllTargets, "b3_10s.ts"},
    {"keydts_b3_10s.ts", kAllTargets, "b3_10s.ts"},
    // The first decoding times stepping back (the third picture's, the
    // second's, the third's again) and the first picture stamped with the
    // third one's presentation time, as VLC writes a transport stream of an
    // MP4: the presentation times stand (an MP4 shows the picture stamped
    // before the first one too), the first two pictures are decoded a frame
    // apart ahead of the third. AVI and ASF, which state decoding times
    // only, keep those of the recording the stamps were taken from. MVQ
    // keeps one time a picture: read back, the first three are decoded
    // ahead of the fourth, which is shown first, although the stream
    // states a reordering of two pictures; the AVI of that MVQ keeps the
    // recording's decoding times.
    {"vlcstart_b3_10s.ts", {"ts", "ps", "mp4", "flv", "mvq"}, "vlcstart_b3_10s.ts", {}, 0, nullptr, false},
    {"vlcstart_b3_10s.ts", {"avi", "asf"}, "b3_10s.ts"},
    {"mvq_of_vlcstart_b3_10s.ts", {"avi"}, "b3_10s.ts"},
    // The same in a program stream whose pictures without a time of their
    // own are placed by their order counts (ffprobe does not open the one
    // that states a single DTS: it starts as the stream it was made from).
    {"onedts_b3_10s.vob", kAllTargets, "b3_10s.ts", {}, 0, "b3_10s.vob"},
    {"keydts_b3_10s.vob", kAllTargets, "b3_10s.ts"},
    // MPEG-2 and MPEG-4 part 2 state no reorder depth: their B pictures
    // show it.
    {"onedts_mpeg2_b2.ts", kAllTargets, "mpeg2_b2.ts", kNoMpeg2},
    {"keydts_mpeg2_b2.ts", kAllTargets, "mpeg2_b2.ts", kNoMpeg2},
    {"onedts_mpeg2_b2.vob", kAllTargets, "mpeg2_b2.ts", kNoMpeg2},
    {"keydts_mpeg2_b2.vob", kAllTargets, "mpeg2_b2.ts", kNoMpeg2},
    {"keydts_mpeg4_b_aac.ts", {"ts", "ps", "mp4", "avi", "asf", "mvq"}, "mpeg4_b_aac.ts"},
};

using Case = RowTarget<Row>;

// The digests of the decoded pictures, in the order ffmpeg gives them (the
// order they are shown), and each one's time in seconds to `shown` (as the
// file states it: ffmpeg is told not to close a jump of a stream's clock); what
// ffmpeg said of the file goes to `errors`, less its own output's complaints
// of times that its steady rate rounds together (the sources give them too).
std::vector<std::string> DecodedPictures(const std::string& path, std::string* errors, std::vector<double>* shown)
{
    const ProcessResult r = remuxel_test::ffmpegDecodedOutput(
        path, {"-copyts", "-map", "0:v:0", "-fps_mode", "passthrough", "-enc_time_base", "-1", "-f", "framemd5"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    errors->clear();
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);)
        if (line.find("non monotonically increasing dts to muxer") == std::string::npos)
            *errors += line + "\n";
    // "#tb 0: 1/90000", then "0, pts, dts, duration, size, md5" a picture.
    shown->clear();
    double unit = 0;
    std::istringstream frames(r.out);
    for (std::string line; std::getline(frames, line);) {
        long long num = 0, den = 0, pts = 0;
        if (std::sscanf(line.c_str(), "#tb 0: %lld/%lld", &num, &den) == 2 && den > 0)
            unit = double(num) / double(den);
        else if (!line.empty() && line[0] != '#' && std::sscanf(line.c_str(), "%*d, %lld,", &pts) == 1)
            shown->push_back(double(pts) * unit);
    }
    return FrameMd5sOf(r.out);
}

// What ffmpeg says of the decoding times copying every packet of the file
// as it is (a muxer takes only decoding times that go forward).
std::string CopyComplaints(const std::string& path)
{
    const ProcessResult r = remuxel_test::runProcess(
        {"ffmpeg", "-hide_banner", "-nostdin", "-v", "warning", "-i", path, "-map", "0", "-c", "copy", "-f", "null", "-"});
    std::string complaints = r.exitCode != 0 ? "ffmpeg exited with " + std::to_string(r.exitCode) + "\n" : "";
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);)
        if (line.find("dts") != std::string::npos)
            complaints += line + "\n";
    return complaints;
}

// The sound of `got` against the source's `want`, packet by packet, each
// moved by `shift` (the pictures'), within `tolerance`.
void ExpectSoundAt(const std::vector<double>& got, const std::vector<double>& want, double shift, double tolerance)
{
    ASSERT_EQ(got.size(), want.size()) << "sound frames";
    size_t wrong = 0, worstAt = 0;
    double worst = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        const double d = std::fabs(got[i] - shift - want[i]);
        if (!(d <= tolerance))
            ++wrong;
        if (!(d <= worst)) {
            worst = d;
            worstAt = i;
        }
    }
    EXPECT_EQ(wrong, 0u) << "sound frames off the pictures' shift: worst " << worst * 1000 << " ms at frame "
                         << worstAt << " of " << got.size();
}

class SourceTimes : public ::testing::TestWithParam<Case> {};

TEST_P(SourceTimes, EveryPictureAtItsSourceTime)
{
    const Case& c = GetParam();
    if (MadeByGstreamer(c.row->source) && !remuxel_test::haveProgram("gst-launch-1.0"))
        GTEST_SKIP() << "GStreamer is not installed (scripts/install-deps.sh installs it)";
    const std::string source = SourcePath(c.row->source);
    const std::string reference = c.row->reference ? SourcePath(c.row->reference) : source;
    ASSERT_FALSE(source.empty());
    ASSERT_FALSE(reference.empty());
    TempDir dir("sourcetimes");
    const std::string out = dir.file("out." + c.target);
    const ProcessResult run = RunTool({source, out, c.target});
    if (std::find(c.row->refusing.begin(), c.row->refusing.end(), c.target) != c.row->refusing.end()) {
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_NE(run.err.find("is not carried by " + c.target), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(out));
        return;
    }
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string judged = FfmpegReadable(out, c.target, dir.file("back.ts"));
    ASSERT_FALSE(judged.empty());

    const ProbedTrack& want = SourceProbe(reference, Untimed::kLeftOut).video;
    const TrackProbe probe = ProbeTracks(judged, Untimed::kLeftOut);
    const ProbedTrack& got = probe.video;
    ASSERT_EQ(got.packets, want.packets);
    // AVI and ASF state one time per picture, in decoding order.
    const bool decodingOnly = c.target == "avi" || c.target == "asf";
    if (decodingOnly) {
        ExpectSameTimes(got.times, want.decoding, "decoding times");
    } else if (c.row->reference) {
        ExpectSameTimes(got.times, want.times, "presentation times");
        // Decoding times a picture interval apart, give or take the rounding
        // of milliseconds: never a step of a millisecond that makes up for
        // a time taken too late.
        const double interval = UsualStep(want.decoding);
        size_t close = 0;
        for (size_t i = 0; i < got.decoding.size(); ++i) {
            EXPECT_LE(got.decoding[i], got.times[i] + 1e-9) << "picture " << i;
            if (i > 0) {
                EXPECT_GT(got.decoding[i], got.decoding[i - 1]) << "picture " << i;
                close += got.decoding[i] - got.decoding[i - 1] < interval / 2 ? 1 : 0;
            }
        }
        EXPECT_EQ(close, 0u) << "decoding times closer than half the interval of " << interval * 1000 << " ms";
    } else {
        ExpectSameTimes(got.times, want.times, "presentation times");
        ExpectSameTimes(got.decoding, want.decoding, "decoding times");
    }
    // The same pictures, decoded in the same order (each once: ffmpeg is told
    // not to make the rate steady), each shown at its source time.
    std::string errors, sourceErrors;
    std::vector<double> shown, sourceShown;
    EXPECT_EQ(DecodedPictures(judged, &errors, &shown), DecodedPictures(reference, &sourceErrors, &sourceShown));
    EXPECT_EQ(errors, "");
    if (c.row->shownTimesJudged)
        ExpectSameTimes(shown, sourceShown, "times of the pictures shown");
    EXPECT_EQ(CopyComplaints(judged), "");

    // The sound where the target carries its codec in frames (not G.711,
    // whose packets are chunks of any size): at the times of the file it was
    // made from, moved as its pictures were (the first picture on the
    // reference's clock and that file's may differ), AVI's frames of silence
    // ahead of sound that starts after the pictures passed over. (AVI fills a
    // pause of the source's clock with silence too: sound that pauses is not
    // judged there.)
    const TrackProbe& own = SourceProbe(SoundSourcePath(c.row->source, c.row->reference), Untimed::kLeftOut);
    const ProbedTrack& gotSound = probe.audio;
    const bool pauses = std::adjacent_find(own.audio.times.begin(), own.audio.times.end(),
                                           [](double a, double b) { return b - a > 1.0; }) != own.audio.times.end();
    if (!own.audio.codec.empty() && gotSound.codec == own.audio.codec && own.audio.codec.rfind("pcm_", 0) != 0 &&
        !own.video.times.empty() && !(pauses && c.target == "avi")) {
        std::vector<double> sound = gotSound.times;
        // Times in ms (ours) against 90 kHz ticks or ms: the rounding of both.
        double tolerance = c.row->soundTolerance > 0 ? c.row->soundTolerance : 0.0015;
        if (c.target == "avi") {
            const size_t silence = AviLeadingSilence(remuxel_test::readFile(out));
            sound.erase(sound.begin(), sound.begin() + static_cast<long>(std::min(silence, sound.size())));
            // AVI starts each stream in whole frames of it.
            tolerance += (UsualStep(want.decoding) + UsualStep(own.audio.times)) / 2;
        }
        const double pictureShift = decodingOnly ? got.times[0] - want.decoding[0] : got.times[0] - want.times[0];
        ExpectSoundAt(sound, own.audio.times, pictureShift - (own.video.times[0] - want.times[0]), tolerance);
    }

    ExpectStartsWhereSourceStarts(c.row->startsAs ? SourcePath(c.row->startsAs) : source, out, c.target);
}

INSTANTIATE_TEST_SUITE_P(Sources, SourceTimes, ::testing::ValuesIn(CasesOfRows(kRows)), RowTargetName());

}  // namespace
