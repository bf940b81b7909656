// The MP4, FLV, AVI and ASF target converters, fed with the frames our parser
// finds in ffmpeg-made sources: which audio each target carries (checked by
// ffprobe on the written file; TS and PS re-encode G.711 and PCM to Layer II),
// the MP4 split on a format change with its file names, unsupported video in
// MP4, and end to end through remux-file with every video frame arriving
// unchanged, including a program stream with G.711 made by our own writer,
// MVQ recordings with G.722.1 and a run paused and resumed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "AudioCodec.h"
#include "ConvFrameMapping.h"
#include "IStreamConv.h"
#include "LindqualAPI.h"
#include "SVClock.h"
#include "SorvaneAPI.h"
#include "TestSupport.h"
#include "VeltraneTestSupport.h"
#include "asf/CASFStreamConv.h"
#include "avi/CAVIStreamConv.h"
#include "flv/CFLVStreamConv.h"
#include "PS/CPSStreamConv.h"
#include "TS/CTSStreamConv.h"
#include "mp4/CMP4StreamConv.h"
#include "MVQ/CMVQStreamConv.h"

using Tavemo::Lindqual::LQFrameInfo;
using namespace Tavemo::Veltrane;
using remuxel_test::TempDir;
using veltrane_test::RunTool;

namespace {

// A parsed frame with its own copy of the payload.
struct Frame {
    LQFrameInfo info;
    std::vector<uint8_t> body;
    LQFrameInfo Info()
    {
        LQFrameInfo f = info;
        f.body = body.data();
        f.bodyLength = static_cast<int32_t>(body.size());
        return f;
    }
};

std::vector<Frame> ParseFile(const std::string& path)
{
    std::vector<Frame> frames;
    const std::vector<uint8_t> data = remuxel_test::readFile(path);
    LQHandle parser = LQ_OpenStream(2 * 1024 * 1024);
    EXPECT_NE(parser, LQHandle(0));
    if (!parser)
        return frames;
    auto drain = [&] {
        for (;;) {
            LQFrameInfo f;
            std::memset(&f, 0, sizeof f);
            if (LQ_GetFrame(parser, &f) != 0)
                break;
            // Marks of data lost (the join of two streams breaks the packet
            // counters) stay with the conversion manager, not the converters.
            if ((f.frameType != 1 && f.frameType != 2) || f.validity == Tavemo::Lindqual::FRAME_LOST_MARK)
                continue;
            Frame copy;
            copy.info = f;
            if (f.body && f.bodyLength > 0)
                copy.body.assign(f.body, f.body + f.bodyLength);
            frames.push_back(std::move(copy));
        }
    };
    for (size_t pos = 0; pos < data.size(); pos += 102400) {
        const size_t n = std::min<size_t>(102400, data.size() - pos);
        LQ_InputData(parser, data.data() + pos, static_cast<int>(n));
        drain();
    }
    LQ_FlushStream(parser);
    drain();
    LQ_Close(parser);
    return frames;
}

size_t CountVideo(const std::vector<Frame>& frames)
{
    size_t n = 0;
    for (const Frame& f : frames)
        n += f.info.frameType == 1;
    return n;
}

// One second at 25 frames per second, made once per build tree and shared by the cases.
std::string MakeTs(const std::string& size, const std::string& vcodec, bool audio)
{
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=25"};
    if (audio) {
        args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=16000"});
    }
    args.insert(args.end(), {"-t", "1", "-c:v", vcodec, "-g", "25", "-bf", "0", "-pix_fmt", "yuv420p"});
    if (vcodec == "libx265")
        args.insert(args.end(), {"-x265-params", "log-level=none"});
    if (audio)
        args.insert(args.end(), {"-c:a", "aac", "-ac", "1"});
    args.insert(args.end(), {"-f", "mpegts"});
    const std::string out =
        remuxel_test::cachedFixture("target_" + size + "_" + vcodec + (audio ? "_aac" : "") + ".ts", args);
    EXPECT_FALSE(out.empty());
    return out;
}

// ffprobe's view of a written file, all from one run: what it says reading the whole file (every
// frame decoded, to count them), codecs, counts, sizes, rates and start times.
struct Probe {
    std::string errors;
    std::string videoCodec;
    int videoFrames = 0;
    int width = 0;
    int height = 0;
    std::string audioCodec;
    int audioRate = 0;
    std::map<std::string, std::string> start;  // start_time by codec type
};

Probe ProbeFile(const std::string& path)
{
    Probe p;
    const remuxel_test::FfprobeAnswer answer = remuxel_test::ffprobeAnswer(
        {"-count_frames", "-show_format", "-show_entries",
         "stream=codec_type,codec_name,nb_read_frames,width,height,sample_rate,start_time", path});
    p.errors = answer.exitCode == 0 || !answer.errors.empty()
                   ? answer.errors
                   : "ffprobe exited with " + std::to_string(answer.exitCode);
    for (const auto& s : answer.json.value("streams", nlohmann::json::array())) {
        const std::string type = s.value("codec_type", "");
        if (!p.start.count(type))
            p.start[type] = s.value("start_time", "");
        if (type == "video") {
            p.videoCodec = s.value("codec_name", "");
            p.videoFrames = std::stoi(s.value("nb_read_frames", "0"));
            p.width = s.value("width", 0);
            p.height = s.value("height", 0);
        } else if (type == "audio") {
            p.audioCodec = s.value("codec_name", "");
            p.audioRate = std::stoi(s.value("sample_rate", "0"));
        }
    }
    return p;
}

// What ffprobe says reading the file's header and streams: nothing when they are sound.
std::string FfprobeErrors(const std::string& path)
{
    return remuxel_test::ffprobeAnswer({"-show_format", "-show_streams", path}).errors;
}

// The file's sound decoded to 16-bit mono PCM by the same ffmpeg run that decodes the file for a
// later ffmpegDecodeErrors.
remuxel_test::ProcessResult DecodedPcm(const std::string& path, const std::vector<std::string>& inputOptions = {})
{
    return remuxel_test::ffmpegDecodedOutput(path, {"-map", "0:a", "-f", "s16le", "-ac", "1", "-c:a", "pcm_s16le"},
                                             inputOptions);
}

std::unique_ptr<IStreamConv> MakeConverter(int target)
{
    switch (target) {
    case ConvTargetFLVFile:
        return std::make_unique<CFLVStreamConv>(target);
    case ConvTargetAVI:
        return std::make_unique<CAVIStreamConv>(target);
    case ConvTargetASFFile:
        return std::make_unique<CASFStreamConv>(target);
    case ConvTargetTS:
        return std::make_unique<CTSStreamConv>(target);
    case ConvTargetPS:
        return std::make_unique<CPSStreamConv>(target);
    default:
        return std::make_unique<CMP4StreamConv>(target);
    }
}

// The stream targets write a file of their own in output mode 1.
int FileOutputMode(int target) { return target == ConvTargetTS || target == ConvTargetPS ? 1 : 0; }

// 20 ms of one channel of audio of the code (14 A-law, 22 mu-law, 7 8-bit
// PCM ...) at the rate, its bytes in `payload`.
LQFrameInfo TwentyMsOfAudio(int32_t code, int rate, int32_t timestamp, std::vector<uint8_t>& payload)
{
    payload.resize(static_cast<size_t>(rate / 50));
    for (size_t b = 0; b < payload.size(); ++b)
        payload[b] = code == 7 ? static_cast<uint8_t>(128 + (b % 16)) : static_cast<uint8_t>(0xD5 ^ (b & 7));
    LQFrameInfo a;
    std::memset(&a, 0, sizeof a);
    a.frameType = 2;
    a.encodeType = code;
    a.samplespersec = rate;
    a.channels = 1;
    a.bitspersample = code == 7 ? 8 : 16;
    a.timestamp = timestamp;
    a.body = payload.data();
    a.bodyLength = static_cast<int32_t>(payload.size());
    return a;
}

int DateOf(LQFrameInfo& f)
{
    f.year = 2024;
    f.month = 5;
    f.day = 6;
    f.hour = 7;
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Audio each target carries, by code and rate.

struct AudioCase {
    const char* name;
    int target;
    const char* extension;
    int32_t code;  // 14 A-law, 22 mu-law, 7 8-bit PCM, 28 G.726
    int rate;
    const char* outCodec;  // "" when the target sends no audio
    int outRate;
    int answer;  // of the audio calls
};

class TargetAudio : public ::testing::TestWithParam<AudioCase> {};

TEST_P(TargetAudio, CarriesOrReencodesAsSpecified)
{
    const AudioCase& c = GetParam();
    TempDir dir;
    static std::vector<Frame> video;
    if (video.empty())
        video = ParseFile(MakeTs("320x240", "libx264", false));
    ASSERT_EQ(CountVideo(video), 25u);

    const std::string out = dir.file(std::string("out.") + c.extension);
    std::unique_ptr<IStreamConv> conv = MakeConverter(c.target);
    ASSERT_EQ(conv->SetOutput(out.c_str(), FileOutputMode(c.target)), 0);
    // One second of audio in 20 ms frames beside one second of video.
    int audioAnswer = -100;
    size_t audioSent = 0;
    for (size_t i = 0; i < video.size(); ++i) {
        LQFrameInfo v = video[i].Info();
        DateOf(v);
        ASSERT_EQ(conv->StreamConv(nullptr, nullptr, &v), 0);
        for (int k = 0; k < 2; ++k, ++audioSent) {
            std::vector<uint8_t> payload;
            LQFrameInfo a = TwentyMsOfAudio(c.code, c.rate, v.timestamp + k * 20, payload);
            const int r = conv->StreamConv(nullptr, nullptr, &a);
            if (audioAnswer == -100)
                audioAnswer = r;
            EXPECT_EQ(r, audioAnswer) << "audio frame " << audioSent;
        }
    }
    EXPECT_EQ(audioAnswer, c.answer);
    EXPECT_EQ(conv->Finish(), 0);
    conv.reset();

    const Probe p = ProbeFile(out);
    EXPECT_EQ(p.errors, "");
    EXPECT_EQ(p.videoFrames, 25);
    EXPECT_EQ(p.audioCodec, c.outCodec);
    if (c.code == 7 && std::string(c.outCodec) == "pcm_s16le") {
        // 8-bit samples 128 + n arrive centred: n << 8.
        const auto r = DecodedPcm(out);
        ASSERT_GE(r.out.size(), 8u);
        for (int s = 0; s < 4; ++s) {
            const int16_t v = static_cast<int16_t>(static_cast<uint8_t>(r.out[2 * s]) |
                                                   (static_cast<uint8_t>(r.out[2 * s + 1]) << 8));
            EXPECT_EQ(v, s << 8);
        }
    }
    if (*c.outCodec) {
        EXPECT_EQ(p.audioRate, c.outRate);
        EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(out), "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, TargetAudio,
    ::testing::Values(
        AudioCase{"FlvAlaw8000Kept", ConvTargetFLVFile, "flv", 14, 8000, "pcm_alaw", 8000, 0},
        AudioCase{"FlvMulaw8000Kept", ConvTargetFLVFile, "flv", 22, 8000, "pcm_mulaw", 8000, 0},
        AudioCase{"FlvMulaw16000To8000", ConvTargetFLVFile, "flv", 22, 16000, "pcm_mulaw", 8000, 0},
        AudioCase{"AviAlaw16000Unchanged", ConvTargetAVI, "avi", 14, 16000, "pcm_alaw", 16000, 0},
        AudioCase{"AviMulaw8000Unchanged", ConvTargetAVI, "avi", 22, 8000, "pcm_mulaw", 8000, 0},
        // Audio the AVI writer does not carry is answered as refused, not lost silently.
        AudioCase{"AviG726Refused", ConvTargetAVI, "avi", 28, 8000, "", 0, 5},
        AudioCase{"AsfMulaw8000Kept", ConvTargetASFFile, "asf", 22, 8000, "pcm_mulaw", 8000, 0},
        AudioCase{"AsfAlaw16000To8000", ConvTargetASFFile, "asf", 14, 16000, "pcm_alaw", 8000, 0},
        AudioCase{"AsfPcm8Widened", ConvTargetASFFile, "asf", 7, 8000, "pcm_s16le", 8000, 0},
        AudioCase{"Mp4Alaw8000Kept", ConvTargetMP464, "mp4", 14, 8000, "pcm_alaw", 8000, 0},
        AudioCase{"Mp4Alaw16000To8000", ConvTargetMP464, "mp4", 14, 16000, "pcm_alaw", 8000, 0},
        // TS and PS carry MPEG audio: G.711 and PCM become Layer II, at
        // 16000 Hz where the source's rate is no Layer II rate.
        AudioCase{"TsAlaw8000ToLayerTwo", ConvTargetTS, "ts", 14, 8000, "mp2", 16000, 0},
        AudioCase{"TsPcm8ToLayerTwo", ConvTargetTS, "ts", 7, 8000, "mp2", 16000, 0},
        AudioCase{"PsMulaw16000ToLayerTwo", ConvTargetPS, "ps", 22, 16000, "mp2", 16000, 0},
        AudioCase{"PsPcm8ToLayerTwo", ConvTargetPS, "ps", 7, 8000, "mp2", 16000, 0},
        // mu-law goes to AAC in MP4, and 8-bit PCM to AAC in FLV and ASF.
        AudioCase{"Mp4MulawToAac", ConvTargetMP464, "mp4", 22, 8000, "aac", 8000, 0},
        AudioCase{"FlvPcmToAac", ConvTargetFLVFile, "flv", 7, 8000, "aac", 8000, 0},
        AudioCase{"Mp4Pcm8ToAac", ConvTargetMP464, "mp4", 7, 16000, "aac", 16000, 0}),
    [](const ::testing::TestParamInfo<AudioCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The audio a TS or PS target declares ahead of the frames, from what the
// source announced: the stream type the frames then get.

namespace {

// The audio stream type of each program table of a TS or PS output, in file
// order (0 where a table lists no audio).
std::vector<int> TableAudioTypes(const std::string& path, bool ts)
{
    const std::vector<uint8_t> b = remuxel_test::readFile(path);
    std::vector<int> types;
    if (ts) {
        for (size_t at = 0; at + 188 <= b.size(); at += 188) {
            const uint8_t* p = b.data() + at;
            if (((p[1] & 0x1F) << 8 | p[2]) != 0x10 || !(p[1] & 0x40))
                continue;
            const uint8_t* sec = p + 5 + p[4];
            const int end = 3 + ((sec[1] & 0x0F) << 8 | sec[2]) - 4;
            int type = 0;
            for (int e = 12 + ((sec[10] & 0x0F) << 8 | sec[11]); e + 5 <= end; e += 5 + ((sec[e + 3] & 0x0F) << 8 | sec[e + 4]))
                if (((sec[e + 1] & 0x1F) << 8 | sec[e + 2]) == 0x13)
                    type = sec[e];
            types.push_back(type);
        }
        return types;
    }
    for (size_t at = 0; at + 16 <= b.size(); ++at) {
        if (b[at] != 0 || b[at + 1] != 0 || b[at + 2] != 1 || b[at + 3] != 0xBC)
            continue;
        const size_t end = std::min(b.size(), at + 6 + (b[at + 4] << 8 | b[at + 5])) - 4;
        int type = 0;
        for (size_t e = at + 12 + (b[at + 8] << 8 | b[at + 9]); e + 4 <= end; e += 4 + (b[e + 2] << 8 | b[e + 3]))
            if ((b[e + 1] >= 0xC0 && b[e + 1] <= 0xDF) || b[e + 1] == 0xBD)
                type = b[e];
        types.push_back(type);
    }
    return types;
}

std::unique_ptr<IStreamConv> MakeDeclaringConverter(int target)
{
    if (target == ConvTargetPS)
        return std::make_unique<CPSStreamConv>(target);
    return std::make_unique<CTSStreamConv>(target);
}

}  // namespace

// One run declares the announced audio and then sends no audio frame; the
// other sends the audio without an announcement. The first table of the
// first lists the type the frames of the second were written with; audio
// that no frame could become is not declared.
TEST(TargetAnnouncedAudio, DeclaredTypeIsTheOneItsFramesGet)
{
    struct Case {
        const char* name;
        int target;
        int32_t code;  // 14 A-law, 22 mu-law, 7 8-bit PCM, 28 G.726, 35 G.722, 25 MP3's, 99 no codec we know
        int rate;
        int declared;  // the stream type
    };
    const Case cases[] = {
        {"TsAlawAsLayerTwo", ConvTargetTS, 14, 8000, 0x04},
        {"TsG726AsLayerTwo", ConvTargetTS, 28, 8000, 0x04},
        {"PsMulawAsLayerTwo", ConvTargetPS, 22, 16000, 0x04},
        {"PsPcm8AsLayerTwo", ConvTargetPS, 7, 8000, 0x04},
        {"CdjfTsMulaw8000Kept", ConvTargetCdjfTS, 22, 8000, 0x91},
        {"CdjfTsMulaw16000AsAlaw", ConvTargetCdjfTS, 22, 16000, 0x90},
        {"CdjfTsPcm8AsAlaw", ConvTargetCdjfTS, 7, 8000, 0x90},
        {"TsUnknownCodecNotDeclared", ConvTargetTS, 99, 8000, 0},
        // G.722 has a decoder's name but no codec; code 25 frames that are
        // no layer III (a recorder's other narrowband codec) have no decoder.
        {"TsG722NotDeclared", ConvTargetTS, 35, 16000, 0},
        {"CdjfTsG722NotDeclared", ConvTargetCdjfTS, 35, 16000, 0},
        {"PsCode25WithoutLayerThreeNotDeclared", ConvTargetPS, 25, 8000, 0},
    };
    static std::vector<Frame> video;
    if (video.empty())
        video = ParseFile(MakeTs("320x240", "libx264", false));
    ASSERT_EQ(CountVideo(video), 25u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const bool ts = c.target != ConvTargetPS;
        for (const bool announce : {true, false}) {
            const std::string out = dir.file(announce ? "announced" : "sent");
            std::unique_ptr<IStreamConv> conv = MakeDeclaringConverter(c.target);
            ASSERT_EQ(conv->SetOutput(out.c_str(), 1), 0);
            if (announce) {
                Tavemo::Lindqual::LQAnnouncedStreams a{};
                a.videoPresent = 1;
                a.videoEncodeType = video.front().info.encodeType;
                a.audioPresent = 1;
                a.audioEncodeType = c.code;
                a.audioSamplesPerSec = c.rate;
                EXPECT_EQ(conv->AnnounceStreams(a), c.declared ? 3u : 1u);
            }
            for (Frame& frame : video) {
                LQFrameInfo v = frame.Info();
                DateOf(v);
                ASSERT_EQ(conv->StreamConv(nullptr, nullptr, &v), 0);
                for (int k = 0; !announce && k < 2; ++k) {
                    std::vector<uint8_t> payload;
                    LQFrameInfo a = TwentyMsOfAudio(c.code, c.rate, v.timestamp + k * 20, payload);
                    conv->StreamConv(nullptr, nullptr, &a);
                }
            }
            EXPECT_EQ(conv->Finish(), 0);
            conv.reset();
            const std::vector<int> types = TableAudioTypes(out, ts);
            ASSERT_FALSE(types.empty());
            if (announce)
                EXPECT_EQ(types.front(), c.declared);
            else
                EXPECT_EQ(types.back(), c.declared);
        }
    }
}

// The source announces AAC, and its sound comes as AAC without ADTS
// headers, which no target carries: no table of the output lists sound.
// Where a frame of the announced codec came first, the stream is carried
// and stays listed.
TEST(TargetAnnouncedAudio, SoundNoFrameOfWhichIsCarriedIsNotListed)
{
    struct Case {
        const char* name;
        int target;
        bool carriedFrameFirst;
        int listed;  // the audio stream type of every table
    };
    const Case cases[] = {
        {"Ts", ConvTargetTS, false, 0},
        {"Ps", ConvTargetPS, false, 0},
        {"CdjfTs", ConvTargetCdjfTS, false, 0},
        {"TsAfterAnAacFrame", ConvTargetTS, true, 0x0F},
    };
    static std::vector<Frame> video;
    if (video.empty())
        video = ParseFile(MakeTs("320x240", "libx264", false));
    ASSERT_EQ(CountVideo(video), 25u);
    // One ADTS frame of silence, 44100 Hz mono.
    const std::vector<uint8_t> adts = {0xFF, 0xF1, 0x50, 0x40, 0x01, 0x7F, 0xFC, 0x00, 0xC8, 0x00, 0x1C};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string out = dir.file("out");
        std::unique_ptr<IStreamConv> conv = MakeDeclaringConverter(c.target);
        ASSERT_EQ(conv->SetOutput(out.c_str(), 1), 0);
        Tavemo::Lindqual::LQAnnouncedStreams a{};
        a.videoPresent = 1;
        a.videoEncodeType = video.front().info.encodeType;
        a.audioPresent = 1;
        a.audioEncodeType = Tavemo::Media::Audio::kAac;
        a.audioSamplesPerSec = 44100;
        a.audioChannels = 1;
        EXPECT_EQ(conv->AnnounceStreams(a), 3u);
        bool first = true;
        for (Frame& frame : video) {
            LQFrameInfo v = frame.Info();
            DateOf(v);
            std::vector<uint8_t> payload = first && c.carriedFrameFirst ? adts : std::vector<uint8_t>(adts.begin() + 7, adts.end());
            LQFrameInfo s{};
            s.frameType = 2;
            s.encodeType = first && c.carriedFrameFirst ? Tavemo::Media::Audio::kAac : Tavemo::Media::Audio::kAacRaw;
            s.samplespersec = 44100;
            s.channels = 1;
            s.bitspersample = 16;
            s.timestamp = v.timestamp;
            s.body = payload.data();
            s.bodyLength = static_cast<int32_t>(payload.size());
            conv->StreamConv(nullptr, nullptr, &s);
            ASSERT_EQ(conv->StreamConv(nullptr, nullptr, &v), 0);
            first = false;
        }
        EXPECT_EQ(conv->Finish(), 0);
        conv.reset();
        const std::vector<int> types = TableAudioTypes(out, c.target != ConvTargetPS);
        ASSERT_FALSE(types.empty());
        for (const int type : types)
            EXPECT_EQ(type, c.listed);
    }
}

// ---------------------------------------------------------------------------
// MP4: split on a format change, base time, unsupported video.

namespace {

struct StatusLog {
    std::vector<int> statuses;
    static void Proc(int status, void* user) { static_cast<StatusLog*>(user)->statuses.push_back(status); }
};

}  // namespace

TEST(Mp4Target, SplitsOnAFormatChangeIntoNumberedFiles)
{
    TempDir dir;
    // One source whose picture size changes: two transport streams end to end.
    std::vector<uint8_t> joined = remuxel_test::readFile(MakeTs("320x240", "libx264", true));
    const std::vector<uint8_t> second = remuxel_test::readFile(MakeTs("640x480", "libx264", true));
    joined.insert(joined.end(), second.begin(), second.end());
    ASSERT_TRUE(remuxel_test::writeFile(dir.file("joined.ts"), joined));
    std::vector<Frame> frames = ParseFile(dir.file("joined.ts"));
    ASSERT_EQ(CountVideo(frames), 50u);

    struct SplitCase {
        const char* name;
        const char* path;  // inside dir
        bool splitMode;
        std::vector<std::string> files;  // expected, in order
    };
    const std::vector<SplitCase> cases = {
        {"split", "a.mp4", true, {"a.mp4", "a_1.mp4"}},
        {"no extension", "noext", true, {"noext", "noext_1"}},
        // A dot in a folder's name is no extension: the next file stays beside the first.
        {"dotted folder, no extension", "2026.12.14/cam1", true, {"2026.12.14/cam1", "2026.12.14/cam1_1"}},
        {"mode 0 keeps one file", "one.mp4", false, {"one.mp4"}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::create_directories(std::filesystem::path(dir.file(c.path)).parent_path());
        CMP4StreamConv conv(ConvTargetMP464);
        ASSERT_EQ(conv.SetOutput(dir.file(c.path).c_str(), 0), 0);
        conv.SetConvertMode(c.splitMode ? 1 : 0);
        for (Frame& frame : frames) {
            LQFrameInfo f = frame.Info();
            DateOf(f);
            EXPECT_EQ(conv.StreamConv(nullptr, nullptr, &f), 0);
        }
        EXPECT_EQ(conv.GetFileCount(), static_cast<int>(c.files.size()));
        conv.Finish();
        if (!c.splitMode)
            continue;  // ffmpeg's view of one stream changing size is its own
        const int widths[] = {320, 640};
        for (size_t i = 0; i < c.files.size(); ++i) {
            SCOPED_TRACE(c.files[i]);
            const std::string path = dir.file(c.files[i]);
            const Probe p = ProbeFile(path);
            EXPECT_EQ(p.errors, "");
            EXPECT_EQ(p.videoFrames, 25);
            EXPECT_EQ(p.width, widths[i]);
            EXPECT_EQ(p.audioCodec, "aac");
        }
    }
}

TEST(Mp4Target, SplitThroughTheStreamToFileComponent)
{
    // The component's "convertmode" reaches the MP4 converter through the manager,
    // and "filecount" comes back from it.
    TempDir dir;
    std::vector<uint8_t> joined = remuxel_test::readFile(MakeTs("320x240", "libx264", true));
    const std::vector<uint8_t> second = remuxel_test::readFile(MakeTs("640x480", "libx264", true));
    joined.insert(joined.end(), second.begin(), second.end());

    Tavemo::Component::TComPtr<IStreamToFile> conv = veltrane_test::MakeStreamToFile("MP464");
    ASSERT_TRUE(conv);
    ASSERT_TRUE(conv->openToFile(dir.file("out.mp4").c_str()));
    ASSERT_TRUE(conv->setParam("convertmode", 1));
    for (size_t at = 0; at < joined.size(); at += 102400) {
        const size_t n = std::min<size_t>(102400, joined.size() - at);
        conv->inputData(joined.data() + at, static_cast<int>(n));
    }
    EXPECT_TRUE(conv->close());
    // The component keeps the count of the converter it closed.
    int64_t files = 0;
    ASSERT_TRUE(conv->getParam("filecount", &files));
    EXPECT_EQ(files, 2);
    const int widths[] = {320, 640};
    const char* names[] = {"out.mp4", "out_1.mp4"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(names[i]);
        const std::string path = dir.file(names[i]);
        const Probe p = ProbeFile(path);
        EXPECT_EQ(p.errors, "");
        EXPECT_EQ(p.width, widths[i]);
    }
}

TEST(Mp4Target, FrameRateChangeSplitsUnlessRateResetIsOn)
{
    TempDir dir;
    std::vector<Frame> video = ParseFile(MakeTs("320x240", "libx264", false));
    ASSERT_GE(CountVideo(video), 25u);
    for (bool reset : {false, true}) {
        SCOPED_TRACE(reset);
        CMP4StreamConv conv(ConvTargetMP4);
        ASSERT_EQ(conv.SetOutput(dir.file(reset ? "r.mp4" : "s.mp4").c_str(), 0), 0);
        conv.SetConvertMode(1);
        conv.SetConvertRateReset(reset ? 1 : 0);
        for (int pass = 0; pass < 2; ++pass) {
            for (Frame& frame : video) {
                LQFrameInfo f = frame.Info();
                f.rate = pass == 0 ? 25 : 30;
                conv.StreamConv(nullptr, nullptr, &f);
            }
        }
        EXPECT_EQ(conv.GetFileCount(), reset ? 1 : 2);
        conv.Finish();
    }
}

TEST(Mp4Target, UnsupportedVideoIsReportedAndDropped)
{
    TempDir dir;
    std::vector<Frame> video = ParseFile(MakeTs("320x240", "libx264", false));
    ASSERT_GE(video.size(), 3u);
    CMP4StreamConv conv(ConvTargetMP464);
    StatusLog log;
    conv.SetStatusCallback(&StatusLog::Proc, &log);
    ASSERT_EQ(conv.SetOutput(dir.file("x.mp4").c_str(), 0), 0);
    for (int i = 0; i < 3; ++i) {
        LQFrameInfo f = video[static_cast<size_t>(i)].Info();
        f.encodeType = 5;
        EXPECT_EQ(conv.StreamConv(nullptr, nullptr, &f), 2);
    }
    EXPECT_EQ(log.statuses, std::vector<int>({2, 2, 2}));
    // Supported frames after them go on.
    for (Frame& frame : video) {
        LQFrameInfo f = frame.Info();
        EXPECT_EQ(conv.StreamConv(nullptr, nullptr, &f), 0);
    }
    conv.Finish();
    EXPECT_EQ(ProbeFile(dir.file("x.mp4")).videoFrames, static_cast<int>(CountVideo(video)));
}

TEST(Mp4Target, UnopenableOutputAnswersMinusOne)
{
    CMP4StreamConv conv(ConvTargetMP464);
    EXPECT_EQ(conv.SetOutput("/nonexistent-dir/x.mp4", 0), -1);
    conv.Finish();
}

// ---------------------------------------------------------------------------
// End to end through remux-file.

namespace {


// A stream of one of our own writers (kind): the source's H.264 frames (one
// second) with 20-ms audio frames of the encode type at `rate` Hz beside them,
// two per picture, taken from `audio` in turn (and over again).
std::string MakeOwnStreamWithAudio(const TempDir& dir, const std::string& name, SVPackageType kind,
                                   int32_t encodetype, const std::vector<std::vector<uint8_t>>& audio,
                                   int rate = 8000)
{
    std::vector<Frame> video = ParseFile(MakeTs("320x240", "libx264", false));
    std::vector<uint8_t> out;
    SVCreateParam param{};
    param.size = sizeof param;
    param.user = &out;
    param.alloc = [](int32_t n) -> void* { return n > 0 ? std::malloc(static_cast<size_t>(n)) : nullptr; };
    param.free = [](void* p) { std::free(p); };
    param.output = [](const SVOutputData* block, void* user) -> int32_t {
        auto* bytes = static_cast<std::vector<uint8_t>*>(user);
        bytes->insert(bytes->end(), block->data, block->data + block->length);
        return 0;
    };
    SVHandle ps = SV_CreateHandle(kind, &param);
    EXPECT_NE(ps, nullptr);
    SV_CreateHeader(ps, nullptr);
    size_t next = 0;
    for (Frame& frame : video) {
        LQFrameInfo v = frame.Info();
        DateOf(v);
        SVFrameInfo f = NewFrameInfo();
        MapVideoFrame(v, f);
        f.timestamp = static_cast<uint32_t>(v.timestamp);
        f.time = FrameLocalTime(v);
        EXPECT_EQ(SV_InputFrame(ps, &f), 0);
        for (int k = 0; k < 2; ++k) {
            const std::vector<uint8_t>& payload = audio[next++ % audio.size()];
            SVFrameInfo a = NewFrameInfo();
            a.frame_type = SV_FRAME_AUDIO;
            a.frame_pointer = payload.data();
            a.frame_size = static_cast<uint32_t>(payload.size());
            a.encodetype = encodetype;
            a.samplespersec = static_cast<uint32_t>(rate);
            a.bitspersample = 16;
            a.channels = 1;
            a.timestamp = static_cast<uint32_t>(v.timestamp + 20 * k);
            EXPECT_EQ(SV_InputFrame(ps, &a), 0);
        }
    }
    SV_CreateTailer(ps);
    SV_DestroyHandle(ps);
    const std::string path = dir.file(name);
    EXPECT_TRUE(remuxel_test::writeFile(path, out));
    return path;
}

// As MakeOwnStreamWithAudio, with G.711 of the given law.
std::string MakeOwnStreamWithG711(const TempDir& dir, const std::string& name, SVPackageType kind, int32_t law)
{
    std::vector<uint8_t> g711(160);
    for (size_t b = 0; b < g711.size(); ++b)
        g711[b] = static_cast<uint8_t>(0xD5 ^ (b & 15));
    return MakeOwnStreamWithAudio(dir, name, kind, law, {g711});
}

struct EndToEndCase {
    const char* name;
    const char* source;  // see SourceFor
    const char* format;
    const char* audio;   // expected audio codec, "" for none
    int audioRate = 0;   // expected sample rate, 0 where not checked
};

class RemuxFileTargets : public ::testing::TestWithParam<EndToEndCase> {};

// A stream of our own writers made by `make` (into the folder it is given) once per build of this
// program, published beside the ffmpeg-made fixtures: every shard then converts the same file, and
// what ffmpeg answers about it is asked once.
std::string OwnFixture(const std::string& name, const std::function<std::string(const TempDir&)>& make)
{
    struct stat self = {};
    if (::stat("/proc/self/exe", &self) != 0) {
        ADD_FAILURE() << "cannot read this program's stamp";
        return std::string();
    }
    const std::string stamp = name + "\n" + std::to_string(self.st_size) + "." + std::to_string(self.st_mtim.tv_sec) +
                              "." + std::to_string(self.st_mtim.tv_nsec);
    char tag[20];
    std::snprintf(tag, sizeof tag, "%016llx", static_cast<unsigned long long>(std::hash<std::string>()(stamp)));
    const std::string folder = std::string(REMUXEL_SCRATCH_DIR) + "/../fixtures";
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/" + tag + "-own-" + name;
    const remuxel_test::FixtureLock lock(path);
    if (std::filesystem::exists(path))
        return path;
    const TempDir scratch("own");
    const std::string made = make(scratch);
    const std::string part = path + ".part" + std::to_string(getpid());
    std::error_code ec;
    std::filesystem::rename(made, part, ec);
    EXPECT_FALSE(ec) << ec.message();
    return !ec && remuxel_test::publishOnce(part, path) ? path : std::string();
}

std::string SourceFor(const std::string& kind)
{
    static std::map<std::string, std::string> made;
    auto it = made.find(kind);
    if (it != made.end())
        return it->second;
    std::string path;
    if (kind == "h264aac")
        path = MakeTs("320x240", "libx264", true);
    else if (kind == "h265aac")
        path = MakeTs("320x240", "libx265", true);
    // The plain program and transport stream writers pack no G.711; their
    // variants of kind CDJF declare it with stream types 0x90 and 0x91.
    else if (kind == "psalaw")
        path = OwnFixture("alaw.ps",
                          [](const TempDir& d) { return MakeOwnStreamWithG711(d, "alaw.ps", SV_PACKAGE_CDJFPS, 14); });
    else if (kind == "psmulaw")
        path = OwnFixture("mulaw.ps",
                          [](const TempDir& d) { return MakeOwnStreamWithG711(d, "mulaw.ps", SV_PACKAGE_CDJFPS, 22); });
    else if (kind == "tsalaw")
        path = OwnFixture("alaw.ts",
                          [](const TempDir& d) { return MakeOwnStreamWithG711(d, "alaw.ts", SV_PACKAGE_CDJFTS, 14); });
    else if (kind == "tsmulaw")
        path = OwnFixture("mulaw.ts",
                          [](const TempDir& d) { return MakeOwnStreamWithG711(d, "mulaw.ts", SV_PACKAGE_CDJFTS, 22); });
    else
        path = OwnFixture("alaw.mvq",
                          [](const TempDir& d) { return MakeOwnStreamWithG711(d, "alaw.mvq", SV_PACKAGE_MVQ, 14); });
    made[kind] = path;
    return path;
}

}  // namespace

TEST_P(RemuxFileTargets, EveryVideoFrameArrivesUnchanged)
{
    const EndToEndCase& c = GetParam();
    TempDir dir;
    const std::string source = SourceFor(c.source);
    const std::string out = dir.file(std::string("out.") + c.format);
    const auto r = RunTool({source, out, c.format});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const Probe probe = ProbeFile(out);
    EXPECT_EQ(probe.errors, "");
    const std::vector<std::string> want = veltrane_test::VideoFrameMd5s(source);
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(veltrane_test::VideoFrameMd5s(out), want);
    EXPECT_EQ(probe.audioCodec, c.audio);
    if (c.audioRate != 0) {
        EXPECT_EQ(probe.audioRate, c.audioRate);
        EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(out), "");
    }
    const std::string format = c.format;
    if (format == "avi" || format == "asf") {
        const auto info = remuxel_test::runProcess({"mediainfo", "--Inform=General;%Format%", out});
        EXPECT_EQ(info.out, format == "avi" ? "AVI\n" : "Windows Media\n");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, RemuxFileTargets,
    ::testing::Values(EndToEndCase{"H264AacMp4", "h264aac", "mp4", "aac"},
                      EndToEndCase{"H264AacFlv", "h264aac", "flv", "aac"},
                      EndToEndCase{"H264AacAvi", "h264aac", "avi", "aac"},
                      EndToEndCase{"H264AacAsf", "h264aac", "asf", "aac"},
                      EndToEndCase{"H265AacMp4", "h265aac", "mp4", "aac"},
                      EndToEndCase{"H265AacAvi", "h265aac", "avi", "aac"},
                      EndToEndCase{"PsAlawMp4", "psalaw", "mp4", "pcm_alaw"},
                      EndToEndCase{"PsAlawFlv", "psalaw", "flv", "pcm_alaw"},
                      EndToEndCase{"PsAlawAvi", "psalaw", "avi", "pcm_alaw"},
                      EndToEndCase{"PsMulawAsf", "psmulaw", "asf", "pcm_mulaw"},
                      EndToEndCase{"PsMulawFlv", "psmulaw", "flv", "pcm_mulaw"},
                      EndToEndCase{"PsMulawAvi", "psmulaw", "avi", "pcm_mulaw"},
                      EndToEndCase{"TsAlawMp4", "tsalaw", "mp4", "pcm_alaw"},
                      EndToEndCase{"TsAlawAsf", "tsalaw", "asf", "pcm_alaw"},
                      EndToEndCase{"TsMulawFlv", "tsmulaw", "flv", "pcm_mulaw"},
                      EndToEndCase{"TsMulawAvi", "tsmulaw", "avi", "pcm_mulaw"},
                      EndToEndCase{"MvqAlawMp4", "mvqalaw", "mp4", "pcm_alaw"},
                      EndToEndCase{"MvqAlawFlv", "mvqalaw", "flv", "pcm_alaw"},
                      EndToEndCase{"MvqAlawAvi", "mvqalaw", "avi", "pcm_alaw"},
                      EndToEndCase{"MvqAlawAsf", "mvqalaw", "asf", "pcm_alaw"},
                      // G.711 at 8000 Hz becomes 16000-Hz Layer II in TS and PS.
                      EndToEndCase{"PsAlawTs", "psalaw", "ts", "mp2", 16000},
                      EndToEndCase{"PsMulawPs", "psmulaw", "ps", "mp2", 16000},
                      EndToEndCase{"TsAlawPs", "tsalaw", "ps", "mp2", 16000},
                      EndToEndCase{"TsMulawTs", "tsmulaw", "ts", "mp2", 16000},
                      EndToEndCase{"MvqAlawTs", "mvqalaw", "ts", "mp2", 16000}),
    [](const ::testing::TestParamInfo<EndToEndCase>& info) { return std::string(info.param.name); });

TEST(RemuxFilePause, PausedAndResumedEqualsUninterrupted)
{
    TempDir dir;
    const std::string source = SourceFor("h264aac");
    for (const char* format : {"mp4", "flv", "avi", "asf"}) {
        SCOPED_TRACE(format);
        const std::string whole = dir.file(std::string("whole.") + format);
        const std::string paused = dir.file(std::string("paused.") + format);
        ASSERT_EQ(RunTool({source, whole, format}).exitCode, 0);
        const auto r = RunTool({"--pause-at", "30000", "--pause-at", "90000", source, paused, format});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(FfprobeErrors(paused), "");
        EXPECT_EQ(veltrane_test::VideoFrameMd5s(paused), veltrane_test::VideoFrameMd5s(whole));
    }
}

// G.726 in our own MVQ stream, converted by remux-file to ASF, which
// re-encodes it to AAC (whose encoder's output trails its input by one frame
// of 1024 samples): the audio starts with the video, and a tone that starts
// half a second into the source starts half a second into the decoded track.
TEST(RemuxFileAsf, ReencodedAacStartsWithTheVideo)
{
    TempDir dir;
    const std::string g726 = dir.file("tone.g726");
    ASSERT_TRUE(remuxel_test::ffmpeg({"-f", "lavfi", "-i", "aevalsrc='0.25*sin(2*PI*440*t)*gte(t\\,0.5)':s=8000",
                                      "-t", "1", "-c:a", "g726", "-b:a", "32000", "-f", "g726", g726}));
    const std::vector<uint8_t> bytes = remuxel_test::readFile(g726);
    std::vector<std::vector<uint8_t>> frames;  // 80 bytes: 20 ms at 32 kbit/s
    for (size_t at = 0; at + 80 <= bytes.size(); at += 80)
        frames.emplace_back(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + 80));
    ASSERT_EQ(frames.size(), 50u);
    const std::string source = MakeOwnStreamWithAudio(dir, "g726.mvq", SV_PACKAGE_MVQ, 28, frames);
    const std::string out = dir.file("out.asf");
    const auto r = RunTool({source, out, "asf"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto pcm = DecodedPcm(out, {"-xerror"});
    EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(out, {"-xerror"}), "");

    const nlohmann::json j =
        remuxel_test::ffprobeJson({"-show_entries", "stream=codec_type,codec_name,start_time", out});
    std::map<std::string, std::string> start;
    for (const auto& s : j.value("streams", nlohmann::json::array())) {
        start[s.value("codec_type", "")] = s.value("start_time", "");
        if (s.value("codec_type", "") == "audio") {
            EXPECT_EQ(s.value("codec_name", ""), "aac");
        }
    }
    ASSERT_EQ(start.count("audio"), 1u);
    EXPECT_EQ(start["audio"], start["video"]);
    ASSERT_EQ(pcm.exitCode, 0) << pcm.err;
    const int64_t onset = veltrane_test::FirstSampleAbove(pcm.out, 2000);
    ASSERT_GE(onset, 0) << "no tone";
    // Within 3 ms (the tone's first quarter period and the coding noise).
    EXPECT_NEAR(static_cast<double>(onset) / 8000 + std::stod(start["audio"]) - std::stod(start["video"]), 0.5,
                0.003);
}

// G.722.1 in our own MVQ recordings (encode types 41, 42 and 34 for 16000,
// 24000 and 32000 bit/s; 7 kHz at 16000 Hz, 14 kHz at 32000 Hz; frames of the
// codec's reference bit streams), converted by remux-file to MP4 (AAC) and TS
// (Layer II): the track is there at the source's rate, decodes cleanly,
// lasts the second that was sent (to within one coded frame) and carries what
// the source carries. The 14 kHz sources take the second that holds the onset
// of a full-scale 1000 Hz square wave, 0.504 s in: the tone starts where the
// decoded source has it and keeps its pitch.
struct G7221Case {
    const char* name;
    int32_t encodeType;
    int rate;
    int32_t bitrate;      // the encode type's
    const char* stream;   // of the reference vectors, packed
    bool bigEndian;       // the stream's words
    size_t firstFrame;
    const char* format;
    const char* codec;
    bool tone;
};

class RemuxFileG7221 : public ::testing::TestWithParam<G7221Case> {};

// The frames decoded by the framework on their own, as 16-bit little-endian PCM.
std::string DecodeG7221(const std::vector<std::vector<uint8_t>>& frames, int rate, int32_t bitrate)
{
    Audio_Handle* h = nullptr;
    EXPECT_EQ(Audio_Codec_Create(&h), 0);
    AUDIO_CODEC_Config cfg{};
    cfg.AUDIO_TYPE = AUDIO_TYPE_G7221_DEC;
    cfg.frequency = rate;
    cfg.channels = 1;
    cfg.depth = 16;
    cfg.offset = 2;
    cfg.bitrate = bitrate;
    cfg.alloc_flag = 1;
    cfg.in_len = bitrate / 400;
    EXPECT_EQ(Audio_Codec_Config(&h, &cfg), 0);
    std::string pcm;
    for (const std::vector<uint8_t>& frame : frames) {
        std::vector<uint8_t> copy = frame;
        AudioInBuf in{copy.data(), rate, static_cast<int32_t>(copy.size()), 16, 2, 1};
        AudioOutBuf out{};
        out.data = cfg.out_buf;
        EXPECT_EQ(Audio_Codec_Process(&h, &in, &out), 0);
        pcm.append(reinterpret_cast<const char*>(out.data), static_cast<size_t>(out.dataLen));
    }
    Audio_Codec_Destroy(&h);
    return pcm;
}

TEST_P(RemuxFileG7221, AudioReachesTheTarget)
{
#ifndef REMUXEL_ITU_VECTORS_DIR
    GTEST_SKIP() << "no codec vectors";
#else
    const G7221Case& c = GetParam();
    std::vector<uint8_t> stream =
        remuxel_test::readFile(std::string(REMUXEL_ITU_VECTORS_DIR) + "/g7221/" + c.stream);
    if (stream.empty())
        GTEST_SKIP() << "codec vectors not found";
    if (c.bigEndian)
        for (size_t i = 0; i + 1 < stream.size(); i += 2)
            std::swap(stream[i], stream[i + 1]);
    const size_t frameBytes = static_cast<size_t>(c.bitrate / 400);
    std::vector<std::vector<uint8_t>> frames;
    for (size_t f = c.firstFrame; f < c.firstFrame + 50; ++f)
        frames.emplace_back(stream.begin() + static_cast<long>(f * frameBytes),
                            stream.begin() + static_cast<long>((f + 1) * frameBytes));
    TempDir dir;
    const std::string source = MakeOwnStreamWithAudio(dir, "g7221.mvq", SV_PACKAGE_MVQ, c.encodeType, frames, c.rate);
    const std::string out = dir.file(std::string("out.") + c.format);
    const auto r = RunTool({source, out, c.format});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Probe probe = ProbeFile(out);
    EXPECT_EQ(probe.errors, "");
    const auto pcm = DecodedPcm(out);
    EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(out), "");
    EXPECT_EQ(probe.audioCodec, c.codec);
    EXPECT_EQ(probe.audioRate, c.rate);
    EXPECT_EQ(probe.videoFrames, 25);

    std::map<std::string, double> start;
    for (const auto& s : probe.start)
        start[s.first] = std::stod(s.second.empty() ? "0" : s.second);
    ASSERT_EQ(pcm.exitCode, 0) << pcm.err;
    const size_t samples = pcm.out.size() / 2;
    const bool aac = std::string(c.codec) == "aac";
    EXPECT_GE(samples, static_cast<size_t>(c.rate));
    // At most a frame's silence completes the last frame; layer II goes on by
    // its filter banks' delay too, so that its last samples are heard.
    EXPECT_LE(samples, static_cast<size_t>(c.rate) + (aac ? 1024 : 1152 + 481));
    auto sample = [&pcm](size_t i) {
        return static_cast<int16_t>(static_cast<uint8_t>(pcm.out[2 * i]) | static_cast<uint8_t>(pcm.out[2 * i + 1]) << 8);
    };
    double energy = 0;
    for (size_t i = 0; i < samples; ++i)
        energy += static_cast<double>(sample(i)) * sample(i);
    EXPECT_GT(std::sqrt(energy / std::max<size_t>(samples, 1)), 200.0) << "no audio";
    if (!c.tone)
        return;
    const int64_t decoded = veltrane_test::FirstSampleAbove(DecodeG7221(frames, c.rate, c.bitrate), 2000);
    ASSERT_GE(decoded, 0);
    EXPECT_NEAR(static_cast<double>(decoded) / c.rate, 0.504, 0.004);
    const int64_t onset = veltrane_test::FirstSampleAbove(pcm.out, 2000);
    ASSERT_GE(onset, 0) << "no tone";
    // AAC and layer II keep the audio in its place (within 3 ms of coding
    // noise): layer II's first frame starts its filter banks' delay, 481
    // samples, ahead of the sound.
    const double late = static_cast<double>(onset - decoded) / c.rate + start["audio"] - start["video"];
    EXPECT_NEAR(late, 0.0, 0.003);
    // 0.3 s of the tone: 1000 periods a second, two sign changes each.
    size_t changes = 0;
    const size_t from = static_cast<size_t>(onset) + static_cast<size_t>(c.rate) / 10;
    const size_t to = from + static_cast<size_t>(c.rate) * 3 / 10;
    for (size_t i = from + 1; i < to && i < samples; ++i)
        if ((sample(i) < 0) != (sample(i - 1) < 0))
            ++changes;
    EXPECT_NEAR(static_cast<double>(changes), 600.0, 12.0);
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Sources, RemuxFileG7221,
    ::testing::Values(
        G7221Case{"Narrow16kMp4", 41, 16000, 16000, "annexc-ref/itu7k_16000.pak", false, 50, "mp4", "aac", false},
        G7221Case{"Narrow24kTs", 42, 16000, 24000, "g722_1_enc_out_24000_be.pak", true, 50, "ts", "mp2", false},
        G7221Case{"Narrow32kMp4", 34, 16000, 32000, "g722_1_enc_out_32000_be.pak", true, 50, "mp4", "aac", false},
        G7221Case{"Wide24kTs", 42, 32000, 24000, "annexc-ref/square_24000.pak", false, 75, "ts", "mp2", true},
        G7221Case{"Wide32kMp4", 34, 32000, 32000, "annexc-ref/square_32000.pak", false, 75, "mp4", "aac", true},
        G7221Case{"Wide32kTs", 34, 32000, 32000, "annexc-ref/square_32000_be.pak", true, 75, "ts", "mp2", true}),
    [](const ::testing::TestParamInfo<G7221Case>& info) { return std::string(info.param.name); });

TEST(Mp4Target, BaseTimeAndDisplayAngle)
{
    TempDir dir;
    std::vector<Frame> video = ParseFile(MakeTs("320x240", "libx264", false));
    ASSERT_GE(CountVideo(video), 25u);
    CMP4StreamConv conv(ConvTargetMP464);
    conv.SetParam("mp4_base_time", 86400);
    conv.SetParam("mp4_display_angle", 90);
    ASSERT_EQ(conv.SetOutput(dir.file("t.mp4").c_str(), 0), 0);
    for (Frame& frame : video) {
        LQFrameInfo f = frame.Info();
        DateOf(f);  // the frame's own date must not win over the base time
        EXPECT_EQ(conv.StreamConv(nullptr, nullptr, &f), 0);
    }
    conv.Finish();
    const std::string path = dir.file("t.mp4");
    const remuxel_test::FfprobeAnswer answer = remuxel_test::ffprobeAnswer({"-show_format", "-show_streams", path});
    EXPECT_EQ(answer.errors, "");
    const nlohmann::json& j = answer.json;
    ASSERT_TRUE(j.contains("format"));
    EXPECT_EQ(j["format"]["tags"].value("creation_time", ""), "1970-01-02T00:00:00.000000Z");
    ASSERT_TRUE(j.contains("streams"));
    const std::string dump = j["streams"][0].dump();
    EXPECT_NE(dump.find("rotation"), std::string::npos) << dump;
}

// ---------------------------------------------------------------------------
// The MVQ target's options, read back by our MVQ parser.

namespace {

struct MvqOutput {
    std::vector<Frame> source;  // the video fed, as fed
    std::vector<Frame> parsed;  // the MVQ file's frames
    uintmax_t bytes = 0;
};

// One second of the source's video (25 frames) through an MVQ file target with the options;
// every frame without a date of its own, and with timestamp 0 when asked.
MvqOutput ThroughMvq(const TempDir& dir, const std::string& name,
                     const std::vector<std::pair<const char*, int64_t>>& options, bool zeroTimestamps = false)
{
    MvqOutput out;
    out.source = ParseFile(MakeTs("320x240", "libx264", false));
    CMVQStreamConv conv(ConvTargetMVQFile);
    for (const auto& option : options)
        conv.SetParam(option.first, option.second);
    const std::string path = dir.file(name);
    EXPECT_EQ(conv.SetOutput(path.c_str(), 0), 0);
    for (Frame& frame : out.source) {
        frame.info.year = frame.info.month = frame.info.day = frame.info.hour = 0;
        frame.info.minute = frame.info.second = 0;
        if (zeroTimestamps)
            frame.info.timestamp = 0;
        LQFrameInfo f = frame.Info();
        EXPECT_EQ(conv.StreamConv(nullptr, nullptr, &f), 0);
    }
    EXPECT_EQ(conv.Finish(), 0);
    out.bytes = std::filesystem::file_size(path);
    out.parsed = ParseFile(path);
    EXPECT_EQ(out.parsed.size(), out.source.size()) << name;
    return out;
}

// The wall-clock second an MVQ frame carries (its date, local time).
int64_t FrameSecond(const LQFrameInfo& f)
{
    if (f.year == 0)
        return 0;
    std::tm t{};
    t.tm_year = f.year - 1900;
    t.tm_mon = f.month - 1;
    t.tm_mday = f.day;
    t.tm_hour = f.hour;
    t.tm_min = f.minute;
    t.tm_sec = f.second;
    t.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&t));
}

constexpr int64_t kBase = 1556704800;  // 2019-05-01 10:00:00 UTC

}  // namespace

// External time: frames without a date are timed from the base, by their timestamps
// (from the first one), or by the frame counter over the rate where they have none.
TEST(MvqTarget, ExternalTimeDatesFramesThatHaveNone)
{
    setenv("TZ", "UTC", 1);
    tzset();
    TempDir dir("mvqtime");
    // The base alone does not turn the option on: the writer dates such frames itself.
    const MvqOutput undated = ThroughMvq(dir, "undated.mvq", {{"extern_time_base_time", kBase}});
    for (const Frame& f : undated.parsed)
        EXPECT_NE(FrameSecond(f.info), kBase);

    const MvqOutput stamped =
        ThroughMvq(dir, "stamped.mvq", {{"use_extern_time", 1}, {"extern_time_base_time", kBase}});
    ASSERT_EQ(stamped.parsed.size(), stamped.source.size());
    ASSERT_GE(stamped.source.size(), 25u);
    const int64_t first = stamped.source[0].info.timestamp;
    for (size_t i = 0; i < stamped.parsed.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(FrameSecond(stamped.parsed[i].info), kBase + (stamped.source[i].info.timestamp - first) / 1000);
        EXPECT_EQ(stamped.parsed[i].info.timestamp, stamped.source[i].info.timestamp);
    }

    // Timestamps 0 at 25 frames a second: the counter starts at 1, so the 25th frame is
    // the first of the next second.
    const MvqOutput counted =
        ThroughMvq(dir, "counted.mvq", {{"use_extern_time", 1}, {"extern_time_base_time", kBase}}, true);
    ASSERT_EQ(counted.parsed.size(), counted.source.size());
    for (size_t i = 0; i < counted.parsed.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(counted.source[i].info.rate, 25);
        EXPECT_EQ(FrameSecond(counted.parsed[i].info), kBase + static_cast<int64_t>(i + 1) / 25);
    }
}

// The fisheye block rides on key frames only, with every value as set: each key frame
// grows by the 16-byte fisheye record, no other frame does. (The parser keeps the last
// block it read for the frames after it, so the sizes tell where the records are.)
TEST(MvqTarget, FisheyeBlockOnKeyFramesOnly)
{
    TempDir dir("mvqfisheye");
    const MvqOutput plain = ThroughMvq(dir, "plain.mvq", {});
    const MvqOutput out = ThroughMvq(dir, "fisheye.mvq",
                                     {{"fisheye_install_style", 2},
                                      {"fisheye_radius", 700},
                                      {"fisheye_correct_mode_circleX", 960},
                                      {"fisheye_correct_mode_circleY", 540},
                                      {"fisheye_correct_mode", 3}});
    ASSERT_EQ(out.parsed.size(), out.source.size());
    size_t keys = 0;
    for (size_t i = 0; i < out.parsed.size(); ++i) {
        const LQFrameInfo& f = out.parsed[i].info;
        if (f.subType != 0)
            continue;
        SCOPED_TRACE(i);
        ++keys;
        EXPECT_EQ(f.fishinstallstyle, 2);
        EXPECT_EQ(f.fisheyeradius, 700);
        EXPECT_EQ(f.fisheyecircle_x, 960);
        EXPECT_EQ(f.fisheyecircle_y, 540);
        EXPECT_EQ(f.fisheyecorrectmode, 3);
        EXPECT_EQ(out.parsed[i].body, plain.parsed[i].body);
    }
    ASSERT_GE(keys, 1u);
    EXPECT_EQ(out.bytes, plain.bytes + 16 * keys);
    // Without the correct mode the block is not set: no frame carries one.
    const MvqOutput unset = ThroughMvq(dir, "nofisheye.mvq", {{"fisheye_install_style", 2}, {"fisheye_radius", 700}});
    EXPECT_EQ(unset.bytes, plain.bytes);
    for (const Frame& f : unset.parsed)
        EXPECT_EQ(f.info.fishinstallstyle, 0);
}

// The header's check bytes: every check type gives frames whose check our parser finds to
// hold (a check of another kind would fail it); the disable value leaves the 8-byte check
// record out of every frame.
TEST(MvqTarget, HeaderCheckBytesChooseTheFrameCheck)
{
    // Frames without a date of their own carry the writer's clock: fixed here, so that
    // writes a second apart can be compared byte for byte.
    struct FixedClock {
        FixedClock() { Tavemo::Sorvane::SetClockForTest([]() -> int64_t { return 1700000000; }); }
        ~FixedClock() { Tavemo::Sorvane::SetClockForTest(nullptr); }
    } fixedClock;
    TempDir dir("mvqcheck");
    const MvqOutput plain = ThroughMvq(dir, "plain.mvq", {});
    for (int type : {1, 2, 3}) {
        SCOPED_TRACE(type);
        const MvqOutput checked = ThroughMvq(dir, "check" + std::to_string(type) + ".mvq",
                                             {{"mvq_exheaderdata_checkType", type}});
        ASSERT_EQ(checked.parsed.size(), plain.parsed.size());
        EXPECT_EQ(checked.bytes, plain.bytes);
        // Type 1 is the writer's own default; the others give other check values.
        EXPECT_EQ(remuxel_test::readFile(dir.file("check" + std::to_string(type) + ".mvq")) ==
                      remuxel_test::readFile(dir.file("plain.mvq")),
                  type == 1);
        for (size_t i = 0; i < checked.parsed.size(); ++i) {
            EXPECT_EQ(checked.parsed[i].info.validity, 0) << i;
            EXPECT_EQ(checked.parsed[i].body, plain.parsed[i].body) << i;
        }
    }
    const MvqOutput unchecked = ThroughMvq(dir, "unchecked.mvq", {{"mvq_unable_exheaderdata_checkType", 1}});
    ASSERT_EQ(unchecked.parsed.size(), plain.parsed.size());
    EXPECT_EQ(unchecked.bytes + 8 * plain.parsed.size(), plain.bytes);
    for (size_t i = 0; i < unchecked.parsed.size(); ++i)
        EXPECT_EQ(unchecked.parsed[i].body, plain.parsed[i].body) << i;
}
