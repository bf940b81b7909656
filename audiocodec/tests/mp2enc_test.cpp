// The MPEG audio Layer II encoder, judged by ffmpeg: a 1 kHz tone coded at
// every sampling frequency, mono and stereo, at the lowest and highest bit
// rates of each version and some between, must decode without a message, with
// the rate, channels, bit rate and frame count the configuration asks for, and
// with the tone at its frequency and level (noise within what the fixed
// allocation gives that bit rate). Also: the argument checks of the library,
// input cut anywhere giving the same bytes as one call, digital silence, the
// fast matrixing against a direct evaluation, and the codec through the
// framework (AUDIO_TYPE 60) with its frame reports and its refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "AudioCodec.h"
#include "AudioCodecTestConfig.h"
#include "TestSupport.h"
#include "mp2enc/Mp2AnalysisFilter.h"
#include "mp2enc/Mp2Enc.h"

using namespace Tavemo::AudioCodec;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;
using remuxel_test::TempDir;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kToneHz = 1000.0;
// Channel levels differ so that a swap or a mix of the channels shows.
constexpr double kLevel[2] = {0.5, 0.25};

// Interleaved 16-bit little-endian PCM of the tone.
std::vector<uint8_t> Tone(int32_t rate, int32_t channels, int32_t samples)
{
    std::vector<uint8_t> pcm;
    pcm.reserve(static_cast<size_t>(samples) * channels * 2);
    for (int32_t i = 0; i < samples; ++i) {
        for (int32_t ch = 0; ch < channels; ++ch) {
            const double v = 32767.0 * kLevel[ch] * std::sin(2 * kPi * kToneHz * i / rate);
            const uint16_t s = static_cast<uint16_t>(static_cast<int16_t>(std::lround(v)));
            pcm.push_back(static_cast<uint8_t>(s & 0xFF));
            pcm.push_back(static_cast<uint8_t>(s >> 8));
        }
    }
    return pcm;
}

AudioInBuf Input(std::vector<uint8_t>& pcm, int32_t rate, int32_t channels)
{
    return AudioInBuf{pcm.data(), rate, static_cast<int32_t>(pcm.size()), 16, 2 * channels, channels};
}

// An open encoder, closed with the test.
class Encoder {
public:
    Encoder() { EXPECT_EQ(MP2_Enc_Open(&h), 0); }
    ~Encoder() { EXPECT_EQ(MP2_Enc_Close(h), 0); }
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;
    int Config(int32_t rate, int32_t kbps, int32_t channels)
    {
        const Mp2EncConfig cfg{rate, kbps * 1000, channels};
        return MP2_Enc_Config(h, &cfg);
    }
    // Codes one buffer into room for every frame it can complete, each at most
    // 1728 bytes (384 kbit/s at 32000 Hz), and one frame held.
    std::vector<uint8_t> Encode(AudioInBuf in, int* answer = nullptr)
    {
        const int64_t frames = std::max<int32_t>(in.dataLen, 0) / std::max<int32_t>(in.offset, 1) / 1152 + 1;
        std::vector<uint8_t> out(static_cast<size_t>(frames * 1728));
        int32_t len = -1;
        const int rc = MP2_Enc_Encode(h, &in, out.data(), &len);
        if (answer)
            *answer = rc;
        else
            EXPECT_EQ(rc, 0);
        out.resize(static_cast<size_t>(rc == 0 ? len : 0));
        return out;
    }
    Mp2Encoder* h = nullptr;
};

std::vector<int16_t> DecodeToPcm(const std::string& path)
{
    const auto r = remuxel_test::runProcess(
        {"ffmpeg", "-v", "error", "-f", "mp3", "-i", path, "-f", "s16le", "-acodec", "pcm_s16le", "-"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    std::vector<int16_t> pcm(r.out.size() / 2);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<int16_t>(static_cast<uint8_t>(r.out[2 * i]) | static_cast<uint8_t>(r.out[2 * i + 1]) << 8);
    return pcm;
}

struct ToneFit {
    double hz = 0;         // from the rising zero crossings
    double levelDb = -200;  // of the fitted tone, relative to full scale
    double snrDb = -200;    // fitted tone against everything else
};

// Fits the tone over one second from 0.2 s on: a whole number of periods, so
// that its sine and cosine are orthogonal to each other and to the mean.
ToneFit MeasureTone(const std::vector<int16_t>& pcm, int32_t channels, int32_t channel, int32_t rate)
{
    ToneFit fit;
    const size_t first = static_cast<size_t>(rate / 5);
    const size_t n = static_cast<size_t>(rate);
    if (pcm.size() / channels < first + n)
        return fit;
    std::vector<double> s(n);
    double mean = 0;
    for (size_t i = 0; i < n; ++i) {
        s[i] = pcm[(first + i) * channels + channel];
        mean += s[i] / n;
    }
    double a = 0;
    double b = 0;
    for (size_t i = 0; i < n; ++i) {
        const double w = 2 * kPi * kToneHz * i / rate;
        a += 2.0 / n * (s[i] - mean) * std::sin(w);
        b += 2.0 / n * (s[i] - mean) * std::cos(w);
    }
    double signal = 0;
    double noise = 0;
    double firstCross = -1;
    double lastCross = -1;
    int crossings = 0;
    for (size_t i = 0; i < n; ++i) {
        const double w = 2 * kPi * kToneHz * i / rate;
        const double tone = a * std::sin(w) + b * std::cos(w);
        signal += tone * tone;
        noise += (s[i] - mean - tone) * (s[i] - mean - tone);
        if (i + 1 < n && s[i] < 0 && s[i + 1] >= 0) {
            const double at = i + -s[i] / (s[i + 1] - s[i]);
            if (firstCross < 0)
                firstCross = at;
            lastCross = at;
            ++crossings;
        }
    }
    if (crossings > 1)
        fit.hz = (crossings - 1) * rate / (lastCross - firstCross);
    const double amplitude = std::hypot(a, b);
    if (amplitude > 0)
        fit.levelDb = 20 * std::log10(amplitude / 32767.0);
    if (signal > 0)
        fit.snrDb = 10 * std::log10(signal / std::max(noise, 1e-9));
    return fit;
}

// Frame length in bytes: 1152 samples of bit rate at the frequency, no padding.
int32_t FrameBytes(int32_t rate, int32_t kbps) { return kbps * 144000 / rate; }

// ---------------------------------------------------------------------------
// The tone at every frequency.

struct ToneCase {
    const char* name;
    int32_t rate;
    int32_t channels;
    int32_t kbps;
    // Per channel, as measured: the level the tone comes out at (dBFS, within
    // 0.5 dB; kGone where the allocation gives its subbands no bits) and the
    // least SNR, with a margin of a few dB.
    double levelDb[2];
    double minSnrDb[2];
};

// The input levels, and the mark of a tone the allocation drops.
constexpr double kIn0 = -6.02;
constexpr double kIn1 = -12.04;
constexpr double kGone = 1.0;

class Mp2Tone : public ::testing::TestWithParam<ToneCase> {};

TEST_P(Mp2Tone, FfmpegDecodesTheToneAsCoded)
{
    const ToneCase& c = GetParam();
    // A length that is not a whole number of frames: the rest stays buffered.
    const int32_t samples = c.rate * 3 / 2 + 700;
    std::vector<uint8_t> pcm = Tone(c.rate, c.channels, samples);
    Encoder e;
    ASSERT_EQ(e.Config(c.rate, c.kbps, c.channels), 0);
    const std::vector<uint8_t> coded = e.Encode(Input(pcm, c.rate, c.channels));
    const int32_t frames = samples / 1152;
    ASSERT_EQ(MP2_Enc_FrameBytes(e.h), FrameBytes(c.rate, c.kbps));
    ASSERT_EQ(coded.size(), static_cast<size_t>(frames) * FrameBytes(c.rate, c.kbps));

    TempDir dir;
    const std::string path = dir.file("out.mp2");
    ASSERT_TRUE(remuxel_test::writeFile(path, coded));
    EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(path, {"-f", "mp3"}), "");
    const nlohmann::json j = remuxel_test::ffprobeJson({"-count_frames", "-show_streams", "-f", "mp3", path});
    ASSERT_TRUE(j.contains("streams") && j["streams"].size() == 1) << j.dump();
    const nlohmann::json& st = j["streams"][0];
    EXPECT_EQ(st.value("codec_name", ""), "mp2");
    EXPECT_EQ(st.value("sample_rate", ""), std::to_string(c.rate));
    EXPECT_EQ(st.value("channels", 0), c.channels);
    EXPECT_EQ(st.value("bit_rate", ""), std::to_string(c.kbps * 1000));
    EXPECT_EQ(st.value("nb_read_frames", ""), std::to_string(frames));

    const std::vector<int16_t> decoded = DecodeToPcm(path);
    EXPECT_EQ(decoded.size(), static_cast<size_t>(frames) * 1152 * c.channels);
    for (int32_t ch = 0; ch < c.channels; ++ch) {
        SCOPED_TRACE("channel " + std::to_string(ch));
        const ToneFit fit = MeasureTone(decoded, c.channels, ch, c.rate);
        if (c.levelDb[ch] == kGone) {
            EXPECT_LT(fit.levelDb, -90.0);
            continue;
        }
        EXPECT_NEAR(fit.hz, kToneHz, 1.0);
        EXPECT_NEAR(fit.levelDb, c.levelDb[ch], 0.5);
        EXPECT_GE(fit.snrDb, c.minSnrDb[ch]);
    }
}

// The allocation follows fixed signal-to-mask ratios, not the signal: what a
// bit rate gives the tone's subbands sets its noise. A tone on the edge of two
// subbands (1 kHz at 16000 and 32000 Hz) keeps its level only when both get
// fine enough steps.
INSTANTIATE_TEST_SUITE_P(
    Rates, Mp2Tone,
    ::testing::Values(
        ToneCase{"Mpeg1Lowest48kMono32", 48000, 1, 32, {kIn0, 0}, {16, 0}},
        // 15 steps for the tone's subband in the louder channel, 7 in the other.
        ToneCase{"Stereo48k128", 48000, 2, 128, {kIn0, -13.2}, {20, 40}},
        ToneCase{"Mpeg1Highest48kStereo384", 48000, 2, 384, {kIn0, kIn1}, {70, 70}},
        ToneCase{"Mono44k192", 44100, 1, 192, {kIn0, 0}, {45, 0}},
        ToneCase{"Stereo44k128", 44100, 2, 128, {kIn0, kIn1}, {22, 22}},
        ToneCase{"Stereo44k64", 44100, 2, 64, {kIn0, kIn1}, {17, 17}},
        ToneCase{"EdgeMono32k32", 32000, 1, 32, {-6.6, 0}, {80, 0}},
        ToneCase{"Stereo32k384", 32000, 2, 384, {kIn0, kIn1}, {75, 75}},
        // Beyond the 192 kbit/s Layer II allows one channel, but coded and
        // decoded all the same: the rate at which the allocation reaches the
        // last entry of every MPEG-1 row.
        ToneCase{"Mono32k384", 32000, 1, 384, {kIn0, 0}, {75, 0}},
        // Only subband 3 of the two the tone lies between gets bits.
        ToneCase{"LowestEdgeMono16k8", 16000, 1, 8, {-16.6, 0}, {70, 0}},
        ToneCase{"EdgeMono16k24", 16000, 1, 24, {-7.5, 0}, {75, 0}},
        ToneCase{"HighestStereo16k160", 16000, 2, 160, {kIn0, kIn1}, {75, 75}},
        ToneCase{"Mono22k64", 22050, 1, 64, {kIn0, 0}, {32, 0}},
        // 4 kbit/s a channel reach subbands 0 and 1 only; the tone is in 2.
        ToneCase{"LowestStereo22k8", 22050, 2, 8, {kGone, kGone}, {0, 0}},
        ToneCase{"Mono24k160", 24000, 1, 160, {kIn0, 0}, {75, 0}},
        ToneCase{"Stereo24k48", 24000, 2, 48, {kIn0, kIn1}, {37, 37}}),
    [](const ::testing::TestParamInfo<ToneCase>& info) { return std::string(info.param.name); });

TEST(Mp2Waveform, LevelStepsWithinFramesComeBackInShape)
{
    // Level steps every 500 samples give the three parts of a frame different
    // scale factors in every pattern, so that all four ways of sending them
    // are used. The decoded waveform is compared sample by sample, 481
    // samples later (the analysis and synthesis windows' delay).
    constexpr int32_t kRate = 48000;
    constexpr int32_t kSamples = kRate;
    constexpr size_t kDelay = 481;
    std::vector<uint8_t> pcm;
    std::vector<double> reference[2];
    for (int32_t i = 0; i < kSamples; ++i) {
        const double levels[3] = {0.6, 0.02, 0.15};
        for (int ch = 0; ch < 2; ++ch) {
            const double v = 32767 * levels[(i / 500) % 3] * kLevel[ch] * 2 * std::sin(2 * kPi * kToneHz * i / kRate);
            const int16_t s = static_cast<int16_t>(std::lround(v));
            reference[ch].push_back(s);
            pcm.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) & 0xFF));
            pcm.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
        }
    }
    Encoder e;
    ASSERT_EQ(e.Config(kRate, 384, 2), 0);
    TempDir dir;
    const std::string path = dir.file("steps.mp2");
    ASSERT_TRUE(remuxel_test::writeFile(path, e.Encode(Input(pcm, kRate, 2))));
    EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(path, {"-f", "mp3"}), "");
    const std::vector<int16_t> decoded = DecodeToPcm(path);
    ASSERT_GE(decoded.size() / 2, static_cast<size_t>(kSamples - 1152));
    for (int ch = 0; ch < 2; ++ch) {
        SCOPED_TRACE("channel " + std::to_string(ch));
        double signal = 0;
        double noise = 0;
        for (size_t i = 1000; i + kDelay < decoded.size() / 2; ++i) {
            const double d = decoded[(i + kDelay) * 2 + ch] - reference[ch][i];
            signal += reference[ch][i] * reference[ch][i];
            noise += d * d;
        }
        // Measured 33.8 dB: the quiet parts carry the noise of the loud part
        // that shares their scale factor's 384 samples.
        EXPECT_GT(10 * std::log10(signal / noise), 31.0);
    }
}

// ---------------------------------------------------------------------------
// Filter bank.

TEST(Mp2Analysis, FastMatrixingMatchesTheDirectSum)
{
    remuxel_test::Rng rng(60);
    double worst = 0;
    for (int round = 0; round < 200; ++round) {
        int64_t y[32];
        for (int64_t& v : y)
            v = static_cast<int64_t>(rng.below(1 << 22)) - (1 << 21);
        int32_t fast[32];
        Tavemo::AudioCodec::Mp2::MatrixSubbands(y, fast);
        double largest = 0;
        double error = 0;
        for (int i = 0; i < 32; ++i) {
            double direct = 0;
            for (int m = 0; m < 32; ++m)
                direct += y[m] * std::cos((2 * i + 1) * m * kPi / 64);
            largest = std::max(largest, std::fabs(direct));
            error = std::max(error, std::fabs(fast[i] - direct));
        }
        worst = std::max(worst, error / largest);
    }
    // The Q15 factors, up to 10 for the last butterflies, leave errors of about
    // 1.5e-4 of the largest output (76 dB below it); a wrong factor or
    // butterfly gives errors of the order of the output.
    EXPECT_LT(worst, 2.5e-4);
}

TEST(Mp2Analysis, FullScaleSineInASubbandCentreReachesTwoToTheTwenty)
{
    for (int sb : {0, 1, 7, 16, 30}) {
        SCOPED_TRACE("subband " + std::to_string(sb));
        Tavemo::AudioCodec::Mp2::CMp2AnalysisFilter filter;
        const double hz = (sb + 0.5) * 48000 / 64.0;
        double energy[32] = {};
        int blocks = 0;
        for (int block = 0; block < 220; ++block) {
            int16_t in[32];
            for (int i = 0; i < 32; ++i)
                in[i] = static_cast<int16_t>(std::lround(32767 * std::sin(2 * kPi * hz * (block * 32 + i) / 48000)));
            int32_t out[32];
            filter.Filter(in, out);
            if (block < 20)
                continue;  // the window fills
            ++blocks;
            for (int k = 0; k < 32; ++k)
                energy[k] += static_cast<double>(out[k]) * out[k];
        }
        // The amplitude of the subband's sine, from its mean power.
        const double amplitude = std::sqrt(2 * energy[sb] / blocks);
        EXPECT_NEAR(amplitude / 1048576.0, 1.0, 0.01);
        for (int k = 0; k < 32; ++k) {
            if (k != sb) {
                EXPECT_LT(std::sqrt(2 * energy[k] / blocks), amplitude * 1e-3) << "subband " << k;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Library arguments.

TEST(Mp2Library, VersionOpenClose)
{
    EXPECT_STREQ(MP2_Enc_GetVersion(), "187075");
    EXPECT_EQ(MP2_Enc_Open(nullptr), -1);
    EXPECT_EQ(MP2_Enc_Close(nullptr), -1);
    Encoder e;
    EXPECT_EQ(MP2_Enc_FrameBytes(e.h), 0);
    EXPECT_EQ(MP2_Enc_FrameBytes(nullptr), 0);
}

TEST(Mp2Library, ConfigurationAnswers)
{
    struct Case {
        const char* name;
        Mp2EncConfig cfg;
        int answer;
        int32_t frameBytes;  // when it succeeds
    };
    const Case cases[] = {
        {"48000 Hz stereo 128 kbit/s", {48000, 128000, 2}, 0, 384},
        {"44100 Hz: never padded", {44100, 128000, 2}, 0, 417},
        {"22050 Hz, low sampling frequency", {22050, 64000, 1}, 0, 417},
        {"bit rate cut to whole kbit/s", {48000, 128999, 1}, 0, 384},
        {"channels 0", {48000, 128000, 0}, -1, 0},
        {"channels 3", {48000, 128000, 3}, -1, 0},
        {"8000 Hz", {8000, 32000, 1}, -2, 0},
        {"11025 Hz", {11025, 32000, 1}, -2, 0},
        {"100 kbit/s is no Layer II rate", {48000, 100000, 2}, -3, 0},
        {"8 kbit/s is no MPEG-1 rate", {48000, 8000, 1}, -3, 0},
        {"384 kbit/s is no low-frequency rate", {24000, 384000, 2}, -3, 0},
        {"free format has no frame length", {48000, 0, 2}, -3, 0},
        {"negative bit rate", {48000, -128000, 2}, -3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Encoder e;
        EXPECT_EQ(MP2_Enc_Config(e.h, &c.cfg), c.answer);
        EXPECT_EQ(MP2_Enc_FrameBytes(e.h), c.frameBytes);
    }
    Encoder e;
    EXPECT_EQ(MP2_Enc_Config(e.h, nullptr), -1);
    const Mp2EncConfig cfg{48000, 128000, 2};
    EXPECT_EQ(MP2_Enc_Config(nullptr, &cfg), -1);
}

TEST(Mp2Library, EncodeArguments)
{
    std::vector<uint8_t> pcm = Tone(48000, 2, 1152);
    uint8_t out[2048];
    struct Case {
        const char* name;
        bool configure;
        void (*edit)(AudioInBuf&);
        int answer;
    };
    const Case cases[] = {
        {"not configured", false, [](AudioInBuf&) {}, -2},
        {"null data", true, [](AudioInBuf& in) { in.data = nullptr; }, -2},
        {"channels 0", true, [](AudioInBuf& in) { in.channels = 0; }, -3},
        {"channels 3", true, [](AudioInBuf& in) { in.channels = 3; }, -3},
        {"length 0", true, [](AudioInBuf& in) { in.dataLen = 0; }, -4},
        {"negative length", true, [](AudioInBuf& in) { in.dataLen = -4; }, -4},
        {"depth 8", true, [](AudioInBuf& in) { in.depth = 8; }, -5},
        {"offset 0", true, [](AudioInBuf& in) { in.offset = 0; }, -6},
        // A stereo encoder reads two samples from every sample frame; with
        // offset 2 the last one would lie beyond the input.
        {"offset 2 for a stereo encoder", true, [](AudioInBuf& in) { in.offset = 2; }, -6},
        {"offset 3 for a stereo encoder", true, [](AudioInBuf& in) { in.offset = 3; }, -6},
        {"a whole frame", true, [](AudioInBuf&) {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Encoder e;
        if (c.configure) {
            ASSERT_EQ(e.Config(48000, 128, 2), 0);
        }
        AudioInBuf in = Input(pcm, 48000, 2);
        c.edit(in);
        int32_t len = -1;
        EXPECT_EQ(MP2_Enc_Encode(e.h, &in, out, &len), c.answer);
        EXPECT_EQ(len, c.answer == 0 ? 384 : 0);
    }
    Encoder e;
    ASSERT_EQ(e.Config(48000, 128, 2), 0);
    AudioInBuf in = Input(pcm, 48000, 2);
    int32_t len = -1;
    EXPECT_EQ(MP2_Enc_Encode(nullptr, &in, out, &len), -1);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(MP2_Enc_Encode(e.h, nullptr, out, &len), -1);
    EXPECT_EQ(MP2_Enc_Encode(e.h, &in, nullptr, &len), -1);
    EXPECT_EQ(MP2_Enc_Encode(e.h, &in, out, nullptr), -1);
}

TEST(Mp2Library, BetweenTwoCalls)
{
    // Refused input and refused configurations change nothing; an accepted
    // configuration starts a new stream, dropping the samples held.
    struct Case {
        const char* name;
        int (*between)(Encoder&);
        int answer;
        bool restarts;
    };
    const Case cases[] = {
        {"a buffer of 24-bit samples",
         [](Encoder& e) {
             std::vector<uint8_t> pcm(600);
             AudioInBuf in = Input(pcm, 44100, 2);
             in.depth = 24;
             int answer = 0;
             EXPECT_TRUE(e.Encode(in, &answer).empty());
             return answer;
         },
         -5, false},
        {"a bit rate Layer II does not have", [](Encoder& e) { return e.Config(44100, 100, 2); }, -3, false},
        {"a new configuration", [](Encoder& e) { return e.Config(44100, 192, 2); }, 0, true},
    };
    std::vector<uint8_t> pcm = Tone(44100, 2, 1152 * 3);
    // Cut inside the second frame, so that samples are held.
    std::vector<uint8_t> first(pcm.begin(), pcm.begin() + 6001);
    std::vector<uint8_t> rest(pcm.begin() + 6001, pcm.end());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Encoder reference;
        ASSERT_EQ(reference.Config(44100, 192, 2), 0);
        const std::vector<uint8_t> expected = reference.Encode(Input(c.restarts ? rest : pcm, 44100, 2));

        Encoder e;
        ASSERT_EQ(e.Config(44100, 192, 2), 0);
        std::vector<uint8_t> got = e.Encode(Input(first, 44100, 2));
        EXPECT_EQ(got.size(), 626u);
        EXPECT_EQ(c.between(e), c.answer);
        if (c.restarts)
            got.clear();
        const std::vector<uint8_t> tail = e.Encode(Input(rest, 44100, 2));
        got.insert(got.end(), tail.begin(), tail.end());
        EXPECT_EQ(got, expected);
    }
}

// ---------------------------------------------------------------------------
// Input cut anywhere.

TEST(Mp2Library, InputCutAnywhereGivesTheSameBytes)
{
    struct Case {
        const char* name;
        int32_t channels;      // of the encoder
        int32_t inChannels;    // of the PCM
        std::vector<size_t> chunks;  // byte lengths, repeated to the end
    };
    const std::vector<Case> cases = {
        {"stereo in odd byte counts", 2, 2, {1, 3, 1001, 4607, 7, 2}},
        {"mono a byte short of a frame, then single bytes", 1, 1, {2303, 1, 1, 5}},
        {"mono one sample frame at a time", 1, 1, {2}},
        {"mono encoder on stereo PCM, cut inside sample frames", 1, 2, {4609, 3, 2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> pcm = Tone(48000, c.inChannels, 1152 * 4 + 100);
        Encoder whole;
        ASSERT_EQ(whole.Config(48000, 192, c.channels), 0);
        AudioInBuf all = Input(pcm, 48000, c.inChannels);
        const std::vector<uint8_t> expected = whole.Encode(all);
        ASSERT_EQ(expected.size(), 4u * 576);

        Encoder cut;
        ASSERT_EQ(cut.Config(48000, 192, c.channels), 0);
        std::vector<uint8_t> got;
        size_t at = 0;
        for (size_t k = 0; at < pcm.size(); ++k) {
            const size_t n = std::min(c.chunks[k % c.chunks.size()], pcm.size() - at);
            AudioInBuf in = all;
            in.data = pcm.data() + at;
            in.dataLen = static_cast<int32_t>(n);
            const std::vector<uint8_t> part = cut.Encode(in);
            got.insert(got.end(), part.begin(), part.end());
            at += n;
        }
        EXPECT_EQ(got, expected);
    }
}

TEST(Mp2Library, MonoEncoderTakesTheFirstChannelOfEachSampleFrame)
{
    std::vector<uint8_t> stereo = Tone(32000, 2, 1152 * 2);
    std::vector<uint8_t> left;
    for (size_t i = 0; i < stereo.size(); i += 4)
        left.insert(left.end(), stereo.begin() + i, stereo.begin() + i + 2);
    Encoder a;
    Encoder b;
    ASSERT_EQ(a.Config(32000, 96, 1), 0);
    ASSERT_EQ(b.Config(32000, 96, 1), 0);
    EXPECT_EQ(a.Encode(Input(stereo, 32000, 2)), b.Encode(Input(left, 32000, 1)));
}

TEST(Mp2Library, OneSampleShortOfAFrameThenOneMore)
{
    std::vector<uint8_t> pcm = Tone(48000, 1, 1152);
    Encoder e;
    ASSERT_EQ(e.Config(48000, 64, 1), 0);
    std::vector<uint8_t> head(pcm.begin(), pcm.begin() + 2302);
    std::vector<uint8_t> last(pcm.begin() + 2302, pcm.end());
    EXPECT_TRUE(e.Encode(Input(head, 48000, 1)).empty());
    EXPECT_EQ(e.Encode(Input(last, 48000, 1)).size(), 192u);
}

// Reads bits most significant first, for taking a frame apart.
class BitReader {
public:
    explicit BitReader(const std::vector<uint8_t>& d) : m_data(d) {}
    uint32_t Get(int n)
    {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++m_pos)
            v = v << 1 | (m_pos / 8 < m_data.size() ? (m_data[m_pos / 8] >> (7 - m_pos % 8)) & 1u : 0u);
        return v;
    }

private:
    const std::vector<uint8_t>& m_data;
    size_t m_pos = 0;
};

TEST(Mp2Library, DigitalSilence)
{
    // 48000 Hz mono at 32 kbit/s uses the table of 8 subbands: allocation
    // fields of 4, 4 and six of 3 bits.
    std::vector<uint8_t> pcm(1152 * 2 * 3, 0);
    Encoder e;
    ASSERT_EQ(e.Config(48000, 32, 1), 0);
    const std::vector<uint8_t> coded = e.Encode(Input(pcm, 48000, 1));
    ASSERT_EQ(coded.size(), 3u * 96);
    BitReader r(coded);
    EXPECT_EQ(r.Get(32), 0xFFFD14C4u);  // MPEG-1 Layer II, no CRC, 32 kbit/s, 48000 Hz, mono, original
    const int fieldBits[8] = {4, 4, 3, 3, 3, 3, 3, 3};
    int allocation[8];
    int allocated = 0;
    for (int sb = 0; sb < 8; ++sb) {
        allocation[sb] = static_cast<int>(r.Get(fieldBits[sb]));
        allocated += allocation[sb] != 0;
    }
    // The fixed signal-to-mask ratios still spend the frame on the lowest subbands.
    EXPECT_GT(allocated, 0);
    int sent[8];
    for (int sb = 0; sb < 8; ++sb)
        sent[sb] = allocation[sb] ? (r.Get(2) == 2 ? 1 : 3) : 0;
    for (int sb = 0; sb < 8; ++sb)
        for (int k = 0; k < sent[sb]; ++k)
            EXPECT_EQ(r.Get(6), 62u) << "subband " << sb;
    EXPECT_EQ(sent[0], 1) << "three equal scale factors are sent once";

    TempDir dir;
    const std::string path = dir.file("silence.mp2");
    ASSERT_TRUE(remuxel_test::writeFile(path, coded));
    for (int16_t v : DecodeToPcm(path))
        ASSERT_EQ(v, 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// Through the framework.

namespace {

class Handle {
public:
    Handle() { EXPECT_EQ(Audio_Codec_Create(&h), 0); }
    ~Handle() { EXPECT_EQ(Audio_Codec_Destroy(&h), 0); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Audio_Handle* h = nullptr;
};

TEST(Mp2Framework, ConfigureVersionAndOutputSize)
{
    Handle handle;
    AUDIO_CODEC_Config cfg = PcmConfig(AUDIO_TYPE_MP2_ENC, 48000, 2, 128000, 4608);
    CaptureStderr();
    ASSERT_EQ(Audio_Codec_Config(&handle.h, &cfg), 0);
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_NE(cfg.out_buf, nullptr);
    // (bit rate x 144 / frequency + 1) x (input length / 2304 + 2) x channels
    EXPECT_EQ(cfg.out_size, (384 + 1) * (2 + 2) * 2);
    const char* version = nullptr;
    EXPECT_EQ(Audio_Codec_Control(&handle.h, 0, &cfg, &version), 0);
    EXPECT_STREQ(version, "187075");
}

TEST(Mp2Framework, OneFrameOfInput)
{
    struct Step {
        int answer;
        std::string lines;
    };
    struct Case {
        const char* name;
        AUDIO_CODEC_Config cfg;
        std::vector<Step> configurations;  // run in turn; the coding follows a last answer of 0
        int32_t depth;                     // of the input
        Step coding;
        int32_t frameBytes;                // of the one frame coded, 0 for none
    };
    AUDIO_CODEC_Config stereoOffset2 = PcmConfig(AUDIO_TYPE_MP2_ENC, 48000, 2, 128000, 4608);
    stereoOffset2.offset = 2;
    const Case cases[] = {
        {"mono, 2304 bytes", PcmConfig(AUDIO_TYPE_MP2_ENC, 24000, 1, 48000, 2304), {{0, ""}}, 16, {0, ""}, 288},
        {"stereo, 4608 bytes", PcmConfig(AUDIO_TYPE_MP2_ENC, 32000, 2, 192000, 4608), {{0, ""}}, 16, {0, ""}, 864},
        // The PCM must be brought to 16000 Hz first; the same configuration
        // then succeeds.
        {"8000 Hz",
         PcmConfig(AUDIO_TYPE_MP2_ENC, 8000, 1, 24000, 320),
         {{AUDIO_CODEC_ERR_RESAMPLE,
           "The frequency seted by yourself is not support!!!; So we has setted frequency to 16000 \n"
           "The inputting raw-pcm should resampled:-14!!!\n"},
          {0, ""}},
         16, {0, ""}, 216},
        // Two bytes cannot hold a sample of each of two channels.
        {"stereo with 2-byte sample frames", stereoOffset2,
         {{AUDIO_CODEC_ERR_INIT, "[MP2_Enc] [error]:\nThe offset is error!!!\nThe Config is error:-3!!!\n"}}, 16,
         {0, ""}, 0},
        {"8-bit samples", PcmConfig(AUDIO_TYPE_MP2_ENC, 48000, 1, 64000, 2304), {{0, ""}}, 8,
         {AUDIO_CODEC_ERR_MAIN,
          "[MP2_Enc] [error]:\nThe AudioInBuf is error!!!\nThe Audio_Codec_Main is error:-5!!!\n"},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Handle handle;
        AUDIO_CODEC_Config cfg = c.cfg;
        int answer = 0;
        for (const Step& step : c.configurations) {
            CaptureStderr();
            answer = Audio_Codec_Config(&handle.h, &cfg);
            EXPECT_EQ(answer, step.answer);
            EXPECT_EQ(GetCapturedStderr(), step.lines);
        }
        if (answer != 0)
            continue;
        std::vector<uint8_t> pcm = Tone(cfg.frequency, cfg.channels, 1152);
        AudioInBuf in = Input(pcm, cfg.frequency, cfg.channels);
        in.depth = c.depth;
        AudioOutBuf out{};
        out.data = cfg.out_buf;
        CaptureStderr();
        EXPECT_EQ(Audio_Codec_Process(&handle.h, &in, &out), c.coding.answer);
        EXPECT_EQ(GetCapturedStderr(), c.coding.lines);
        // The caller's record is left as it was.
        EXPECT_EQ(in.data, pcm.data());
        EXPECT_EQ(in.dataLen, static_cast<int32_t>(pcm.size()));
        if (c.frameBytes == 0) {
            EXPECT_EQ(out.frameCount, 0);
            continue;
        }
        EXPECT_EQ(out.frameCount, 1);
        EXPECT_EQ(out.sampleCount, 1152 * cfg.channels);
        EXPECT_EQ(out.dataLen, c.frameBytes);
        EXPECT_EQ(out.frameLen[0], c.frameBytes);
        EXPECT_EQ(out.frameLen[1], 0);
        EXPECT_EQ(out.frequency, cfg.frequency);
        EXPECT_EQ(out.channels, cfg.channels);
    }
}

TEST(Mp2Framework, FramesOfAnyInputCutMatchTheLibrary)
{
    for (int32_t channels : {1, 2}) {
        SCOPED_TRACE(channels);
        std::vector<uint8_t> pcm = Tone(44100, channels, 44100);
        Encoder library;
        ASSERT_EQ(library.Config(44100, 128, channels), 0);
        const std::vector<uint8_t> expected = library.Encode(Input(pcm, 44100, channels));

        Handle handle;
        AUDIO_CODEC_Config cfg = PcmConfig(AUDIO_TYPE_MP2_ENC, 44100, channels, 128000, 3000);
        ASSERT_EQ(Audio_Codec_Config(&handle.h, &cfg), 0);
        std::vector<uint8_t> got;
        int frames = 0;
        int samples = 0;
        size_t at = 0;
        const size_t chunks[] = {3000, 1, 9999, 577};
        for (size_t k = 0; at < pcm.size(); ++k) {
            const size_t n = std::min(chunks[k % 4], pcm.size() - at);
            AudioInBuf in{pcm.data() + at, 44100, static_cast<int32_t>(n), 16, 2 * channels, channels};
            AudioOutBuf out{};
            out.data = cfg.out_buf;
            ASSERT_EQ(Audio_Codec_Process(&handle.h, &in, &out), 0);
            int32_t sum = 0;
            for (int i = 0; i < out.frameCount; ++i) {
                EXPECT_EQ(out.frameLen[i], 417);
                sum += out.frameLen[i];
            }
            EXPECT_EQ(sum, out.dataLen);
            got.insert(got.end(), out.data, out.data + out.dataLen);
            frames += out.frameCount;
            samples += out.sampleCount;
            at += n;
        }
        EXPECT_EQ(got, expected);
        EXPECT_EQ(frames, 44100 / 1152);
        EXPECT_EQ(samples, frames * 1152 * channels);
    }
}

}  // namespace
