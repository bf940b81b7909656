// The clocks that players time program and transport streams by. A program
// stream's reader (GStreamer) times the stream by its packs' SCR and takes
// the bytes between two packs as arriving at the rate the first declares: a
// clock that steps back, or bytes that at that rate would arrive past the
// next SCR, read as a break, after which it shifts every later time. A
// transport stream's reader takes the program clock from the PCR_PID its PMT
// names: that PID must carry it, forward, even while its stream has not
// started, and no other PID carries PCRs beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "OlderRecorderWriter.h"
#include "VeltraneTestSupport.h"

using namespace veltrane_test;
using remuxel_test::ProcessResult;
using remuxel_test::TempDir;

namespace {

using Bytes = std::vector<uint8_t>;

const std::vector<std::string> kExact = {"-cpuflags", "0", "-threads", "1", "-filter_threads", "1"};
const std::vector<std::string> kExactOut = {"-x264-params", "cpu-independent=1", "-fflags", "+bitexact", "-flags:v",
                                            "+bitexact", "-flags:a", "+bitexact", "-map_metadata", "-1"};

// A transport stream of `video` (a lavfi source) in H.264 at quantiser qp
// with 48 kHz AAC of `audioSeconds`; videoStart delays the pictures; `extra`
// goes among the output options.
std::string Source(const std::string& name, const std::string& video, int qp, const std::string& audioSeconds,
                   const std::string& videoStart, const std::vector<std::string>& extra = {})
{
    std::vector<std::string> args = kExact;
    const std::vector<std::string> inputs = {"-itsoffset", videoStart, "-f", "lavfi", "-i", video, "-f", "lavfi", "-i",
                                             "sine=frequency=440:sample_rate=48000:duration=" + audioSeconds};
    const std::vector<std::string> codecs = {"-map", "0:v", "-map", "1:a", "-c:v", "libx264", "-qp",
                                             std::to_string(qp), "-g", "25", "-bf", "0", "-pix_fmt", "yuv420p",
                                             "-c:a", "aac", "-b:a", "96k"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    args.insert(args.end(), codecs.begin(), codecs.end());
    args.insert(args.end(), kExactOut.begin(), kExactOut.end());
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"-f", "mpegts"});
    return cachedFixture(name + ".ts", args);
}

// Pictures of noise at a fine quantiser, a megabyte each, with sound.
std::string NoiseSource()
{
    return Source("clock-noise720p", "nullsrc=size=1280x720:rate=25:duration=0.24,geq=lum='random(1)*255':cb=128:cr=128",
                  12, "0.24", "0");
}

// An ordinary small recording.
std::string SmallSource()
{
    return Source("clock-small", "testsrc=size=320x240:rate=25:duration=2", 28, "2", "0");
}

// Packet times (pts_time) per kind, in file order, as ffprobe reads them
// with its defaults; `audioPes` only those of the audio packets that start
// a PES (those with a position: ffprobe cuts a PES of several AAC frames).
struct Times {
    std::vector<double> video;
    std::vector<double> audio;
    std::vector<double> audioPes;
};

Times ProbeTimes(const std::string& path)
{
    const nlohmann::json j = remuxel_test::ffprobeJson(
        {"-show_entries", "stream=index,codec_type:packet=stream_index,pts_time,pos", path});
    std::vector<std::string> kinds;
    for (const auto& s : j.value("streams", nlohmann::json::array()))
        kinds.push_back(s.value("codec_type", ""));
    Times t;
    for (const auto& p : j.value("packets", nlohmann::json::array())) {
        const size_t index = static_cast<size_t>(p.value("stream_index", 0));
        const std::string time = p.value("pts_time", "");
        if (index >= kinds.size() || time.empty() || time == "N/A")
            continue;
        if (kinds[index] == "video")
            t.video.push_back(std::stod(time));
        else if (kinds[index] == "audio")
            t.audio.push_back(std::stod(time));
        if (kinds[index] == "audio" && p.value("pos", "N/A") != "N/A")
            t.audioPes.push_back(std::stod(time));
    }
    return t;
}

// What GStreamer's program stream demuxer hands on: the times of the
// buffers that carry one, per kind, and where its segment starts (seconds).
struct GstTimes {
    Times times;
    double segmentStart = NAN;
};

GstTimes GstreamerTimes(const std::string& path)
{
    const ProcessResult r = remuxel_test::runProcess(
        {"timeout", "60", "gst-launch-1.0", "-v", "filesrc", "location=" + path, "!", "mpegpsdemux", "name=d",
         "d.video_e0", "!", "fakesink", "name=v", "sync=false", "async=false", "silent=false", "d.audio_c0", "!",
         "fakesink", "name=a", "sync=false", "async=false", "silent=false"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    GstTimes g;
    static const std::regex chain(R"(GstFakeSink:([va]): last-message = chain .*pts: (\d+):(\d+):(\d+\.\d+))");
    static const std::regex segment(R"(GstFakeSink:v: last-message = event .*type: segment.*start=\(guint64\)(\d+))");
    size_t at = 0;
    while (at < r.out.size()) {
        size_t end = r.out.find('\n', at);
        end = end == std::string::npos ? r.out.size() : end;
        const std::string line = r.out.substr(at, end - at);
        at = end + 1;
        std::smatch m;
        if (std::regex_search(line, m, chain)) {
            const double t = std::stod(m[2]) * 3600 + std::stod(m[3]) * 60 + std::stod(m[4]);
            (m[1] == "v" ? g.times.video : g.times.audio).push_back(t);
        } else if (std::isnan(g.segmentStart) && std::regex_search(line, m, segment)) {
            g.segmentStart = std::stod(m[1]) / 1e9;
        }
    }
    return g;
}

// Each source into a program stream: the packs' clock runs forward within
// the rates they declare; ffprobe with its defaults finds every frame of the
// source at its time; and GStreamer, which times the stream by that clock,
// hands on every PES at the time ffprobe reads, the first within a second
// of its start. The old clock put the noise pictures' packs seconds back,
// and GStreamer played their 0.24 s over more than ten.
TEST(ProgramClock, ProgramStreamPacksRunForward)
{
    if (!remuxel_test::haveProgram("gst-launch-1.0"))
        GTEST_SKIP() << "GStreamer is not installed (scripts/install-deps.sh installs it)";
    struct Case {
        const char* name;
        std::string source;
    };
    const Case cases[] = {{"noise pictures of a megabyte", NoiseSource()}, {"small pictures", SmallSource()}};
    TempDir dir("psclock");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.source.empty());
        const Times src = ProbeTimes(c.source);
        ASSERT_FALSE(src.video.empty());
        ASSERT_FALSE(src.audio.empty());
        const std::string out = dir.file("out.ps");
        const ProcessResult run = RunTool({c.source, out, "ps"});
        ASSERT_EQ(run.exitCode, 0) << run.err;

        size_t packs = 0;
        EXPECT_EQ(remuxel_test::psClockFaults(remuxel_test::readFile(out), &packs), "");
        EXPECT_GT(packs, src.video.size());

        const Times seen = ProbeTimes(out);
        ASSERT_EQ(seen.video.size(), src.video.size());
        ASSERT_EQ(seen.audio.size(), src.audio.size());
        for (size_t i = 0; i < seen.audio.size(); ++i)
            ASSERT_NEAR(seen.audio[i] - seen.video[0], src.audio[i] - src.video[0], 0.0021) << "audio packet " << i;

        const GstTimes gst = GstreamerTimes(out);
        for (const bool video : {true, false}) {
            const std::vector<double>& want = video ? seen.video : seen.audioPes;
            const std::vector<double>& got = video ? gst.times.video : gst.times.audio;
            ASSERT_EQ(got.size(), want.size()) << (video ? "video" : "audio");
            for (size_t i = 0; i < got.size(); ++i)
                ASSERT_NEAR(got[i], want[i], 0.0011) << (video ? "video" : "audio") << " buffer " << i;
        }
        ASSERT_FALSE(std::isnan(gst.segmentStart));
        EXPECT_LT(std::min(gst.times.video[0], gst.times.audio[0]) - gst.segmentStart, 1.0) << "plays from its start";
    }
}

uint16_t Pid(const uint8_t* p) { return static_cast<uint16_t>(((p[1] & 0x1F) << 8) | p[2]); }

// A recorder's sound alone under a table that also lists H.264: the packets
// of ffmpeg's video PID (0x100) are left out, the PMT still lists it.
std::string AudioUnderVideoTables(const TempDir& dir)
{
    const Bytes ts = remuxel_test::readFile(SmallSource());
    Bytes kept;
    for (size_t at = 0; at + 188 <= ts.size(); at += 188)
        if (Pid(ts.data() + at) != 0x100)
            kept.insert(kept.end(), ts.begin() + static_cast<long>(at), ts.begin() + static_cast<long>(at + 188));
    return WriteScratch(dir, "audio-under-video-tables.ts", kept);
}

// Sources whose transport stream output names a PCR_PID whose stream sends
// nothing for a while or at all: the sound alone under tables that list
// H.264 (as a transport stream, and as the program stream our writer makes
// of it, whose map lists both), pictures that start 1.5 s after the sound,
// and pictures that pause for 3 s while the sound goes on. The output's
// PCR_PID carries the clock, forward, at most 0.1 s between two PCRs (a
// decoder's clock runs free no longer), and only it; ffprobe with its
// defaults finds every frame at its time, and ffmpeg decodes the pictures
// without a complaint. The pause left the clock 3 s without a PCR.
TEST(ProgramClock, TransportStreamClockIsOnItsPcrPid)
{
    TempDir dir("tsclock");
    const std::string audioOnly = AudioUnderVideoTables(dir);
    struct Case {
        const char* name;
        std::string source;
        bool pictures;
    };
    const Case cases[] = {
        {"sound under tables that list H.264", audioOnly, false},
        {"program stream whose map lists H.264 over sound alone", ConvertedFixture(audioOnly, "ps"), false},
        {"pictures 1.5 s after the sound",
         Source("clock-latevideo", "testsrc=size=320x240:rate=25:duration=1", 28, "2.5", "1.5"), true},
        {"ordinary recording", SmallSource(), true},
        {"pictures paused for 3 s while the sound goes on",
         Source("clock-pausedvideo", "testsrc=size=160x120:rate=25:duration=5,select='not(between(t\\,1\\,4))'", 28,
                "5", "0", {"-fps_mode", "passthrough"}),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.source.empty());
        const Times src = ProbeTimes(c.source);
        ASSERT_FALSE(src.audio.empty());
        const std::string out = dir.file("out.ts");
        const ProcessResult run = RunTool({c.source, out, "ts"});
        ASSERT_EQ(run.exitCode, 0) << run.err;

        size_t pcrs = 0;
        EXPECT_EQ(remuxel_test::tsClockFaults(remuxel_test::readFile(out), &pcrs, 9000), "");
        EXPECT_GT(pcrs, 0u);

        const Times seen = ProbeTimes(out);
        EXPECT_EQ(seen.video.size(), src.video.size());
        ASSERT_EQ(seen.audio.size(), src.audio.size());
        for (size_t i = 0; i < seen.audio.size(); ++i)
            ASSERT_NEAR(seen.audio[i] - seen.audio[0], src.audio[i] - src.audio[0], 0.0021) << "audio packet " << i;
        if (c.pictures) {
            ASSERT_EQ(seen.video.size(), src.video.size());
            for (size_t i = 0; i < seen.video.size(); ++i)
                ASSERT_NEAR(seen.video[i] - seen.audio[0], src.video[i] - src.audio[0], 0.0021) << "picture " << i;
            EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(out), "");
        }
    }
}

}  // namespace

namespace {

// Two recordings of 2 s joined end to end (cat), the second's clock 100 s
// on; `marked`: its first PCR carries the discontinuity_indicator, as a
// muxer that knows of the jump writes it.
std::string JoinedWithClockAhead(bool marked)
{
    const auto part = [](const std::string& name, const std::vector<std::string>& offset) {
        return cachedFixture(name, Cat({kExact, LavfiPicture("2"), LavfiTone("2"), X264Video("25", "2"),
                                        AacAudio("96k"), kExactOut, offset, {"-f", "mpegts"}}));
    };
    const std::string first = part("clockjump-first.ts", {});
    const std::string second = part("clockjump-second.ts", {"-output_ts_offset", "100"});
    if (first.empty() || second.empty())
        return std::string();
    Bytes joined = remuxel_test::readFile(first);
    Bytes later = remuxel_test::readFile(second);
    if (marked) {
        for (size_t at = 0; at + 188 <= later.size(); at += 188) {
            uint8_t* p = later.data() + at;
            if ((p[3] & 0x20) && p[4] >= 7 && (p[5] & 0x10)) {
                p[5] |= 0x80;
                break;
            }
        }
    }
    joined.insert(joined.end(), later.begin(), later.end());
    return ScratchFixture(marked ? "clockjump-marked.ts" : "clockjump.ts", joined);
}

// ffmpeg's sound and 3 s of pictures laid out together, the pictures
// starting `seconds` after the sound, in `format`.
std::string SoundAndLaterPictures(int seconds, const std::string& format)
{
    const std::string ahead = std::to_string(seconds);
    const std::string name = seconds == 3 && format == "mpegts" ? "sound-ahead-base.ts"
                                                                : "sound-ahead-base-" + ahead + "." + format;
    return cachedFixture(name, Cat({kExact, {"-itsoffset", ahead}, LavfiPicture("3"),
                                    LavfiTone(std::to_string(seconds + 3)), {"-map", "0:v", "-map", "1:a"},
                                    X264Video("25", "2"), AacAudio("96k"), kExactOut, {"-f", format}}));
}

// A recorder's file that stores its sound `seconds` ahead of the pictures of
// its time: ffmpeg lays out sound and pictures together, then every audio
// PES (PID 0x101) is stamped that much later.
std::string SoundStoredAhead(int seconds = 3)
{
    const std::string made = SoundAndLaterPictures(seconds, "mpegts");
    if (made.empty())
        return std::string();
    Bytes ts = remuxel_test::readFile(made);
    size_t moved = 0;
    while (remuxel_test::moveTsPesStamp(&ts, 0x101, moved, int64_t(seconds) * 90000))
        ++moved;
    EXPECT_GT(moved, 20u);
    return ScratchFixture(seconds == 3 ? "sound-ahead.ts" : "sound-ahead-" + std::to_string(seconds) + ".ts", ts);
}

// The same as an FLV: every audio tag (8) is stamped `seconds` later.
std::string FlvSoundStoredAhead(int seconds)
{
    const std::string made = SoundAndLaterPictures(seconds, "flv");
    if (made.empty())
        return std::string();
    Bytes flv = remuxel_test::readFile(made);
    size_t moved = 0;
    for (const FlvTagPlace& tag : FlvTagPlaces(flv)) {
        if (tag.type != 8)
            continue;
        const uint32_t ms = tag.ms + uint32_t(seconds) * 1000;
        flv[tag.at + 4] = uint8_t(ms >> 16);
        flv[tag.at + 5] = uint8_t(ms >> 8);
        flv[tag.at + 6] = uint8_t(ms);
        flv[tag.at + 7] = uint8_t(ms >> 24);
        ++moved;
    }
    EXPECT_GT(moved, 20u);
    return ScratchFixture("sound-ahead-" + std::to_string(seconds) + ".flv", flv);
}

// H.264 of the maker's older recorders' frame family, at 6 pictures a second.
std::string OlderRecorderH264()
{
    return cachedFixture("older_recorder.h264",
                         {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=6:duration=6", "-c:v", "libx264", "-bf", "0",
                          "-g", "12", "-pix_fmt", "yuv420p", "-x264-params", "aud=1", "-f", "h264"});
}

// A recording of that family whose A-law sound (without stamps) is stored
// `seconds` ahead of the pictures of its time.
std::string OlderRecorderSoundStoredAhead(double seconds)
{
    const std::string alaw =
        cachedFixture("older_recorder.alaw", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=6",
                                              "-c:a", "pcm_alaw", "-f", "alaw"});
    if (alaw.empty() || OlderRecorderH264().empty())
        return std::string();
    remuxel_test::OlderRecorderLayout layout;
    layout.audioAheadSeconds = seconds;
    const remuxel_test::OlderRecorderStream made = remuxel_test::WriteOlderRecorderStream(
        remuxel_test::readFile(OlderRecorderH264()), remuxel_test::readFile(alaw), layout);
    EXPECT_EQ(made.pictures, 36);
    return ScratchFixture("older-recorder-sound-ahead-" + std::to_string(int(seconds * 10)) + ".bin", made.bytes);
}

// The times of a stream's PES and packets as ffprobe reads them, in file
// order, on the stream's own clock.
std::vector<double> FileOrderTimes(const std::string& path)
{
    const remuxel_test::FfprobeAnswer a =
        remuxel_test::ffprobeAnswer({"-show_entries", "packet=pts_time,dts_time", path});
    std::vector<double> times;
    for (const auto& p : a.json.value("packets", nlohmann::json::array())) {
        const std::string dts = p.value("dts_time", "N/A");
        const std::string time = dts != "N/A" ? dts : p.value("pts_time", "N/A");
        if (time != "N/A")
            times.push_back(std::stod(time));
    }
    return times;
}

// The buffer times GStreamer's transport stream demuxer hands on, sound and
// pictures together.
std::vector<double> GstreamerTsTimes(const std::string& path)
{
    const ProcessResult r = remuxel_test::runProcess(
        {"timeout", "60", "gst-launch-1.0", "-v", "filesrc", "location=" + path, "!", "tsdemux", "name=d", "d.", "!",
         "queue", "!", "fakesink", "sync=false", "async=false", "silent=false", "d.", "!", "queue", "!", "fakesink",
         "sync=false", "async=false", "silent=false"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<double> times;
    static const std::regex chain(R"(GstFakeSink:.*last-message = chain .*pts: (\d+):(\d+):(\d+\.\d+))");
    for (std::sregex_iterator m(r.out.begin(), r.out.end(), chain), end; m != end; ++m)
        times.push_back(std::stod((*m)[1]) * 3600 + std::stod((*m)[2]) * 60 + std::stod((*m)[3]));
    return times;
}

}  // namespace

// Sources whose frames reach the writers out of their decoding order: two
// recordings joined whose second clock is 100 s on (with and without the
// discontinuity_indicator), and recordings that store their sound ahead of
// their pictures (3, 6 and 10 s in TS, 6 s in FLV, and 1.8 and 6 s in the
// older recorders' frame family, whose sound carries no stamps), into every
// target. Every frame of the old clock goes before the first of the new one,
// the pictures all decode, in the source's order, without a complaint, each
// at its source time, and the sound starts where the source's does. A transport stream's PES each start
// by their decoding time on its PCR, whose jump is marked; a program
// stream's packs each start by the decoding time of what they carry; and
// GStreamer, which times these streams by that clock, places every buffer
// within the recording. The joined recordings' last sound of the old clock
// came after the new clock's first picture (GStreamer put it at 95,356 s),
// and the sound stored ahead ran the PCR 1 s past the pictures.
TEST(ProgramClock, FramesGoOutInDecodingOrderAcrossJumpsAndSoundStoredAhead)
{
    const bool gstreamer = remuxel_test::haveProgram("gst-launch-1.0");
    struct Case {
        const char* name;
        std::string source;
        double newClock;  // where the joined second recording's times start; 0 for none
        // The pictures' elementary stream where ffmpeg cannot read the source.
        std::string pictureSource;
    };
    const Case cases[] = {
        {"clock 100 s on", JoinedWithClockAhead(false), 90, ""},
        {"clock 100 s on, marked", JoinedWithClockAhead(true), 90, ""},
        {"sound stored 3 s ahead", SoundStoredAhead(), 0, ""},
        {"sound stored 6 s ahead", SoundStoredAhead(6), 0, ""},
        {"sound stored 10 s ahead", SoundStoredAhead(10), 0, ""},
        {"FLV, sound stored 6 s ahead", FlvSoundStoredAhead(6), 0, ""},
        {"older recorder, sound stored 1.8 s ahead", OlderRecorderSoundStoredAhead(1.8), 0, OlderRecorderH264()},
        {"older recorder, sound stored 6 s ahead", OlderRecorderSoundStoredAhead(6), 0, OlderRecorderH264()},
    };
    // Sorted times from the first, seconds.
    const auto fromFirst = [](std::vector<double> times) {
        std::sort(times.begin(), times.end());
        for (size_t i = times.size(); i-- > 0;)
            times[i] -= times[0];
        return times;
    };
    TempDir dir("clockorder");
    for (const Case& c : cases) {
        ASSERT_FALSE(c.source.empty()) << c.name;
        // ffmpeg closes a clock's jump up by guesses of its own that put the
        // sound back: -copyts keeps the times as they are.
        const std::vector<std::string> raw = {"-copyts"};
        const bool older = !c.pictureSource.empty();
        const std::vector<std::string> pictures =
            FrameMd5sOf(remuxel_test::ffmpegVideoMd5s(older ? c.pictureSource : c.source, older ? std::vector<std::string>{} : raw).out);
        ASSERT_GT(pictures.size(), older ? 30u : 50u) << c.name;
        // The pictures' times from the first and where the sound starts
        // after them: the older recorders' pictures come 6 a second, their
        // sound starts with them.
        std::vector<double> pictureTimes;
        double soundStart = 0;
        if (older) {
            for (size_t i = 0; i < pictures.size(); ++i)
                pictureTimes.push_back(double(i) / 6);
        } else if (c.newClock == 0) {
            const Times src = ProbeTimes(c.source);
            ASSERT_FALSE(src.video.empty() || src.audio.empty());
            pictureTimes = fromFirst(src.video);
            soundStart = *std::min_element(src.audio.begin(), src.audio.end()) -
                         *std::min_element(src.video.begin(), src.video.end());
        }
        for (const char* target : {"ts", "ps", "mp4", "flv", "avi", "asf", "mvq"}) {
            SCOPED_TRACE(std::string(c.name) + " to " + target);
            const std::string out = dir.file(std::string("out.") + target);
            const ProcessResult run = RunTool({c.source, out, target});
            ASSERT_EQ(run.exitCode, 0) << run.err;
            const std::string readable = FfmpegReadable(out, target, dir.file("back.ts"));
            ASSERT_FALSE(readable.empty());
            const std::string transport = std::string(target) == "ts" || std::string(target) == "mvq" ? readable : "";

            EXPECT_EQ(FrameMd5sOf(remuxel_test::ffmpegVideoMd5s(readable, raw).out), pictures);
            EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(readable, raw), "");
            // ffprobe reads no presentation times of an AVI's pictures (one
            // rate) nor of an ASF's.
            if (!pictureTimes.empty() && std::string(target) != "avi" && std::string(target) != "asf") {
                const Times seen = ProbeTimes(readable);
                const std::vector<double> times = fromFirst(seen.video);
                ASSERT_EQ(times.size(), pictureTimes.size());
                for (size_t i = 0; i < times.size(); ++i)
                    ASSERT_NEAR(times[i], pictureTimes[i], 0.0021) << "picture " << i;
                ASSERT_FALSE(seen.audio.empty());
                EXPECT_NEAR(*std::min_element(seen.audio.begin(), seen.audio.end()) -
                                *std::min_element(seen.video.begin(), seen.video.end()),
                            soundStart, older ? 1.0 / 6 : 0.03);
            }
            // (The older recorders' A-law is re-encoded: its encoder hands a
            // frame on after the pictures of its time came, which wait for it.)
            if (!transport.empty()) {
                EXPECT_EQ(remuxel_test::tsClockFaults(remuxel_test::readFile(transport)), "");
            }
            if (std::string(target) == "ps") {
                EXPECT_EQ(remuxel_test::psClockFaults(remuxel_test::readFile(out)), "");
            }
            if (transport.empty() && std::string(target) != "ps")
                continue;
            if (c.newClock > 0) {
                const std::vector<double> times = FileOrderTimes(readable);
                const auto first = std::find_if(times.begin(), times.end(), [&](double t) { return t > c.newClock; });
                ASSERT_NE(first, times.end());
                EXPECT_EQ(std::count_if(first, times.end(), [&](double t) { return t < c.newClock; }), 0)
                    << "frames of the old clock after the new one's first";
            }
            if (!gstreamer)
                continue;
            std::vector<double> played;
            if (transport.empty()) {
                const GstTimes g = GstreamerTimes(out);
                played = g.times.video;
                played.insert(played.end(), g.times.audio.begin(), g.times.audio.end());
            } else {
                played = GstreamerTsTimes(transport);
            }
            ASSERT_FALSE(played.empty());
            EXPECT_LT(*std::max_element(played.begin(), played.end()), 110.0) << "a buffer past the recording";
        }
    }
}
