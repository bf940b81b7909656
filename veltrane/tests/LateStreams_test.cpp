// Recordings whose audio starts megabytes into the file: a camera whose
// microphone starts after the picture, or one whose first pictures fill
// megabytes before the first audio. Where the source announces its streams
// ahead of their frames (a transport stream's PMT, a program stream's map,
// an MP4's tracks), the TS and PS outputs declare the audio from their first
// program table, so that a reader that looks only at the file's start (ffprobe
// with its default settings) knows it; the first frames go out in the order
// of their times, so that the first audio lies no further in than the
// source's. A stream nothing announced is declared where it starts, except
// pictures that start after the sound: the sound waits for them a while, so
// that the first program table lists both. FLV output, whose tags a reader
// takes in file order, puts its first frames in the order of their times
// too, and describes AAC whose configuration the source names ahead of its
// frames from the file's start.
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

using Bytes = std::vector<uint8_t>;

struct LateCase {
    const char* name;
    const char* size;
    const char* seconds;  // of the pictures
    int noise;            // picture size: noise strength and quantiser
    int qp;
    const char* audioStart;  // the audio runs from here to the end
    const char* audioSeconds;
    int64_t firstAudioAtLeast;  // bytes into the transport stream source
    bool framePerPes;           // one audio frame a PES, as cameras send them; else ffmpeg's own way
};

const LateCase kLate[] = {
    // 720p at about 18 Mbit/s, the audio from 2.6 s: some 6 MB in.
    {"late6mb", "1280x720", "3.2", 10, 28, "2.6", "0.6", 5500000, true},
    // 1080p at about 40 Mbit/s, the audio from 3.4 s: over 20 MB in.
    {"late20mb", "1920x1080", "4", 12, 29, "3.4", "0.6", 20000000, true},
    // Pictures of a megabyte and audio from the start, which ffmpeg's muxer
    // gathers into PES packets of several frames and puts 4 MB in.
    {"bigpictures", "1280x720", "1", 60, 18, "0", "1", 3500000, false},
};

// A case's source in ffmpeg's `format`: a transport stream ("mpegts"), an MP4,
// or a program stream without a map ("mpeg"), which carries MPEG audio.
std::string Source(const LateCase& c, const std::string& format)
{
    const bool ps = format == "mpeg";
    const std::string video = std::string("testsrc2=size=") + c.size + ":rate=25:duration=" + c.seconds +
                              ",noise=alls=" + std::to_string(c.noise) + ":allf=t";
    std::vector<std::string> args = {"-f",  "lavfi", "-i", video, "-itsoffset", c.audioStart, "-f", "lavfi", "-i",
                                     std::string("sine=frequency=440:sample_rate=48000:duration=") + c.audioSeconds,
                                     "-map", "0:v",  "-map", "1:a", "-c:v", "libx264", "-preset", "ultrafast",
                                     "-threads", "1", "-qp", std::to_string(c.qp), "-g", "25", "-bf", "0",
                                     "-pix_fmt", "yuv420p", "-c:a", ps ? "mp2" : "aac", "-b:a", ps ? "128k" : "96k"};
    if (format == "mpegts" && c.framePerPes) {
        args.push_back("-pes_payload_size");
        args.push_back("0");
    }
    args.push_back("-f");
    args.push_back(format);
    return cachedFixture(std::string(c.name) + (format == "mpegts" ? ".ts" : ps ? "-nomap.mpg" : ".mp4"), args);
}

// What a reader makes of a file: the tracks' codecs, packet times in file
// order, and how many pictures lie in the file before its first audio
// packet (by the packets' positions: a demuxer hands a packet on later
// than where it lies).
struct Seen {
    std::string videoCodec;
    std::string audioCodec;
    std::vector<double> video;
    std::vector<double> videoDts;
    std::vector<double> audio;
    size_t picturesBeforeAudio = 0;
};

// `whole`: probed through the whole file; else with ffprobe's defaults, as
// a player opens a file.
Seen Read(const std::string& path, bool whole)
{
    std::vector<std::string> args;
    if (whole)
        args = {"-probesize", "200M", "-analyzeduration", "100M"};
    const std::vector<std::string> tail = {"-show_entries",
                                           "stream=index,codec_type,codec_name:packet=stream_index,pts_time,dts_time,pos",
                                           path};
    args.insert(args.end(), tail.begin(), tail.end());
    const nlohmann::json j = remuxel_test::ffprobeJson(args);
    Seen seen;
    int videoIndex = -1;
    int audioIndex = -1;
    for (const auto& s : j.value("streams", nlohmann::json::array())) {
        const std::string type = s.value("codec_type", "");
        if (type == "video" && videoIndex < 0) {
            videoIndex = s.value("index", -1);
            seen.videoCodec = s.value("codec_name", "");
        } else if (type == "audio" && audioIndex < 0) {
            audioIndex = s.value("index", -1);
            seen.audioCodec = s.value("codec_name", "");
        }
    }
    std::vector<int64_t> picturesAt;
    int64_t firstAudioAt = -1;
    for (const auto& p : j.value("packets", nlohmann::json::array())) {
        const int index = p.value("stream_index", -2);
        const std::string time = p.value("pts_time", p.value("dts_time", ""));
        const double t = time.empty() || time == "N/A" ? NAN : std::stod(time);
        const std::string pos = p.value("pos", "");
        const int64_t at = pos.empty() || pos == "N/A" ? -1 : std::stoll(pos);
        if (index == videoIndex) {
            seen.video.push_back(t);
            const std::string dts = p.value("dts_time", "N/A");
            seen.videoDts.push_back(dts == "N/A" ? NAN : std::stod(dts));
            picturesAt.push_back(at);
        } else if (index == audioIndex) {
            seen.audio.push_back(t);
            if (at >= 0 && (firstAudioAt < 0 || at < firstAudioAt))
                firstAudioAt = at;
        }
    }
    for (int64_t at : picturesAt)
        seen.picturesBeforeAudio += at >= 0 && at < firstAudioAt ? 1 : 0;
    return seen;
}

// Whether `ffmpeg -i path -c copy` keeps the audio, as a user's copy into
// another container would.
bool CopyKeepsAudio(const std::string& path)
{
    const ProcessResult r = remuxel_test::runProcess(
        {"ffmpeg", "-hide_banner", "-nostdin", "-v", "quiet", "-i", path, "-c", "copy", "-f", "framecrc", "-"});
    size_t audioLines = 0;
    for (size_t at = 0; at < r.out.size();) {
        const size_t end = r.out.find('\n', at);
        if (r.out.compare(at, 2, "1,") == 0)
            ++audioLines;
        at = end == std::string::npos ? r.out.size() : end + 1;
    }
    return audioLines > 0;
}

uint16_t Pid(const uint8_t* p) { return static_cast<uint16_t>(((p[1] & 0x1F) << 8) | p[2]); }

// The payload of a transport packet that starts a section, from its table_id.
const uint8_t* SectionOf(const uint8_t* p)
{
    if (!(p[1] & 0x40) || !(p[3] & 0x10))
        return nullptr;
    const uint8_t* payload = p + 4 + ((p[3] & 0x20) ? 1 + p[4] : 0);
    return payload + 1 + payload[0];
}

// The stream types the first PMT of a transport stream lists, in order.
std::vector<uint8_t> FirstPmtTypes(const Bytes& ts)
{
    int pmtPid = -1;
    for (size_t at = 0; at + 188 <= ts.size(); at += 188) {
        const uint8_t* p = ts.data() + at;
        const uint8_t* s = SectionOf(p);
        if (!s)
            continue;
        if (Pid(p) == 0 && pmtPid < 0 && s[0] == 0x00) {
            pmtPid = ((s[10] & 0x1F) << 8) | s[11];
        } else if (pmtPid >= 0 && Pid(p) == pmtPid && s[0] == 0x02) {
            const int sectionLength = ((s[1] & 0x0F) << 8) | s[2];
            const int infoLength = ((s[10] & 0x0F) << 8) | s[11];
            std::vector<uint8_t> types;
            for (int e = 12 + infoLength; e + 5 <= 3 + sectionLength - 4;
                 e += 5 + (((s[e + 3] & 0x0F) << 8) | s[e + 4]))
                types.push_back(s[e]);
            return types;
        }
    }
    return {};
}

// The stream types the first program stream map lists, in order.
std::vector<uint8_t> FirstMapTypes(const Bytes& ps)
{
    const uint8_t code[] = {0x00, 0x00, 0x01, 0xBC};
    const auto found = std::search(ps.begin(), ps.end(), code, code + 4);
    if (found == ps.end() || ps.end() - found < 16)
        return {};
    const uint8_t* m = &*found;
    const size_t length = std::min<size_t>((m[4] << 8 | m[5]) + 6, static_cast<size_t>(ps.end() - found));
    const size_t infoLength = m[8] << 8 | m[9];
    std::vector<uint8_t> types;
    for (size_t e = 12 + infoLength; e + 4 <= length - 4; e += 4 + (m[e + 2] << 8 | m[e + 3]))
        types.push_back(m[e]);
    return types;
}

std::vector<uint8_t> FirstTableTypes(const std::string& path, const std::string& target)
{
    const Bytes bytes = remuxel_test::readFile(path);
    return target == "ts" ? FirstPmtTypes(bytes) : FirstMapTypes(bytes);
}

constexpr uint8_t kH264Type = 0x1B;
constexpr uint8_t kAacType = 0x0F;

enum class Kind { kTs, kMp4, kPsWithMap };

const char* NameOf(Kind k) { return k == Kind::kTs ? "ts" : k == Kind::kMp4 ? "mp4" : "ps with a map"; }

std::string SourceOf(const LateCase& c, Kind kind)
{
    if (kind == Kind::kMp4)
        return Source(c, "mp4");
    const std::string ts = Source(c, "mpegts");
    return kind == Kind::kTs ? ts : ConvertedFixture(ts, "ps");
}

// Each late source of each kind into each target: ffprobe with its default
// settings finds the audio as AAC with every frame of the source, each at
// its source time; the first program table already lists it; no picture
// goes ahead of the first audio that the source did not put ahead of it;
// and where ffmpeg copies the source's audio into another container, it
// copies the output's.
class LateAudio : public ::testing::TestWithParam<LateCase> {};

TEST_P(LateAudio, IsDeclaredFromTheFirstPacket)
{
    TempDir dir("late");
    const LateCase& c = GetParam();
    {
        for (Kind kind : {Kind::kTs, Kind::kMp4, Kind::kPsWithMap}) {
            const std::string source = SourceOf(c, kind);
            ASSERT_FALSE(source.empty()) << c.name;
            const Seen src = Read(source, true);
            ASSERT_FALSE(src.audio.empty()) << c.name << " " << NameOf(kind);
            // Positional sources copy their audio where ffmpeg's look at the
            // start finds it; MP4 names its tracks' parameters in its header,
            // which a TS or PS cannot carry ahead of the frames for ffmpeg.
            const bool copyRule = kind != Kind::kMp4;
            const bool sourceCopied = copyRule && CopyKeepsAudio(source);
            for (const std::string target : {"ts", "ps"}) {
                SCOPED_TRACE(std::string(c.name) + ": " + NameOf(kind) + " -> " + target);
                const std::string out = dir.file(std::string(c.name) + "." + target);
                const ProcessResult run = RunTool({source, out, target});
                ASSERT_EQ(run.exitCode, 0) << run.err;
                // Where both kinds came at once (the pictures of a megabyte),
                // the audio, whose time is the first, opens a program stream:
                // its first map lists the pictures too.
                EXPECT_EQ(FirstTableTypes(out, target), (std::vector<uint8_t>{kH264Type, kAacType}));

                const Seen seen = Read(out, false);
                EXPECT_EQ(seen.videoCodec, "h264");
                EXPECT_EQ(seen.audioCodec, "aac");
                EXPECT_EQ(seen.video.size(), src.video.size());
                ASSERT_EQ(seen.audio.size(), src.audio.size());
                ASSERT_FALSE(seen.video.empty());
                const double outStart = *std::min_element(seen.video.begin(), seen.video.end());
                const double srcStart = *std::min_element(src.video.begin(), src.video.end());
                for (size_t i = 0; i < seen.audio.size(); ++i)
                    ASSERT_NEAR(seen.audio[i] - outStart, src.audio[i] - srcStart, 0.0021) << "audio packet " << i;
                EXPECT_LE(seen.picturesBeforeAudio, src.picturesBeforeAudio);
                if (copyRule) {
                    EXPECT_EQ(CopyKeepsAudio(out), sourceCopied);
                }
                std::filesystem::remove(out);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(LateStreams, LateAudio, ::testing::ValuesIn(kLate),
                         [](const ::testing::TestParamInfo<LateCase>& info) { return std::string(info.param.name); });

// The transport stream sources are what the cases are about: their first
// audio lies megabytes in.
TEST(LateStreams, SourcesStartTheirAudioFarIn)
{
    for (const LateCase& c : kLate) {
        const nlohmann::json j = remuxel_test::ffprobeJson(
            {"-probesize", "200M", "-select_streams", "a", "-show_entries", "packet=pos", "-read_intervals", "%+#1",
             Source(c, "mpegts")});
        const auto packets = j.value("packets", nlohmann::json::array());
        ASSERT_FALSE(packets.empty()) << c.name;
        EXPECT_GE(std::stoll(packets.at(0).value("pos", "0")), c.firstAudioAtLeast) << c.name;
    }
}

// A program stream without a map announces nothing: its audio is declared
// where it starts, as ever, and every frame of it is kept at its time.
TEST(LateStreams, UnannouncedAudioIsDeclaredWhereItStarts)
{
    const std::string source = Source(kLate[0], "mpeg");
    ASSERT_FALSE(source.empty());
    const Seen src = Read(source, true);
    ASSERT_FALSE(src.audio.empty());
    TempDir dir("nomap");
    for (const std::string target : {"ts", "ps"}) {
        SCOPED_TRACE(target);
        const std::string out = dir.file("out." + target);
        const ProcessResult run = RunTool({source, out, target});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(FirstTableTypes(out, target), std::vector<uint8_t>{kH264Type});
        const Seen seen = Read(out, true);
        EXPECT_EQ(seen.audioCodec, "mp2");
        EXPECT_EQ(seen.video.size(), src.video.size());
        ASSERT_EQ(seen.audio.size(), src.audio.size());
        const double outStart = *std::min_element(seen.video.begin(), seen.video.end());
        const double srcStart = *std::min_element(src.video.begin(), src.video.end());
        for (size_t i = 0; i < seen.audio.size(); ++i)
            ASSERT_NEAR(seen.audio[i] - outStart, src.audio[i] - srcStart, 0.0021) << "audio packet " << i;
    }
}

// A camera that declares a microphone it never sends: the output declares
// the audio as the source did and carries every picture; ffmpeg decodes it
// without a complaint and copies its pictures, as it does the source's.
TEST(LateStreams, DeclaredAudioThatNeverComesStaysDeclared)
{
    Bytes ts = remuxel_test::readFile(Source(kLate[0], "mpegts"));
    ASSERT_FALSE(ts.empty());
    // ffmpeg's audio PID becomes the null PID: the PMT still lists the audio.
    ASSERT_GT(NullPidPackets(ts, 0x101), 0u);
    TempDir dir("silent");
    const std::string source = WriteScratch(dir, "silent.ts", ts);
    const Seen src = Read(source, true);
    ASSERT_TRUE(src.audio.empty());
    for (const std::string target : {"ts", "ps"}) {
        SCOPED_TRACE(target);
        const std::string out = dir.file("out." + target);
        const ProcessResult run = RunTool({source, out, target});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(FirstTableTypes(out, target), (std::vector<uint8_t>{kH264Type, kAacType}));
        const Seen seen = Read(out, false);
        EXPECT_EQ(seen.video.size(), src.video.size());
        EXPECT_TRUE(seen.audio.empty());
        // The transport stream lists the declared stream, as ffprobe lists the source's.
        EXPECT_EQ(seen.audioCodec, target == "ts" ? "aac" : "");
        EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(out), "");
        const ProcessResult copy = remuxel_test::runProcess(
            {"ffmpeg", "-hide_banner", "-nostdin", "-v", "error", "-i", out, "-c", "copy", "-f", "matroska", "-y",
             dir.file("copy.mkv")});
        EXPECT_EQ(copy.exitCode, 0) << copy.err;
        EXPECT_EQ(Read(dir.file("copy.mkv"), true).video.size(), src.video.size());
    }
}

// Sources that list two audio tracks, of which a one-track target keeps the
// one whose frames come: the first table declares that one, or no audio
// until it is known, never the other's codec. A transport stream whose first
// listed track (MPEG audio) sends nothing and whose second (AAC) starts at
// 3 s: the track kept is decided only once the AAC has come. An MP4 whose
// first audio track (MPEG audio) starts at 3 s and whose second (AAC) at 0:
// the AAC is kept, and its header tells so from the start.
TEST(LateStreams, FirstTableDeclaresTheAudioTrackKept)
{
    const std::vector<std::string> common = {
        "-cpuflags", "0", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=4", "-f", "lavfi", "-i",
        "sine=frequency=440:sample_rate=48000:duration=4", "-itsoffset", "3", "-f", "lavfi", "-i",
        "sine=frequency=660:sample_rate=48000:duration=1"};
    const std::vector<std::string> codecs =
        Cat({{"-c:v", "libx264", "-preset", "ultrafast", "-threads", "1", "-x264-params", "cpu-independent=1", "-g",
              "25", "-bf", "0", "-pix_fmt", "yuv420p", "-c:a:0", "mp2", "-c:a:1", "aac", "-b:a", "96k"},
             kBitExactOutput});
    auto recipe = [&](const std::vector<std::string>& maps, const char* format) {
        std::vector<std::string> args = common;
        args.insert(args.end(), maps.begin(), maps.end());
        args.insert(args.end(), codecs.begin(), codecs.end());
        args.insert(args.end(), {"-f", format});
        return args;
    };
    TempDir dir("kepttrack");
    // The MPEG audio PID becomes the null PID: the PMT still lists it first.
    Bytes ts = remuxel_test::readFile(
        cachedFixture("two-tracks-silent-first.ts", recipe({"-map", "0:v", "-map", "1:a", "-map", "2:a"}, "mpegts")));
    ASSERT_FALSE(ts.empty());
    ASSERT_GT(NullPidPackets(ts, 0x101), 0u);
    struct Case {
        const char* name;
        std::string source;
        std::vector<uint8_t> declared;  // by the first table of either target
    };
    const Case cases[] = {
        {"ts, the first listed track silent", WriteScratch(dir, "silent-first.ts", ts), {kH264Type}},
        {"mp4, the first track late",
         cachedFixture("two-tracks-late-first.mp4", recipe({"-map", "0:v", "-map", "2:a", "-map", "1:a"}, "mp4")),
         {kH264Type, kAacType}},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.source.empty()) << c.name;
        for (const std::string target : {"ts", "ps"}) {
            SCOPED_TRACE(std::string(c.name) + " -> " + target);
            const std::string out = dir.file("out." + target);
            const ProcessResult run = RunTool({c.source, out, target});
            // Written (the other track may be named as left out).
            EXPECT_NE(run.exitCode, 1) << run.err;
            EXPECT_EQ(FirstTableTypes(out, target), c.declared);
            const Seen seen = Read(out, true);
            EXPECT_EQ(seen.videoCodec, "h264");
            EXPECT_EQ(seen.audioCodec, "aac");
            EXPECT_EQ(seen.video.size(), 100u);
            EXPECT_GE(seen.audio.size(), 40u);
        }
    }
}

}  // namespace

namespace {

// The arguments that make ffmpeg's output the same bytes on every machine.
std::vector<std::string> Exact(std::vector<std::string> args)
{
    args.insert(args.begin(), {"-cpuflags", "0"});
    args.insert(args.end() - 2, kBitExactOutput.begin(), kBitExactOutput.end());
    return args;
}

bool ListsType(const std::vector<uint8_t>& types, uint8_t type)
{
    return std::find(types.begin(), types.end(), type) != types.end();
}

// Whether `ffmpeg -i path -c copy` keeps the pictures.
bool CopyKeepsVideo(const std::string& path)
{
    const ProcessResult r = remuxel_test::runProcess(
        {"ffmpeg", "-hide_banner", "-nostdin", "-v", "quiet", "-i", path, "-map", "0:v?", "-c", "copy", "-f",
         "framecrc", "-"});
    return r.out.find("\n0,") != std::string::npos;
}

struct FlvLateCase {
    const char* name;
    std::string (*source)();
    // Pictures the FLV may hold ahead of its first audio (the first key
    // picture opens the file).
    size_t picturesBeforeAudio;
};

// Pictures of a megabyte with the audio from the start, which ffmpeg's TS
// muxer puts 4 MB in.
std::string BigPicturesTs() { return Source(kLate[2], "mpegts"); }

// An MP4 whose audio starts 6 s after the pictures, which fill the 5 MB
// that ffmpeg looks into by default before it.
std::string LateAudioMp4()
{
    return cachedFixture(
        "late-audio-6s.mp4",
        Exact({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=7,noise=alls=30:allf=t", "-itsoffset",
               "6", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1", "-map", "0:v", "-map",
               "1:a", "-c:v", "libx264", "-preset", "ultrafast", "-threads", "1", "-x264-params",
               "cpu-independent=1", "-qp", "20", "-g", "25", "-bf", "0", "-pix_fmt", "yuv420p", "-c:a", "aac",
               "-b:a", "96k", "-f", "mp4"}));
}

// The same recording as ffmpeg writes it into FLV (audio laid out at its
// time, its AAC sequence header at the start).
std::string LateAudioFlv()
{
    const std::string mp4 = LateAudioMp4();
    return mp4.empty() ? mp4 : cachedFixture("late-audio-6s.flv", Exact({"-i", mp4, "-c", "copy", "-f", "flv"}));
}

const FlvLateCase kFlvLate[] = {
    {"bigpictures_ts", &BigPicturesTs, 1},
    {"late_audio_mp4", &LateAudioMp4, 1000},
    {"late_audio_flv", &LateAudioFlv, 1000},
};

class FlvLateAudio : public ::testing::TestWithParam<FlvLateCase> {};

// ffprobe with its default settings finds the FLV's audio with every frame
// the file holds, each at its source time, and ffmpeg copies it.
TEST_P(FlvLateAudio, IsFoundByReadersWithTheirDefaults)
{
    const FlvLateCase& c = GetParam();
    const std::string source = c.source();
    ASSERT_FALSE(source.empty());
    const Seen src = Read(source, true);
    ASSERT_FALSE(src.audio.empty());
    TempDir dir("flvlate");
    const std::string out = dir.file("out.flv");
    const ProcessResult run = RunTool({source, out, "flv"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Seen seen = Read(out, false);
    EXPECT_EQ(seen.videoCodec, "h264");
    EXPECT_EQ(seen.audioCodec, "aac");
    EXPECT_EQ(seen.video.size(), src.video.size());
    EXPECT_EQ(seen.audio.size(), Read(out, true).audio.size());
    // An encoder's priming frame, which FLV cannot place before 0, is left out.
    EXPECT_GE(seen.audio.size() + 1, src.audio.size());
    ASSERT_FALSE(seen.audio.empty());
    ASSERT_FALSE(seen.video.empty());
    const double outStart = *std::min_element(seen.video.begin(), seen.video.end());
    const double srcStart = *std::min_element(src.video.begin(), src.video.end());
    const size_t skipped = src.audio.size() - seen.audio.size();
    for (size_t i = 0; i < seen.audio.size(); ++i)
        ASSERT_NEAR(seen.audio[i] - outStart, src.audio[i + skipped] - srcStart, 0.0021) << "audio packet " << i;
    EXPECT_LE(seen.picturesBeforeAudio, c.picturesBeforeAudio);
    EXPECT_TRUE(CopyKeepsAudio(out));
}

INSTANTIATE_TEST_SUITE_P(LateStreams, FlvLateAudio, ::testing::ValuesIn(kFlvLate),
                         [](const ::testing::TestParamInfo<FlvLateCase>& info) { return std::string(info.param.name); });

// Sound from 0.5 s, pictures from 3.5 s, in a program stream without a map
// (ffmpeg's own), which announces nothing.
std::string LateVideoPs()
{
    return cachedFixture(
        "late-video-3s.mpg",
        Exact({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=6", "-itsoffset", "3", "-f",
               "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=3", "-map", "1:v", "-map", "0:a", "-c:v",
               "libx264", "-preset", "ultrafast", "-threads", "1", "-x264-params", "cpu-independent=1", "-g", "25",
               "-bf", "0", "-pix_fmt", "yuv420p", "-fps_mode:v", "passthrough", "-c:a", "mp2", "-b:a", "128k", "-f",
               "mpeg"}));
}

// The same in the recorders' own MVQ frames, which announce nothing either.
std::string LateVideoMvq(const TempDir&) { return ConvertedFixture(LateVideoPs(), "mvq"); }

// A recorder's capture that starts inside a group of pictures of 4 s, in its
// MVQ frames: the pictures before the first key picture, which lack their
// parameter sets, are named as damaged and left out, so the pictures start
// seconds after the sound.
std::string CaptureInsideGopMvq(const TempDir& dir)
{
    const std::string whole = cachedFixture(
        "gop4s.ts",
        Exact({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=8", "-f", "lavfi", "-i",
               "sine=frequency=440:sample_rate=48000:duration=8", "-c:v", "libx264", "-preset", "ultrafast",
               "-threads", "1", "-x264-params", "cpu-independent=1:keyint=100:min-keyint=100:scenecut=0", "-bf", "0",
               "-pix_fmt", "yuv420p", "-c:a", "mp2", "-b:a", "128k", "-f", "mpegts"}));
    const std::string cut =
        whole.empty() ? whole
                      : cachedFixture("gop4s-cut.mpg",
                                      Exact({"-ss", "1", "-i", whole, "-copyinkf", "-c", "copy", "-f", "mpeg"}));
    if (cut.empty())
        return cut;
    const std::string mvq = dir.file("capture.mvq");
    const ProcessResult run = RunTool({cut, mvq, "mvq"});
    EXPECT_EQ(run.exitCode, 2) << run.err;
    return run.exitCode == 2 ? mvq : std::string();
}

struct LateVideoCase {
    const char* name;
    std::string (*source)(const TempDir& dir);
};

const LateVideoCase kLateVideo[] = {
    {"ps_without_map", [](const TempDir&) { return LateVideoPs(); }},
    {"mvq", &LateVideoMvq},
    {"capture_inside_gop_mvq", &CaptureInsideGopMvq},
};

class UnannouncedLateVideo : public ::testing::TestWithParam<LateVideoCase> {};

// The TS output's first PMT lists the pictures beside the sound, ffprobe
// with its defaults finds them as H.264 with every picture the file holds
// (and no other stream), and ffmpeg copies them.
TEST_P(UnannouncedLateVideo, IsDeclaredFromTheFirstPmt)
{
    TempDir dir("latevideo");
    const std::string source = GetParam().source(dir);
    ASSERT_FALSE(source.empty());
    const std::string out = dir.file("out.ts");
    const ProcessResult run = RunTool({source, out, "ts"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<uint8_t> first = FirstPmtTypes(remuxel_test::readFile(out));
    EXPECT_TRUE(ListsType(first, kH264Type));
    EXPECT_EQ(first.size(), 2u);
    const Seen whole = Read(out, true);
    const Seen seen = Read(out, false);
    EXPECT_EQ(seen.videoCodec, "h264");
    EXPECT_EQ(seen.audioCodec, "mp2");
    ASSERT_FALSE(whole.video.empty());
    EXPECT_EQ(seen.video.size(), whole.video.size());
    EXPECT_EQ(seen.audio.size(), whole.audio.size());
    // The sound starts seconds ahead of the first picture, as in the source.
    ASSERT_FALSE(seen.audio.empty());
    EXPECT_GT(*std::min_element(seen.video.begin(), seen.video.end()) - seen.audio.front(), 2.0);
    const nlohmann::json streams = remuxel_test::ffprobeJson({"-show_entries", "stream=codec_type", out});
    EXPECT_EQ(streams.value("streams", nlohmann::json::array()).size(), 2u);
    EXPECT_TRUE(CopyKeepsVideo(out));
}

INSTANTIATE_TEST_SUITE_P(LateStreams, UnannouncedLateVideo, ::testing::ValuesIn(kLateVideo),
                         [](const ::testing::TestParamInfo<LateVideoCase>& info) { return std::string(info.param.name); });

// Sound that starts before the first picture, which the source places by
// its times: an MP4 whose pictures an edit list starts 0.52 s in, and a
// transport stream whose pictures start 5.5 s after the sound (GStreamer's
// FLV demuxer gives up on a stream that has not started 6 s into the other).
//
// A transport stream of H.264 with B pictures and AAC that starts with the
// first picture shown (its first frame, the encoder's priming, a frame
// before), as ffmpeg writes one; the parts of the MP4.
std::string InSyncTs()
{
    return cachedFixture(
        "sound-first-parts.ts",
        Exact({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=3.5", "-f", "lavfi", "-i",
               "sine=frequency=440:sample_rate=48000:duration=4", "-c:v", "libx264", "-preset", "ultrafast",
               "-threads", "1", "-x264-params", "cpu-independent=1", "-g", "25", "-bf", "2", "-pix_fmt", "yuv420p",
               "-c:a", "aac", "-b:a", "96k", "-f", "mpegts"}));
}

std::string SoundFirstMp4()
{
    const std::string ts = InSyncTs();
    return ts.empty() ? ts
                      : cachedFixture("sound-first-edit.mp4", Exact({"-i", ts, "-itsoffset", "0.5", "-i", ts, "-map",
                                                                     "1:v", "-map", "0:a", "-c", "copy", "-f", "mp4"}));
}

std::string SoundFirstTs()
{
    return cachedFixture(
        "sound-first-5s.ts",
        Exact({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=7.5", "-itsoffset", "5.5", "-f",
               "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2", "-map", "1:v", "-map", "0:a", "-c:v",
               "libx264", "-preset", "ultrafast", "-threads", "1", "-x264-params", "cpu-independent=1", "-g", "25",
               "-bf", "0", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "96k", "-f", "mpegts"}));
}

struct SoundFirstCase {
    const char* name;
    std::string (*source)();
};

const SoundFirstCase kSoundFirst[] = {
    {"mp4_edit_list", &SoundFirstMp4},
    {"ts", &SoundFirstTs},
};

// The times of an FLV's tags after the metadata and the sequence headers,
// in file order.
std::vector<uint32_t> FlvFrameTagTimes(const Bytes& flv)
{
    std::vector<uint32_t> times;
    for (const FlvTagPlace& tag : FlvTagPlaces(flv)) {
        // AVCPacketType and AACPacketType 0: a sequence header; 2: the end of the sequence.
        const uint8_t packetType = tag.at + 12 < flv.size() ? flv[tag.at + 12] : 0;
        if ((tag.type == 8 || tag.type == 9) && packetType != 0 && !(tag.type == 9 && packetType == 2))
            times.push_back(tag.ms);
    }
    return times;
}

class SoundBeforePictures : public ::testing::TestWithParam<SoundFirstCase> {};

// Into every target, ffprobe with its defaults finds every picture and
// every sound frame at its source time (against the first picture; an
// encoder's priming frame may be left out), and ffmpeg decodes the output
// cleanly. The FLV's tags after its headers go in the order of their times,
// so that GStreamer, which takes the first tag's time for the start, plays
// the sound before the first picture too.
TEST_P(SoundBeforePictures, KeepsItsPlaceInEveryTarget)
{
    const std::string source = GetParam().source();
    ASSERT_FALSE(source.empty());
    const Seen src = Read(source, true);
    ASSERT_FALSE(src.video.empty());
    ASSERT_FALSE(src.audio.empty());
    ASSERT_GT(src.video.front() - src.audio.front(), 0.4) << "the sound starts first";
    TempDir dir("soundfirst");
    for (const std::string target : {"ts", "ps", "mp4", "flv", "avi", "asf", "mvq"}) {
        SCOPED_TRACE(target);
        const std::string out = dir.file("out." + target);
        const ProcessResult run = RunTool({source, out, target});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::string readable = FfmpegReadable(out, target, dir.file("back.ts"));
        ASSERT_FALSE(readable.empty());
        const Seen seen = Read(readable, false);
        ASSERT_EQ(seen.video.size(), src.video.size());
        // AVI and ASF place their pictures at their decoding times.
        const std::vector<double>& want = target == "avi" || target == "asf" ? src.videoDts : src.video;
        for (size_t i = 0; i < seen.video.size(); ++i)
            ASSERT_NEAR(seen.video[i] - seen.video[0], want[i] - want[0], 0.0011) << "picture " << i;
        ASSERT_LE(seen.audio.size(), src.audio.size());
        const size_t skipped = src.audio.size() - seen.audio.size();
        EXPECT_LE(skipped, 1u);
        // AVI starts its sound at a frame slot: within half of one.
        const double near = target == "avi" ? 0.021 : 0.0021;
        for (size_t i = 0; i < seen.audio.size(); ++i)
            ASSERT_NEAR(seen.audio[i] - seen.video[0], src.audio[i + skipped] - want[0], near) << "audio packet " << i;
        EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(readable), "");
        if (target == "avi" && remuxel_test::haveProgram("gst-launch-1.0")) {
            // Readers that take no stream's start from the header see the
            // first picture after the sound too.
            EXPECT_NEAR(GstFirstAviPictureSeconds(out), want[0] - src.audio[skipped], near);
        }
        if (target != "flv")
            continue;
        const std::vector<uint32_t> times = FlvFrameTagTimes(remuxel_test::readFile(out));
        ASSERT_EQ(times.size(), seen.video.size() + seen.audio.size());
        EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
        if (remuxel_test::haveProgram("gst-launch-1.0")) {
            const GstDecoded gst = GstreamerDecoded(out, dir);
            EXPECT_EQ(gst.pictures, seen.video.size());
            // The sound from its first frame to its last, give or take a frame.
            EXPECT_NEAR(gst.audioSeconds, seen.audio.size() * 1024 / 48000.0, 0.03);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(LateStreams, SoundBeforePictures, ::testing::ValuesIn(kSoundFirst),
                         [](const ::testing::TestParamInfo<SoundFirstCase>& info) { return std::string(info.param.name); });

// Sound that starts after the pictures: AAC 2.5 s after H.264 with B
// pictures in a transport stream, A-law 1.5 s after the pictures in FLV, and
// the MP4 whose AAC starts 6 s in (an edit list leaves its priming out).
std::string SoundLateTs()
{
    return cachedFixture(
        "sound-late-2.5s.ts",
        Exact({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=4", "-itsoffset", "2.5", "-f", "lavfi",
               "-i", "sine=frequency=440:sample_rate=48000:duration=1.5", "-map", "0:v", "-map", "1:a", "-c:v",
               "libx264", "-preset", "ultrafast", "-threads", "1", "-x264-params", "cpu-independent=1", "-g", "25",
               "-bf", "2", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "96k", "-f", "mpegts"}));
}

std::string SoundLateFlvAlaw()
{
    return cachedFixture(
        "sound-late-1.5s-alaw.flv",
        Exact({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=3", "-itsoffset", "1.5", "-f", "lavfi",
               "-i", "sine=frequency=440:sample_rate=8000:duration=1.5:samples_per_frame=160", "-map", "0:v",
               "-map", "1:a", "-c:v", "libx264", "-preset", "ultrafast", "-threads", "1", "-x264-params",
               "cpu-independent=1", "-g", "25", "-bf", "0", "-pix_fmt", "yuv420p", "-c:a", "pcm_alaw", "-f",
               "flv"}));
}

struct SoundLateCase {
    const char* name;
    std::string (*source)();
    int rate;  // of the sound
};

const SoundLateCase kSoundLate[] = {
    {"aac_ts_bframes", &SoundLateTs, 48000},
    {"alaw_flv", &SoundLateFlvAlaw, 8000},
    {"aac_mp4_6s", &LateAudioMp4, 48000},
};

// GStreamer's AAC decoders, each judged on its own where it is installed
// (the one judged ranks above every other): faad (of the "bad" plugins, which
// scripts/install-deps.sh installs) gives nothing for the first frame it is
// given and plays the frames after it from that frame's time, one frame
// early; libav's avdec_aac (gstreamer1.0-libav), which outranks faad where
// both are installed, plays every frame at its place.
struct GstAacDecoder {
    const char* element;
    int framesEarly;
};

std::vector<GstAacDecoder> GstAacDecoders()
{
    std::vector<GstAacDecoder> installed;
    for (const GstAacDecoder& d : {GstAacDecoder{"faad", 1}, GstAacDecoder{"avdec_aac", 0}})
        if (remuxel_test::runProcess({"gst-inspect-1.0", "--exists", d.element}).exitCode == 0)
            installed.push_back(d);
    EXPECT_FALSE(installed.empty()) << "no AAC decoder for GStreamer";
    return installed;
}

// The same for the sound GStreamer's AVI demuxer and decoders give of a
// file, from the file's start, decoded by `decoder` where one is named;
// NaN where it gives none.
double GstAviToneOnsetSeconds(const std::string& path, const TempDir& dir, const char* decoder = nullptr)
{
    const std::string raw = dir.file("gst-sound.raw");
    std::vector<std::string> argv = {"timeout", "120", "gst-launch-1.0", "-v", "filesrc", "location=" + path, "!",
                                     "avidemux", "name=d", "d.audio_0", "!", "queue", "!", "decodebin", "!",
                                     "audioconvert", "!", "audioresample", "!",
                                     "audio/x-raw,format=S16LE,channels=1,rate=8000", "!", "filesink",
                                     "location=" + raw};
    if (decoder)
        argv.insert(argv.begin(), {"env", std::string("GST_PLUGIN_FEATURE_RANK=") + decoder + ":1024"});
    const ProcessResult r = remuxel_test::runProcess(argv);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    if (decoder) {
        // "/GstPipeline:pipeline0/GstDecodeBin:decodebin0/GstFaad:faad0.GstPad:src: caps = ..."
        EXPECT_NE(r.out.find(std::string(":") + decoder + "0."), std::string::npos) << decoder << " decoded";
    }
    const std::vector<uint8_t> pcm = remuxel_test::readFile(raw);
    const int64_t onset = FirstSampleAbove(std::string(pcm.begin(), pcm.end()), 2000);
    return onset < 0 ? NAN : double(onset) / 8000;
}

class SoundAfterPictures : public ::testing::TestWithParam<SoundLateCase> {};

// Into every target, ffprobe with its defaults finds every picture and every
// sound frame at its source time against the first picture (an encoder's
// priming frame may be left out). AVI, whose readers start every stream at
// the file's start, holds silence from the first picture shown to the sound,
// in whole frames of the sound: ffmpeg's and GStreamer's decoding start the
// tone where the source has it. GStreamer shows the first picture at the
// file's start; ffmpeg, which takes the sound's start from the header,
// shows it as far after its decoding as the source does.
TEST_P(SoundAfterPictures, KeepsItsPlaceInEveryTarget)
{
    const SoundLateCase& c = GetParam();
    const std::string source = c.source();
    ASSERT_FALSE(source.empty());
    const Seen src = Read(source, true);
    ASSERT_FALSE(src.video.empty());
    ASSERT_FALSE(src.audio.empty());
    const double srcFirst = *std::min_element(src.video.begin(), src.video.end());
    ASSERT_GT(src.audio.front() - srcFirst, 1.0) << "the sound starts later";
    TempDir dir("soundlate");
    double srcHeard = NAN;  // the tone's onset in the source, against its first picture
    for (const std::string target : {"ts", "ps", "mp4", "flv", "avi", "asf", "mvq"}) {
        SCOPED_TRACE(target);
        const std::string out = dir.file("out." + target);
        const ProcessResult run = RunTool({source, out, target});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::string readable = FfmpegReadable(out, target, dir.file("back.ts"));
        ASSERT_FALSE(readable.empty());
        // MVQ announces no stream ahead of its frames: the TS made of it
        // declares the sound where it starts, megabytes in.
        const Seen seen = Read(readable, target == "mvq");
        ASSERT_EQ(seen.video.size(), src.video.size());
        // AVI and ASF place their pictures at their decoding times.
        const bool byDecoding = target == "avi" || target == "asf";
        const std::vector<double>& want = byDecoding ? src.videoDts : src.video;
        const std::vector<double>& got = byDecoding ? seen.videoDts : seen.video;
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_NEAR(got[i] - got[0], want[i] - want[0], 0.0011) << "picture " << i;
        // The sound's distance from the first picture (decoded, for AVI).
        const double late = src.audio.front() - want[0];
        const double step = c.rate == 8000 ? 0.02 : 1024.0 / c.rate;
        // AVI: frames of silence from the first picture shown, the nearest
        // count (A-law: one chunk).
        const size_t leadIn = target != "avi"   ? 0
                              : c.rate == 8000 ? 1
                                               : size_t(std::llround((src.audio.front() - srcFirst) / step));
        ASSERT_GT(seen.audio.size(), leadIn);
        // AVI starts its sound at a frame slot: within half of one.
        const double near = target == "avi" ? step / 2 + 0.001 : 0.0021;
        if (seen.audioCodec == src.audioCodec) {
            ASSERT_LE(seen.audio.size() - leadIn, src.audio.size());
            const size_t skipped = src.audio.size() - (seen.audio.size() - leadIn);
            EXPECT_LE(skipped, 1u);
            for (size_t i = leadIn; i < seen.audio.size(); ++i)
                ASSERT_NEAR(seen.audio[i] - got[0], src.audio[i - leadIn + skipped] - want[0], near)
                    << "audio packet " << i;
        } else {
            // Re-encoded: it starts within a frame of the source's start.
            EXPECT_NEAR(seen.audio[leadIn] - got[0], late, 0.0021 + 1152.0 / c.rate) << "re-encoded sound";
            // Layer II is heard at the source's time (within 3 ms: the tone's
            // first quarter period and the coding noise): its first frame
            // starts the filter banks' delay ahead of the sound.
            if (target == "ts" || target == "ps" || target == "mvq") {
                if (std::isnan(srcHeard))
                    srcHeard = ToneOnsetSeconds(source) - want[0];
                EXPECT_NEAR(ToneOnsetSeconds(readable) - got[0], srcHeard, 0.003) << "re-encoded sound heard";
            }
        }
        EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(readable), "");
        // Each PES in by its decoding time, the re-encoded A-law's too.
        if (target == "ts") {
            EXPECT_EQ(remuxel_test::tsClockFaults(remuxel_test::readFile(out)), "");
        } else if (target == "ps") {
            EXPECT_EQ(remuxel_test::psClockFaults(remuxel_test::readFile(out)), "");
        }
        if (target != "avi")
            continue;
        // The tone starts as far after the first picture in the decoded sound
        // as in the source's.
        const double srcOnset = ToneOnsetSeconds(source) - want[0];
        ASSERT_FALSE(std::isnan(srcOnset));
        EXPECT_NEAR(ToneOnsetSeconds(out) - got[0], srcOnset, step / 2 + 0.002) << "ffmpeg";
        if (!remuxel_test::haveProgram("gst-launch-1.0"))
            continue;
        EXPECT_NEAR(GstFirstAviPictureSeconds(out), 0, 0.001);
        const double shownOnset = ToneOnsetSeconds(source) - srcFirst;
        if (c.rate == 8000) {
            EXPECT_NEAR(GstAviToneOnsetSeconds(out, dir), shownOnset, step / 2 + 0.002) << "GStreamer";
            continue;
        }
        for (const GstAacDecoder& d : GstAacDecoders())
            EXPECT_NEAR(GstAviToneOnsetSeconds(out, dir, d.element), shownOnset - d.framesEarly * step,
                        step / 2 + 0.002)
                << "GStreamer with " << d.element;
    }
}

INSTANTIATE_TEST_SUITE_P(LateStreams, SoundAfterPictures, ::testing::ValuesIn(kSoundLate),
                         [](const ::testing::TestParamInfo<SoundLateCase>& info) { return std::string(info.param.name); });

// Sound that starts with the first picture shown, whose decoding B pictures
// put ahead of it: the transport stream above, and an MP4 of three B
// pictures with AAC at 44.1 kHz (an edit list leaves its priming out).
std::string InSyncMp4()
{
    return cachedFixture(
        "sound-with-pictures-bf3.mp4",
        Exact({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=3", "-f", "lavfi", "-i",
               "sine=frequency=440:sample_rate=44100:duration=3", "-c:v", "libx264", "-preset", "ultrafast",
               "-threads", "1", "-x264-params", "cpu-independent=1", "-g", "25", "-bf", "3", "-pix_fmt", "yuv420p",
               "-c:a", "aac", "-b:a", "96k", "-f", "mp4"}));
}

struct InSyncCase {
    const char* name;
    std::string (*source)();
    int rate;  // of the sound
};

const InSyncCase kInSync[] = {
    {"aac_ts_bframes", &InSyncTs, 48000},
    {"aac_mp4_3bframes", &InSyncMp4, 44100},
};

// How far apart picture and sound may start for a viewer to take them as in
// step.
constexpr double kHeardInStep = 0.045;

class SoundWithPictures : public ::testing::TestWithParam<InSyncCase> {};

// Into AVI no silence goes ahead of the sound: players show the first
// picture at the file's start (GStreamer) or as far after its decoding as
// the source does (ffmpeg, which takes the sound's start from the header),
// and so hear the tone as far after the first picture as in the source,
// within what a viewer takes for in step. ffprobe finds every picture at its
// decoding time and every sound frame at its source time against it.
TEST_P(SoundWithPictures, StartsWithTheFirstPictureShownInAvi)
{
    const InSyncCase& c = GetParam();
    const std::string source = c.source();
    ASSERT_FALSE(source.empty());
    const Seen src = Read(source, true);
    ASSERT_FALSE(src.video.empty());
    ASSERT_FALSE(src.audio.empty());
    const double step = 1024.0 / c.rate;
    const double srcShown = *std::min_element(src.video.begin(), src.video.end());
    const double srcDecoded = *std::min_element(src.videoDts.begin(), src.videoDts.end());
    ASSERT_GE(srcShown - srcDecoded, 0.079) << "B pictures hold the first picture back";
    ASSERT_NEAR(src.audio.front(), srcShown, step + 0.001) << "the sound starts with the first picture shown";
    const double srcOffset = ToneOnsetSeconds(source) - srcShown;
    ASSERT_NEAR(srcOffset, 0, 0.002);

    TempDir dir("insync");
    const std::string out = dir.file("out.avi");
    const ProcessResult run = RunTool({source, out, "avi"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(AviLeadingSilence(remuxel_test::readFile(out)), 0u);

    const Seen seen = Read(out, false);
    ASSERT_EQ(seen.videoDts.size(), src.videoDts.size());
    for (size_t i = 0; i < seen.videoDts.size(); ++i)
        ASSERT_NEAR(seen.videoDts[i] - seen.videoDts[0], src.videoDts[i] - src.videoDts[0], 0.0011) << "picture " << i;
    ASSERT_FALSE(seen.audio.empty());
    ASSERT_LE(seen.audio.size(), src.audio.size());
    const size_t skipped = src.audio.size() - seen.audio.size();
    EXPECT_LE(skipped, 1u) << "an encoder's priming frame may be left out";
    // The header's start, in whole frames: within half of one.
    for (size_t i = 0; i < seen.audio.size(); ++i)
        ASSERT_NEAR(seen.audio[i] - seen.videoDts[0], src.audio[i + skipped] - src.videoDts[0], step / 2 + 0.001)
            << "audio packet " << i;

    const double ffmpegShown = FirstShownPicture(out);
    ASSERT_FALSE(std::isnan(ffmpegShown));
    EXPECT_NEAR(ToneOnsetSeconds(out) - ffmpegShown, srcOffset, kHeardInStep) << "ffmpeg";
    if (!remuxel_test::haveProgram("gst-launch-1.0"))
        return;
    EXPECT_NEAR(GstFirstAviPictureSeconds(out), 0, 0.001);
    for (const GstAacDecoder& d : GstAacDecoders())
        EXPECT_NEAR(GstAviToneOnsetSeconds(out, dir, d.element), srcOffset, kHeardInStep)
            << "GStreamer with " << d.element;
}

INSTANTIATE_TEST_SUITE_P(LateStreams, SoundWithPictures, ::testing::ValuesIn(kInSync),
                         [](const ::testing::TestParamInfo<InSyncCase>& info) { return std::string(info.param.name); });

}  // namespace
