// Sample-rate converter: a stream converts alike whole or cut into pieces of
// any size; a 1 kHz tone keeps its frequency and level through up- and
// downsampling (zero crossings and a Goertzel filter judge); the output stays
// within the room the interface promises; and the argument rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "AudioResample.h"
#include "TestSupport.h"
#include "resample/AudioResampleHandle.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

std::vector<int16_t> Tone(double hz, int rate, double seconds, double amplitude)
{
    std::vector<int16_t> s(static_cast<size_t>(rate * seconds));
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * kPi * hz * static_cast<double>(i) / rate)));
    return s;
}

std::vector<uint8_t> ToBytes(const std::vector<int16_t>& s, int offset = 2)
{
    std::vector<uint8_t> b(s.size() * static_cast<size_t>(offset), 0);
    for (size_t i = 0; i < s.size(); ++i) {
        const uint16_t u = static_cast<uint16_t>(s[i]);
        b[i * static_cast<size_t>(offset)] = static_cast<uint8_t>(u & 0xFF);
        b[i * static_cast<size_t>(offset) + 1] = static_cast<uint8_t>(u >> 8);
    }
    return b;
}

std::vector<int16_t> ToSamples(const std::vector<uint8_t>& b)
{
    std::vector<int16_t> s(b.size() / 2);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<int16_t>(static_cast<uint16_t>(b[2 * i] | b[2 * i + 1] << 8));
    return s;
}

// Owns one converter handle.
class Resampler {
public:
    Resampler(int inRate, int outRate, int step = 2)
    {
        EXPECT_EQ(Audio_Resample_Create(&m_h), 0);
        const AudioResampleConfig cfg{inRate, outRate, step};
        EXPECT_EQ(Audio_Resample_Config(m_h, &cfg), 0);
        m_in = inRate;
        m_out = outRate;
        m_step = step;
    }
    ~Resampler() { Audio_Resample_Destroy(m_h); }
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    AudioResampleHandle* handle() { return m_h; }

    // Converts one piece into a buffer of exactly the promised room, so that
    // AddressSanitizer catches any byte written beyond it.
    std::vector<uint8_t> Convert(const uint8_t* data, size_t len, int offset = 2)
    {
        const int64_t samples = static_cast<int64_t>(len) / offset;
        const int64_t room = (samples * m_out / m_in + 1) * m_step;
        std::vector<uint8_t> inCopy(data, data + len);
        std::vector<uint8_t> out(static_cast<size_t>(room));
        AudioInBuf in{inCopy.data(), m_in, static_cast<int32_t>(len), 16, offset, 1};
        AudioInBuf o{out.data(), 0, 0, 0, 0, 0};
        EXPECT_EQ(Audio_Resample_Process(m_h, &in, &o), 0);
        EXPECT_LE(o.dataLen, room);
        EXPECT_EQ(o.frequency, m_out);
        EXPECT_EQ(o.channels, 1);
        EXPECT_EQ(o.depth, 16);
        EXPECT_EQ(o.offset, m_step);
        out.resize(static_cast<size_t>(o.dataLen));
        return out;
    }
    std::vector<uint8_t> Convert(const std::vector<uint8_t>& b, int offset = 2)
    {
        return Convert(b.data(), b.size(), offset);
    }

private:
    AudioResampleHandle* m_h = nullptr;
    int m_in = 0, m_out = 0, m_step = 2;
};

struct RatePair {
    int in;
    int out;
};

std::string PairName(const ::testing::TestParamInfo<RatePair>& info)
{
    return std::to_string(info.param.in) + "to" + std::to_string(info.param.out);
}

class ResampleSplit : public ::testing::TestWithParam<RatePair> {};

TEST_P(ResampleSplit, PiecesGiveTheSameOutputAsTheWhole)
{
    const RatePair p = GetParam();
    remuxel_test::Rng rng(p.in * 7 + p.out);
    // A tone with noise on top, so that every sample matters.
    std::vector<int16_t> signal = Tone(1000, p.in, 0.5, 12000);
    for (int16_t& s : signal)
        s = static_cast<int16_t>(s + static_cast<int>(rng.below(4001)) - 2000);
    const std::vector<uint8_t> bytes = ToBytes(signal);

    Resampler whole(p.in, p.out);
    const std::vector<uint8_t> expected = whole.Convert(bytes);

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Resampler pieces(p.in, p.out);
        std::vector<uint8_t> got;
        size_t at = 0;
        while (at < bytes.size()) {
            // Pieces of 1 to 600 samples, and now and then a single one.
            size_t n = 2 * (1 + static_cast<size_t>(rng.below(round == 0 ? 3 : 600)));
            n = std::min(n, bytes.size() - at);
            const std::vector<uint8_t> part = pieces.Convert(bytes.data() + at, n);
            got.insert(got.end(), part.begin(), part.end());
            at += n;
        }
        ASSERT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, ResampleSplit,
                         ::testing::Values(RatePair{8000, 16000}, RatePair{8000, 44100}, RatePair{8000, 48000},
                                           RatePair{11025, 8000}, RatePair{16000, 8000}, RatePair{48000, 8000},
                                           RatePair{8000, 8000}),
                         PairName);

// Power of one frequency in a block (Goertzel), normalised so that a sine of
// amplitude A gives A^2 / 2.
double GoertzelPower(const std::vector<int16_t>& s, size_t from, size_t count, double hz, int rate)
{
    const double coeff = 2 * std::cos(2 * kPi * hz / rate);
    double s1 = 0, s2 = 0;
    for (size_t i = from; i < from + count; ++i) {
        const double s0 = s[i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    return 2 * power / (static_cast<double>(count) * static_cast<double>(count));
}

double MeanSquare(const std::vector<int16_t>& s, size_t from, size_t count)
{
    double sum = 0;
    for (size_t i = from; i < from + count; ++i)
        sum += static_cast<double>(s[i]) * s[i];
    return sum / static_cast<double>(count);
}

// Frequency from the upward zero crossings, placed between samples by linear
// interpolation: (crossings - 1) periods between the first and the last.
double ZeroCrossingFrequency(const std::vector<int16_t>& s, size_t from, size_t count, int rate)
{
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = from + 1; i < from + count; ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            const double t = static_cast<double>(i - 1) + static_cast<double>(-s[i - 1]) / (s[i] - s[i - 1]);
            if (first < 0)
                first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0;
    return (crossings - 1) * static_cast<double>(rate) / (last - first);
}

struct ToneCase {
    RatePair rates;
    double hz;
};

class ResampleTone : public ::testing::TestWithParam<ToneCase> {};

TEST_P(ResampleTone, KeepsFrequencyAndLevel)
{
    const ToneCase c = GetParam();
    const double amplitude = 10000;
    Resampler r(c.rates.in, c.rates.out);
    const std::vector<int16_t> out = ToSamples(r.Convert(ToBytes(Tone(c.hz, c.rates.in, 1.0, amplitude))));
    ASSERT_GE(out.size(), static_cast<size_t>(c.rates.out) - 1);

    // Judge the steady part: skip the filter's start and whole periods only.
    const size_t from = static_cast<size_t>(c.rates.out / 10);
    const size_t count = static_cast<size_t>(c.rates.out / 2);

    EXPECT_NEAR(ZeroCrossingFrequency(out, from, count, c.rates.out), c.hz, 0.5);

    const double expected = amplitude * amplitude / 2;
    const double tone = GoertzelPower(out, from, count, c.hz, c.rates.out);
    const double total = MeanSquare(out, from, count);
    // Level within 0.5 dB.
    EXPECT_NEAR(10 * std::log10(tone / expected), 0.0, 0.5);
    // Everything else (images, interpolation error) at least 50 dB below the
    // tone; interpolation without the low-pass leaves images near -40 dB.
    EXPECT_LT(10 * std::log10(std::max(total - tone, 1e-9) / tone), -50.0)
        << "tone " << tone << " total " << total;
}

INSTANTIATE_TEST_SUITE_P(Rates, ResampleTone,
                         ::testing::Values(ToneCase{{8000, 16000}, 1000}, ToneCase{{8000, 44100}, 1000},
                                           ToneCase{{8000, 48000}, 1000}, ToneCase{{16000, 8000}, 1000},
                                           ToneCase{{48000, 8000}, 1000}, ToneCase{{44100, 16000}, 1000}),
                         [](const ::testing::TestParamInfo<ToneCase>& info) {
                             return std::to_string(info.param.rates.in) + "to" +
                                    std::to_string(info.param.rates.out);
                         });

TEST(ResampleImages, UpsamplingSuppressesTheMirrorTone)
{
    // 1 kHz at 8 kHz has its first image at 7 kHz once the rate is doubled.
    Resampler r(8000, 16000);
    const std::vector<int16_t> out = ToSamples(r.Convert(ToBytes(Tone(1000, 8000, 1.0, 10000))));
    const double tone = GoertzelPower(out, 1600, 8000, 1000, 16000);
    const double image = GoertzelPower(out, 1600, 8000, 7000, 16000);
    EXPECT_LT(10 * std::log10(image / tone), -60.0);
}

TEST(ResampleSteps, DownsamplingByTwoTakesEverySecondSample)
{
    // The first output is the sample before the first input: 0 after creation.
    Resampler r(16000, 8000);
    const std::vector<int16_t> in = {100, 200, 300, 400, 500, 600};
    const std::vector<int16_t> out = ToSamples(r.Convert(ToBytes(in)));
    EXPECT_EQ(out, (std::vector<int16_t>{0, 200, 400}));
}

TEST(ResampleSteps, UpsamplingByTwoGivesTwoFilteredSamplesPerInput)
{
    Resampler r(8000, 16000);
    const std::vector<int16_t> in(50, 1000);
    const std::vector<int16_t> out = ToSamples(r.Convert(ToBytes(in)));
    ASSERT_EQ(out.size(), 100u);
    // A constant passes the low-pass at unity gain once its 64 taps are full.
    for (size_t i = 80; i < out.size(); ++i)
        EXPECT_NEAR(out[i], 1000, 2) << i;
}

TEST(ResampleSteps, EqualRatesCopyOneSamplePerOffset)
{
    Resampler r(8000, 8000);
    const std::vector<int16_t> in = {1, 2, 3, 4, 5, 6};
    // With offset 4 only every second 16-bit value is a sample.
    const std::vector<int16_t> out = ToSamples(r.Convert(ToBytes(in), 4));
    EXPECT_EQ(out, (std::vector<int16_t>{1, 3, 5}));
}

TEST(ResampleSteps, OddLengthReadsOnlyWholeSamples)
{
    Resampler r(8000, 8000);
    const std::vector<uint8_t> in = {0x10, 0x00, 0x20};
    EXPECT_EQ(ToSamples(r.Convert(in)), (std::vector<int16_t>{16}));
}

TEST(ResampleTaps, SymmetricWithZeroEndsAndUnityGain)
{
    Resampler r(8000, 44100);
    const AudioResampleHandle* h = r.handle();
    int64_t sum = 0;
    for (int i = 0; i < AudioResampleHandle::kTaps; ++i) {
        EXPECT_EQ(h->taps[i], h->taps[AudioResampleHandle::kTaps - 1 - i]) << i;
        sum += h->taps[i];
    }
    EXPECT_EQ(h->taps[0], 0);
    EXPECT_NEAR(static_cast<double>(sum), 32768.0, 32768.0 * 0.02);
}

TEST(ResampleConfig, RefusalsKeepTheSettings)
{
    Resampler r(8000, 16000);
    AudioResampleHandle* h = r.handle();
    int16_t taps[AudioResampleHandle::kTaps];
    std::copy(h->taps, h->taps + AudioResampleHandle::kTaps, taps);

    struct Case {
        const char* name;
        AudioResampleConfig cfg;
        int answer;
    };
    const Case cases[] = {
        {"step 1", {8000, 8000, 1}, -2},
        {"negative input rate", {-8000, 8000, 2}, -1},
        {"output rate 0 would divide by zero", {8000, 0, 2}, -1},
        {"input rate 0", {0, 8000, 2}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Audio_Resample_Config(h, &c.cfg), c.answer);
        EXPECT_EQ(h->inRate, 8000);
        EXPECT_EQ(h->outRate, 16000);
        EXPECT_EQ(h->step, 2);
    }
    EXPECT_EQ(Audio_Resample_Config(h, nullptr), -1);
    EXPECT_EQ(Audio_Resample_Config(nullptr, &cases[0].cfg), -1);

    // Downsampling designs no taps; the earlier ones stay.
    const AudioResampleConfig down{16000, 8000, 2};
    ASSERT_EQ(Audio_Resample_Config(h, &down), 0);
    EXPECT_TRUE(std::equal(taps, taps + AudioResampleHandle::kTaps, h->taps));
}

TEST(ResampleProcess, ArgumentAnswers)
{
    Resampler r(8000, 16000);
    std::vector<uint8_t> in(8, 0), out(64, 0);
    struct Case {
        const char* name;
        AudioInBuf in;
        int answer;
    };
    const Case cases[] = {
        {"no bytes", {in.data(), 8000, 0, 16, 2, 1}, -2},
        {"offset 1", {in.data(), 8000, 8, 16, 1, 1}, -3},
        {"stereo", {in.data(), 8000, 8, 16, 4, 2}, -4},
        {"input frequency 0", {in.data(), 0, 8, 16, 2, 1}, -5},
        {"negative input frequency", {in.data(), -8000, 8, 16, 2, 1}, -5},
        {"null data", {nullptr, 8000, 8, 16, 2, 1}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioInBuf i = c.in;
        AudioInBuf o{out.data(), 0, 0, 0, 0, 0};
        EXPECT_EQ(Audio_Resample_Process(r.handle(), &i, &o), c.answer);
        EXPECT_EQ(o.dataLen, 0);
    }
    AudioInBuf i{in.data(), 8000, 8, 16, 2, 1};
    AudioInBuf o{out.data(), 0, 0, 0, 0, 0};
    // Four samples at 1 Hz to 1 GHz: the output length would not fit its
    // 32-bit field.
    i.frequency = 1;
    Resampler huge(1, 1 << 30);
    EXPECT_EQ(Audio_Resample_Process(huge.handle(), &i, &o), -2);
    EXPECT_EQ(o.dataLen, 0);
    i.frequency = 8000;
    EXPECT_EQ(Audio_Resample_Process(nullptr, &i, &o), -1);
    EXPECT_EQ(Audio_Resample_Process(r.handle(), nullptr, &o), -1);
    EXPECT_EQ(Audio_Resample_Process(r.handle(), &i, nullptr), -1);
    EXPECT_EQ(Audio_Resample_Destroy(nullptr), -1);
    AudioResampleHandle* fresh = nullptr;
    ASSERT_EQ(Audio_Resample_Create(&fresh), 0);
    EXPECT_EQ(fresh->inRate, 8000);
    EXPECT_EQ(fresh->outRate, 8000);
    EXPECT_EQ(Audio_Resample_Destroy(fresh), 0);
    EXPECT_EQ(Audio_Resample_Create(nullptr), -1);
}

}  // namespace

namespace {

// The filter as a plain sum over its taps: the oldest of the last 64 samples
// meets tap 0, each product scaled by 2^-6, the sum by 2^-9.
class PlainLowPass {
public:
    explicit PlainLowPass(const int16_t* taps) : m_taps(taps, taps + AudioResampleHandle::kTaps) {}
    int16_t Step(int16_t x)
    {
        m_window.erase(m_window.begin());
        m_window.push_back(x);
        int64_t sum = 0;
        for (int k = 0; k < AudioResampleHandle::kTaps - 1; ++k)
            sum += (static_cast<int64_t>(m_taps[static_cast<size_t>(k)]) * m_window[static_cast<size_t>(k + 1)]) >> 6;
        sum >>= 9;
        return static_cast<int16_t>(std::max<int64_t>(INT16_MIN, std::min<int64_t>(INT16_MAX, sum)));
    }

private:
    std::vector<int16_t> m_taps;
    std::vector<int16_t> m_window = std::vector<int16_t>(AudioResampleHandle::kTaps + 1, 0);
};

}  // namespace

// Loud noise through the filter, with the rates set again before every block
// as the transcoder does: each output is the plain sum over its window.
TEST(ResampleFilter, EqualsThePlainSumAcrossBlocksAndReconfiguration)
{
    for (const RatePair pair : {RatePair{8000, 16000}, RatePair{8000, 48000}, RatePair{16000, 44100}}) {
        SCOPED_TRACE(std::to_string(pair.in) + "to" + std::to_string(pair.out));
        AudioResampleHandle* h = nullptr;
        ASSERT_EQ(Audio_Resample_Create(&h), 0);
        const AudioResampleConfig cfg{pair.in, pair.out, 2};
        ASSERT_EQ(Audio_Resample_Config(h, &cfg), 0);
        PlainLowPass plain(h->taps);
        remuxel_test::Rng rng(static_cast<uint32_t>(pair.out));
        for (int block = 0; block < 5; ++block) {
            ASSERT_EQ(Audio_Resample_Config(h, &cfg), 0);
            for (int i = 0; i < 150; ++i) {
                const std::vector<uint8_t> b = rng.bytes(2);
                const int16_t x = static_cast<int16_t>(static_cast<uint16_t>(b[0] | b[1] << 8));
                int16_t got = 0;
                ASSERT_EQ(Audio_Resample_Filter(h, x, &got), 0);
                ASSERT_EQ(got, plain.Step(x)) << block << "/" << i;
            }
        }
        Audio_Resample_Destroy(h);
    }
}
