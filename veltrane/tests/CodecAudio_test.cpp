// Recorded audio that needs one of the framework's decoders on its way into
// TS, MP4, ASF and FLV: G.726 at its four rates (code words made by ffmpeg's
// encoder from a tone), Opus (packets made by libopus) and G.729 (frames of the
// ITU conformance speech sequence, as recorders store them: 10 bytes per
// 10 ms) beside one second of
// H.264 video. The written file must carry the audio track the target asks
// for, decodable by ffmpeg, with the duration that was sent: the re-encoded
// track covers it, ending within one coded frame after it.
#include <gtest/gtest.h>

#include <opus/opus.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AudioCodec.h"
#include "IStreamConv.h"
#include "LindqualAPI.h"
#include "TS/CTSStreamConv.h"
#include "TestSupport.h"
#include "VeltraneTestSupport.h"
#include "asf/CASFStreamConv.h"
#include "avi/CAVIStreamConv.h"
#include "flv/CFLVStreamConv.h"
#include "mp4/CMP4StreamConv.h"

using Tavemo::Lindqual::LQFrameInfo;
using namespace Tavemo::Veltrane;
using remuxel_test::TempDir;

namespace {

struct Frame {
    LQFrameInfo info;
    std::vector<uint8_t> body;
};

// One second of 25-fps H.264, parsed by our parser (made once).
const std::vector<Frame>& Video()
{
    static std::vector<Frame> frames;
    static TempDir dir("codecaudio");
    if (!frames.empty())
        return frames;
    const std::string ts = dir.file("v.ts");
    EXPECT_TRUE(remuxel_test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-t", "1", "-c:v",
                                      "libx264", "-g", "25", "-bf", "0", "-pix_fmt", "yuv420p", "-f", "mpegts", ts}));
    const std::vector<uint8_t> data = remuxel_test::readFile(ts);
    LQHandle parser = LQ_OpenStream(2 * 1024 * 1024);
    EXPECT_NE(parser, LQHandle(0));
    auto drain = [&] {
        for (;;) {
            LQFrameInfo f;
            std::memset(&f, 0, sizeof f);
            if (LQ_GetFrame(parser, &f) != 0)
                break;
            if (f.frameType != 1)
                continue;
            Frame copy;
            copy.info = f;
            copy.body.assign(f.body, f.body + f.bodyLength);
            frames.push_back(std::move(copy));
        }
    };
    LQ_InputData(parser, data.data(), static_cast<int>(data.size()));
    drain();
    LQ_FlushStream(parser);
    drain();
    LQ_Close(parser);
    return frames;
}

// 20-ms audio frames of one second of a 440 Hz tone, which starts `onset`
// seconds in (silence before it).
std::vector<std::vector<uint8_t>> G726Frames(int bitrate, double onset = 0)
{
    static TempDir dir("g726src");
    const std::string when = std::to_string(static_cast<int>(onset * 1000));
    const std::string raw = dir.file("tone" + std::to_string(bitrate) + "_" + when + ".g726");
    EXPECT_TRUE(remuxel_test::ffmpeg({"-f", "lavfi", "-i",
                                      "aevalsrc='0.125*sin(2*PI*440*t)*gte(t\\," + std::to_string(onset) + ")':s=8000",
                                      "-t", "1", "-c:a", "g726", "-b:a", std::to_string(bitrate), "-f", "g726", raw}));
    const std::vector<uint8_t> bytes = remuxel_test::readFile(raw);
    const size_t perFrame = static_cast<size_t>(bitrate / 8 / 50);
    std::vector<std::vector<uint8_t>> frames;
    for (size_t pos = 0; pos + perFrame <= bytes.size() && frames.size() < 50; pos += perFrame)
        frames.emplace_back(bytes.begin() + pos, bytes.begin() + pos + perFrame);
    return frames;
}

#ifdef REMUXEL_ITU_VECTORS_DIR
// 20-ms frames of one second of G.729: the first 100 speech frames of the
// ITU sequence, whose serial format holds one 16-bit word per bit (0x0081 for
// a one) after a sync and a length word.
std::vector<std::vector<uint8_t>> G729Frames()
{
    const std::vector<uint8_t> serial =
        remuxel_test::readFile(std::string(REMUXEL_ITU_VECTORS_DIR) + "/g729/SPEECH.BIT");
    std::vector<std::vector<uint8_t>> frames;
    const size_t frameBytes = 2 * (2 + 80);
    for (size_t pos = 0; pos + frameBytes <= serial.size() && frames.size() < 50; pos += 2 * frameBytes) {
        std::vector<uint8_t> frame(20, 0);
        for (size_t half = 0; half < 2; ++half) {
            for (size_t bit = 0; bit < 80; ++bit) {
                const size_t at = pos + half * frameBytes + 4 + 2 * bit;
                if (serial[at] == 0x81)
                    frame[half * 10 + bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
            }
        }
        frames.push_back(frame);
    }
    return frames;
}
#else
std::vector<std::vector<uint8_t>> G729Frames() { return {}; }
#endif

// As G726Frames, by libopus at `rate`.
std::vector<std::vector<uint8_t>> OpusFrames(int rate, double onset = 0)
{
    OpusEncoder* enc = opus_encoder_create(rate, 1, OPUS_APPLICATION_AUDIO, nullptr);
    EXPECT_NE(enc, nullptr);
    std::vector<std::vector<uint8_t>> frames;
    const int n = rate / 50;
    std::vector<int16_t> pcm(static_cast<size_t>(n));
    for (int f = 0; f < 50 && enc; ++f) {
        for (int i = 0; i < n; ++i) {
            const double t = static_cast<double>(f * n + i) / rate;
            const double v = t < onset ? 0 : 8000 * std::sin(2 * 3.14159265358979 * 440 * t);
            pcm[static_cast<size_t>(i)] = static_cast<int16_t>(v);
        }
        std::vector<uint8_t> packet(1500);
        const int len = opus_encode(enc, pcm.data(), n, packet.data(), 1500);
        EXPECT_GT(len, 0);
        packet.resize(static_cast<size_t>(len > 0 ? len : 0));
        frames.push_back(packet);
    }
    if (enc)
        opus_encoder_destroy(enc);
    return frames;
}

struct Result {
    int audioAnswer = -100;
    std::string codec;
    int rate = 0;
    double seconds = 0;  // of the decoded audio
    std::string errors;
    double audioStart = -1, videoStart = -1;  // the streams' start times
    // Where the decoded audio first rises above 2000 (the tones reach 4096
    // and more), in seconds of the presentation (its start time included);
    // -1 never.
    double onset = -1;
};

// Feeds video and audio frames (two per video frame, the audio starting
// audioLateMs after the first picture) in time order to a converter writing
// `out` and probes what it wrote.
Result Convert(int target, const std::string& out, int32_t encodeType, int rate,
               const std::vector<std::vector<uint8_t>>& audio, int audioLateMs = 0)
{
    Result res;
    std::unique_ptr<IStreamConv> conv;
    if (target == ConvTargetTS)
        conv = std::make_unique<CTSStreamConv>(target);
    else if (target == ConvTargetASFFile)
        conv = std::make_unique<CASFStreamConv>(target);
    else if (target == ConvTargetFLVFile)
        conv = std::make_unique<CFLVStreamConv>(target);
    else if (target == ConvTargetAVI)
        conv = std::make_unique<CAVIStreamConv>(target);
    else
        conv = std::make_unique<CMP4StreamConv>(target);
    EXPECT_EQ(conv->SetOutput(out.c_str(), target == ConvTargetTS ? 1 : 0), 0);
    size_t next = 0;
    const uint32_t audioStart = Video().front().info.timestamp + audioLateMs;
    auto sendAudio = [&](uint32_t before) {
        for (; next < audio.size() && audioStart + next * 20 < before; ++next) {
            std::vector<uint8_t> payload = audio[next];
            LQFrameInfo a;
            std::memset(&a, 0, sizeof a);
            a.frameType = 2;
            a.encodeType = encodeType;
            a.samplespersec = rate;
            a.channels = 1;
            a.bitspersample = 16;
            a.timestamp = audioStart + static_cast<uint32_t>(next) * 20;
            a.body = payload.data();
            a.bodyLength = static_cast<int32_t>(payload.size());
            const int r = conv->StreamConv(nullptr, nullptr, &a);
            if (res.audioAnswer == -100)
                res.audioAnswer = r;
            EXPECT_EQ(r, res.audioAnswer) << "audio frame " << next;
        }
    };
    for (const Frame& frame : Video()) {
        LQFrameInfo v = frame.info;
        v.body = const_cast<uint8_t*>(frame.body.data());
        v.bodyLength = static_cast<int32_t>(frame.body.size());
        v.year = 2024;
        v.month = 5;
        v.day = 6;
        EXPECT_EQ(conv->StreamConv(nullptr, nullptr, &v), 0);
        sendAudio(v.timestamp + 40);
    }
    sendAudio(UINT32_MAX);
    EXPECT_EQ(conv->Finish(), 0);
    conv.reset();

    const nlohmann::json j =
        remuxel_test::ffprobeJson({"-show_entries", "stream=codec_type,codec_name,sample_rate,start_time", out});
    if (j.contains("streams")) {
        for (const auto& s : j["streams"]) {
            const std::string start = s.value("start_time", "N/A");
            const double startTime = start == "N/A" ? -1 : std::stod(start);
            if (s.value("codec_type", "") == "audio") {
                res.codec = s.value("codec_name", "");
                res.rate = std::stoi(s.value("sample_rate", "0"));
                res.audioStart = startTime;
            } else if (s.value("codec_type", "") == "video") {
                res.videoStart = startTime;
            }
        }
    }
    // ffprobe gives AVI streams (which state their start in the stream header)
    // and ASF streams no start time of their own: their first packets tell.
    if (target == ConvTargetAVI || target == ConvTargetASFFile) {
        const nlohmann::json p = remuxel_test::ffprobeJson(
            {"-show_entries", "stream=index,codec_type:packet=stream_index,pts_time,dts_time", "-show_packets", out});
        std::map<int, double*> starts;
        for (const auto& s : p.value("streams", nlohmann::json::array()))
            starts[s.value("index", -1)] = s.value("codec_type", "") == "audio" ? &res.audioStart : &res.videoStart;
        std::map<int, bool> seen;
        for (const auto& k : p.value("packets", nlohmann::json::array())) {
            const int index = k.value("stream_index", -1);
            std::string t = k.value("pts_time", "N/A");
            if (t == "N/A")
                t = k.value("dts_time", "N/A");
            if (t == "N/A" || !starts.count(index))
                continue;
            double& start = *starts[index];
            start = seen[index] ? std::min(start, std::stod(t)) : std::stod(t);
            seen[index] = true;
        }
    }
    if (!res.codec.empty()) {
        const auto r = remuxel_test::runProcess(
            {"ffmpeg", "-v", "error", "-i", out, "-map", "0:a", "-f", "s16le", "-ac", "1", "-c:a", "pcm_s16le", "-"});
        res.errors = r.err;
        if (res.rate > 0) {
            res.seconds = static_cast<double>(r.out.size()) / 2 / res.rate;
            const int64_t onset = veltrane_test::FirstSampleAbove(r.out, 2000);
            if (onset >= 0)
                res.onset = static_cast<double>(onset) / res.rate + res.audioStart;
        }
    }
    return res;
}

// Whether this build's framework has the AAC encoder that MP4 needs for
// these sources.
bool HaveAacEncoder()
{
    Audio_Handle* h = nullptr;
    if (Audio_Codec_Create(&h) != 0)
        return false;
    AUDIO_CODEC_Config cfg{};
    cfg.AUDIO_TYPE = AUDIO_TYPE_AAC_ENC;
    cfg.frequency = 16000;
    cfg.channels = 1;
    cfg.depth = 16;
    cfg.offset = 2;
    cfg.bitrate = 32000;
    cfg.alloc_flag = 1;
    cfg.in_len = 2048;
    testing::internal::CaptureStderr();
    const int rc = Audio_Codec_Config(&h, &cfg);
    testing::internal::GetCapturedStderr();
    Audio_Codec_Destroy(&h);
    return rc == 0;
}

struct Source {
    const char* name;
    int32_t encodeType;
    int rate;
    int bitrate;  // G.726 only
};

const Source kSources[] = {
    {"G.726 40 kbit/s", 27, 8000, 40000}, {"G.726 32 kbit/s", 28, 8000, 32000},
    {"G.726 24 kbit/s", 29, 8000, 24000}, {"G.726 16 kbit/s", 30, 8000, 16000},
    {"Opus 16000 Hz", 38, 16000, 0},      {"Opus 48000 Hz", 38, 48000, 0},
    {"G.729", 8, 8000, 0},
};

std::vector<std::vector<uint8_t>> FramesOf(const Source& s)
{
    if (s.encodeType == 8)
        return G729Frames();
    return s.encodeType == 38 ? OpusFrames(s.rate) : G726Frames(s.bitrate);
}

// The source's frames with its tone from `onset` on (G.729: speech, no tone;
// none without the ITU vectors), and how far the source's own decoding puts
// the tone later (`sourceDelay`, s): Opus decodes with its encoder's look-ahead.
std::vector<std::vector<uint8_t>> TonedFrames(const Source& s, double onset, double* sourceDelay)
{
    *sourceDelay = 0;
    if (s.encodeType == 8)
        return G729Frames();
    if (s.encodeType != 38)
        return G726Frames(s.bitrate, onset);
    OpusEncoder* enc = opus_encoder_create(s.rate, 1, OPUS_APPLICATION_AUDIO, nullptr);
    EXPECT_NE(enc, nullptr);
    if (!enc)
        return {};
    opus_int32 lookahead = 0;
    opus_encoder_ctl(enc, OPUS_GET_LOOKAHEAD(&lookahead));
    opus_encoder_destroy(enc);
    *sourceDelay = static_cast<double>(lookahead) / s.rate;
    return OpusFrames(s.rate, onset);
}

}  // namespace

// One case per source, so that each runs on its own.
class CodecAudioTs : public ::testing::TestWithParam<Source> {};

TEST_P(CodecAudioTs, ReachesTsAsLayerTwo)
{
    const Source& s = GetParam();
    ASSERT_EQ(Video().size(), 25u);
    const auto frames = FramesOf(s);
    if (frames.empty() && s.encodeType == 8)
        GTEST_SKIP() << "ITU vectors not found";
    ASSERT_EQ(frames.size(), 50u);
    TempDir dir("codecaudio_ts");
    const Result r = Convert(ConvTargetTS, dir.file("out.ts"), s.encodeType, s.rate, frames);
    EXPECT_EQ(r.audioAnswer, 0);
    EXPECT_EQ(r.codec, "mp2");
    EXPECT_EQ(r.errors, "");
    // One second sent, at the encoder's 16000 Hz: whole Layer II frames of
    // 1152 samples that cover it and the filter banks' delay of 481 after
    // it, so that a decoder gives its last samples too.
    EXPECT_GE(r.seconds * 16000, 16000 + 481);
    EXPECT_LE(r.seconds * 16000, 16000 + 481 + 1152);
}

// Every G.726 rate takes the same road (the transcoder's own tests cover the
// four code sizes); Opus at a low and the highest rate.
INSTANTIATE_TEST_SUITE_P(Sources, CodecAudioTs,
                         ::testing::Values(kSources[0], kSources[3], kSources[4], kSources[5], kSources[6]),
                         [](const ::testing::TestParamInfo<Source>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     name += *c;
                             return name;
                         });

// MP4, ASF and FLV re-encode these sources to AAC.
void ReachesAacTargets(const std::vector<const Source*>& sources)
{
    ASSERT_EQ(Video().size(), 25u);
    const bool aac = HaveAacEncoder();
    struct Target {
        int type;
        const char* file;
    };
    const Target targets[] = {{ConvTargetMP464, "out.mp4"}, {ConvTargetASFFile, "out.asf"}, {ConvTargetFLVFile, "out.flv"}};
    for (const Target& t : targets) {
        for (const Source* source : sources) {
            const Source& s = *source;
            SCOPED_TRACE(std::string(s.name) + " to " + t.file);
            const auto frames = FramesOf(s);
            if (frames.empty())
                continue;  // no ITU vectors here
            TempDir dir("codecaudio_aac");
            const Result r = Convert(t.type, dir.file(t.file), s.encodeType, s.rate, frames);
            if (!aac) {
                // Without an AAC encoder the audio cannot be carried: refused,
                // never written as something else.
                EXPECT_EQ(r.audioAnswer, 2);
                EXPECT_EQ(r.codec, "");
                continue;
            }
            EXPECT_EQ(r.audioAnswer, 0);
            EXPECT_EQ(r.codec, "aac");
            EXPECT_EQ(r.errors, "");
            // One second sent: whole AAC frames of 1024 samples that cover it
            // (the encoder's 1024 priming samples are not in the track).
            EXPECT_EQ(r.rate, s.rate);
            EXPECT_GE(r.seconds * s.rate, s.rate);
            EXPECT_LE(r.seconds * s.rate, s.rate + 1024);
        }
    }
}

TEST(CodecAudio, G726AndOpusReachMp4AsfAndFlvAsAac) { ReachesAacTargets({&kSources[1], &kSources[4]}); }

TEST(CodecAudio, G729ReachesMp4AsfAndFlvAsAac) { ReachesAacTargets({&kSources[6]}); }

// The AAC encoder's output trails its input by one frame of 1024 samples.
// Every target that re-encodes to AAC keeps the audio where the source had it
// against the video: the audio starts with the video, or 512 ms after it
// where the source's does (a whole number of AAC frames at every rate; AVI
// holds silence up to it), and a tone that starts half a second into
// the source's audio starts half a second into the decoded track (not 1024
// samples later). AVI re-encodes only Opus; raw Opus packets decode with the
// encoder's look-ahead, in the source as well as here. G.729 (speech, no
// tone) is judged by its start.
TEST(CodecAudio, ReencodedAacKeepsItsPlaceAgainstTheVideo)
{
    ASSERT_EQ(Video().size(), 25u);
    if (!HaveAacEncoder())
        GTEST_SKIP() << "no AAC encoder in this build";
    constexpr double kOnset = 0.5;
    struct Case {
        const Source* source;
        int target;
        const char* file;
        int audioLateMs;
    };
    const Case cases[] = {
        {&kSources[4], ConvTargetAVI, "out.avi", 0},       {&kSources[5], ConvTargetAVI, "out.avi", 0},
        {&kSources[1], ConvTargetASFFile, "out.asf", 0},   {&kSources[4], ConvTargetASFFile, "out.asf", 0},
        {&kSources[1], ConvTargetMP464, "out.mp4", 0},     {&kSources[1], ConvTargetFLVFile, "out.flv", 0},
        {&kSources[4], ConvTargetAVI, "out.avi", 512},     {&kSources[5], ConvTargetMP464, "out.mp4", 512},
        {&kSources[1], ConvTargetASFFile, "out.asf", 512}, {&kSources[1], ConvTargetMP464, "out.mp4", 512},
        {&kSources[1], ConvTargetFLVFile, "out.flv", 512}, {&kSources[6], ConvTargetMP464, "out.mp4", 512},
    };
    for (const Case& c : cases) {
        const Source& s = *c.source;
        SCOPED_TRACE(std::string(s.name) + " to " + c.file + " " + std::to_string(c.audioLateMs) + " ms late");
        double sourceDelay = 0;
        const std::vector<std::vector<uint8_t>> frames = TonedFrames(s, kOnset, &sourceDelay);
        if (frames.empty())
            continue;  // no ITU vectors here
        ASSERT_EQ(frames.size(), 50u);
        TempDir dir("codecaudio_onset");
        const Result r = Convert(c.target, dir.file(c.file), s.encodeType, s.rate, frames, c.audioLateMs);
        EXPECT_EQ(r.audioAnswer, 0);
        EXPECT_EQ(r.codec, "aac");
        EXPECT_EQ(r.errors, "");
        const double late = c.audioLateMs / 1000.0;
        // AVI holds silence from the first picture to the sound: its track
        // starts with the pictures, and the tone as late as anywhere.
        EXPECT_NEAR(r.audioStart - r.videoStart, c.target == ConvTargetAVI ? 0 : late, 0.002);
        // Within 3 ms (the tone's first quarter period and the coding noise).
        if (s.encodeType != 8) {
            EXPECT_NEAR(r.onset - r.videoStart, late + kOnset + sourceDelay, 0.003);
        }
    }
}

// Layer II in transport streams: the re-encoded audio is heard where the
// source's is against the pictures, with them or half a second later. A
// decoder's output trails the encoder's input by the filter banks' delay (481
// samples): the first frame starts that far ahead of the source's sound.
TEST(CodecAudio, ReencodedLayerTwoKeepsItsPlaceAgainstTheVideo)
{
    ASSERT_EQ(Video().size(), 25u);
    constexpr double kOnset = 0.5;
    for (const Source* s : {&kSources[1], &kSources[4], &kSources[6]}) {
        for (int lateMs : {0, 500}) {
            SCOPED_TRACE(std::string(s->name) + " " + std::to_string(lateMs) + " ms late");
            double sourceDelay = 0;
            const auto frames = TonedFrames(*s, kOnset, &sourceDelay);
            if (frames.empty())
                continue;  // no ITU vectors here
            TempDir dir("codecaudio_ts_late");
            const Result r = Convert(ConvTargetTS, dir.file("out.ts"), s->encodeType, s->rate, frames, lateMs);
            EXPECT_EQ(r.audioAnswer, 0);
            EXPECT_EQ(r.codec, "mp2");
            ASSERT_GT(r.rate, 0);
            const double late = lateMs / 1000.0;
            EXPECT_NEAR(r.audioStart - r.videoStart, late - 481.0 / r.rate, 0.002);
            // Within 3 ms (the tone's first quarter period and the coding noise).
            if (s->encodeType != 8) {
                EXPECT_NEAR(r.onset - r.videoStart, late + kOnset + sourceDelay, 0.003);
            }
        }
    }
}
