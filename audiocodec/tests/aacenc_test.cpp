// The fixed-point AAC encoder. Its integer primitives against their formulas
// in double precision over dense ranges; its codebooks and band tables as
// complete prefix codes and full partitions; its ADTS output judged by ffmpeg
// (silent decoding, AAC LC with the configured rate and channels, one frame
// per 1024 samples less the three frames of look-ahead); the decoded signal
// against the input after cross-correlation alignment (SNR measured at
// 64 kbit/s mono); the bit rate over 60 s; block switching on a click; the
// six-channel layout with its LFE element; the library's argument checks and
// the oversized-frame guard; and the codec through the framework (AUDIO_TYPE 64).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "AudioCodec.h"
#include "AudioCodecTestConfig.h"
#include "TestSupport.h"
#include "aacenc/AacEnc.h"
#include "aacenc/AacEncInternal.h"
#include "aacenc/AacFixed.h"
#include "aacenc/AacHuffTables.h"

using namespace Tavemo::AudioCodec;
using remuxel_test::TempDir;

namespace {

constexpr double kPi = 3.14159265358979323846;

std::vector<int16_t> ToSamples(const std::vector<uint8_t>& bytes)
{
    std::vector<int16_t> s(bytes.size() / 2);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return s;
}

std::vector<uint8_t> ToBytes(const std::vector<int16_t>& s)
{
    std::vector<uint8_t> b(s.size() * 2);
    for (size_t i = 0; i < s.size(); ++i) {
        b[2 * i] = static_cast<uint8_t>(static_cast<uint16_t>(s[i]) & 0xFF);
        b[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(s[i]) >> 8);
    }
    return b;
}

// Interleaved PCM made by ffmpeg from a lavfi expression source.
std::vector<int16_t> LavfiPcm(const TempDir& dir, const std::string& source, int32_t rate, int32_t channels,
                              double seconds)
{
    const std::string out = dir.file("src.raw");
    if (!remuxel_test::ffmpeg({"-f", "lavfi", "-i", source, "-t", std::to_string(seconds), "-ar", std::to_string(rate),
                               "-ac", std::to_string(channels), "-f", "s16le", "-c:a", "pcm_s16le", out}))
        return {};
    return ToSamples(remuxel_test::readFile(out));
}

std::string Tone(double hz, double amp = 0.5) { return "aevalsrc=" + std::to_string(amp) + "*sin(2*PI*" + std::to_string(hz) + "*t):s=48000"; }

// A voiced, speech-like signal: harmonics of a gliding pitch under a
// syllable envelope.
std::string SpeechLike()
{
    return "aevalsrc='0.3*(0.5+0.5*sin(2*PI*3*t))*(sin(2*PI*(140+20*sin(2*PI*0.7*t))*t)+0.6*sin(4*PI*(140+20*sin(2*PI*0.7*t))*t)"
           "+0.4*sin(6*PI*(140+20*sin(2*PI*0.7*t))*t)+0.25*sin(10*PI*(140+20*sin(2*PI*0.7*t))*t))':s=48000";
}

struct Encoded {
    int config = 0;
    int encode = 0;
    std::vector<uint8_t> bytes;
    std::vector<int32_t> frameSizes;
};

// Through the library interface, in calls of `chunk` sample frames.
Encoded EncodeLibrary(const std::vector<int16_t>& pcm, int32_t rate, int32_t channels, int32_t bitRate, int32_t mode,
                      int32_t chunk = 1500)
{
    Encoded e;
    AAC_Enc_Handle* h = nullptr;
    EXPECT_EQ(AAC_Enc_Open(&h), 0);
    const AAC_Enc_Param param{rate, channels, bitRate, mode};
    e.config = AAC_Enc_Config(&param, &h);
    if (e.config != 0) {
        AAC_Enc_Close(h);
        return e;
    }
    std::vector<uint8_t> bytes = ToBytes(pcm);
    const size_t step = static_cast<size_t>(chunk) * channels * 2;
    std::vector<uint8_t> out(static_cast<size_t>(channels) * 768 * (chunk / 1024 + 2));
    for (size_t pos = 0; pos < bytes.size(); pos += step) {
        const size_t len = std::min(step, bytes.size() - pos);
        AudioInBuf in{bytes.data() + pos, rate, static_cast<int32_t>(len), 16, 2 * channels, channels};
        int32_t written = -1;
        e.encode = AAC_Enc_Encode(h, &in, out.data(), &written);
        if (e.encode != 0)
            break;
        // ADTS frames one after another: note each one's length.
        for (int32_t p = 0; p + 7 <= written;) {
            const int32_t flen = ((out[p + 3] & 3) << 11) | (out[p + 4] << 3) | (out[p + 5] >> 5);
            if (flen < 7)
                break;
            e.frameSizes.push_back(flen);
            p += flen;
        }
        e.bytes.insert(e.bytes.end(), out.begin(), out.begin() + written);
    }
    EXPECT_EQ(AAC_Enc_Close(h), 0);
    return e;
}

std::vector<int16_t> DecodeWithFfmpeg(const TempDir& dir, const std::vector<uint8_t>& adts, int32_t channels)
{
    const std::string in = dir.file("out.aac");
    const std::string out = dir.file("dec.raw");
    remuxel_test::writeFile(in, adts);
    remuxel_test::ffmpeg({"-i", in, "-ac", std::to_string(channels), "-f", "s16le", "-c:a", "pcm_s16le", out});
    return ToSamples(remuxel_test::readFile(out));
}

// SNR in dB of the decoded channel against the source channel, after the lag
// of the best cross-correlation (0..maxLag samples) is taken out.
double AlignedSnr(const std::vector<int16_t>& ref, const std::vector<int16_t>& dec, int32_t channels, int32_t channel,
                  int32_t* lagOut = nullptr)
{
    const size_t n = ref.size() / channels;
    const size_t m = dec.size() / channels;
    const int32_t maxLag = 4096;
    int32_t bestLag = 0;
    double best = -1e300;
    for (int32_t lag = 0; lag <= maxLag; ++lag) {
        double c = 0;
        for (size_t i = 2048; i + lag < m && i < n && i < 2048 + 8192; ++i)
            c += static_cast<double>(ref[i * channels + channel]) * dec[(i + lag) * channels + channel];
        if (c > best) {
            best = c;
            bestLag = lag;
        }
    }
    double sig = 0, err = 0;
    // Leave out the start (the filter's ramp) and the end (frames held back).
    for (size_t i = 2048; i + bestLag < m && i + 4096 < n; ++i) {
        const double r = ref[i * channels + channel];
        const double d = dec[(i + bestLag) * channels + channel];
        sig += r * r;
        err += (r - d) * (r - d);
    }
    if (lagOut)
        *lagOut = bestLag;
    return err > 0 ? 10 * std::log10(sig / err) : 200.0;
}

}  // namespace


// ---------------------------------------------------------------------------
// Fixed-point primitives against their formulas.

TEST(AacFixedPoint, SquareRootsAndLogarithmsMatchTheirFormulas)
{
    for (uint32_t x = 0; x < (1u << 20); ++x)
        ASSERT_EQ(Aac::IsqrtU32(x), static_cast<uint32_t>(std::floor(std::sqrt(static_cast<double>(x))))) << x;
    remuxel_test::Rng rng(7);
    for (int i = 0; i < 200000; ++i) {
        const uint32_t x = static_cast<uint32_t>(rng.next());
        const uint64_t r = Aac::IsqrtU32(x);
        ASSERT_TRUE(r * r <= x && (r + 1) * (r + 1) > x) << x;
        const int64_t w = static_cast<int64_t>(rng.next() >> (1 + rng.below(62)));
        const int64_t rw = Aac::IsqrtS64(w);
        ASSERT_TRUE(static_cast<__int128>(rw) * rw <= w && static_cast<__int128>(rw + 1) * (rw + 1) > w) << w;
        ASSERT_EQ(Aac::Log2U32(x), x == 0 ? 0u : static_cast<uint32_t>(31 - __builtin_clz(x))) << x;
    }
    EXPECT_EQ(Aac::IsqrtU32(0xFFFFFFFFu), 65535u);
    EXPECT_EQ(Aac::IsqrtU32(15), 3u);
    EXPECT_EQ(Aac::IsqrtU32(16), 4u);
    EXPECT_EQ(Aac::IsqrtS64(INT64_MAX), 3037000499);
    EXPECT_EQ(Aac::WideBitLength(2), 0);
    EXPECT_EQ(Aac::WideBitLength(3), 1);
    EXPECT_EQ(Aac::WideBitLength(1024), 9);
    EXPECT_EQ(Aac::WideBitLength(1025), 10);
    EXPECT_EQ(Aac::Log2U32(256), 8u);

    // The natural logarithm in integer + Q15 form within the table's
    // interpolation error, over every power of two and dense values between.
    int16_t ip = -1, fp = -1;
    Aac::NaturalLog(1, &ip, &fp);
    EXPECT_EQ(ip, 0);
    EXPECT_EQ(fp, 0);
    Aac::NaturalLog(0, &ip, &fp);
    EXPECT_EQ(ip, 0);
    EXPECT_EQ(fp, 0);
    Aac::NaturalLog(-5, &ip, &fp);
    EXPECT_EQ(ip, 0);
    EXPECT_EQ(fp, 0);
    Aac::NaturalLog(1 << 20, &ip, &fp);
    EXPECT_EQ(ip, 13);
    EXPECT_NEAR(ip + fp / 32768.0, std::log(1 << 20), 1e-3);
    for (int64_t x = 1; x <= INT32_MAX; x += 1 + x / 4096) {
        Aac::NaturalLog(static_cast<int32_t>(x), &ip, &fp);
        ASSERT_GE(fp, 0);
        ASSERT_LT(fp, 32768);
        ASSERT_NEAR(ip + fp / 32768.0, std::log(static_cast<double>(x)), 1.5e-3) << x;
    }
    for (int e = 0; e <= 30; ++e)
        for (int f = 0; f < 32768; f += 97) {
            const double want = std::pow(2.0, e + f / 32768.0);
            ASSERT_NEAR(Aac::PowerOfTwo(static_cast<int16_t>(e), static_cast<int16_t>(f)), want, want * 2e-4 + 1) << e << " " << f;
        }
}

TEST(AacFixedPoint, MultiplyShiftsAndBasicOperators)
{
    remuxel_test::Rng rng(11);
    for (int i = 0; i < 200000; ++i) {
        const int32_t a = static_cast<int32_t>(rng.next()), b = static_cast<int32_t>(rng.next());
        const int64_t p = static_cast<int64_t>(a) * b;
        // Floor of the exact quotient, its low 32 bits.
        const long double q24 = std::floor(static_cast<long double>(p) / (1 << 24));
        ASSERT_EQ(Aac::MulShift24(a, b), static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(q24))));
        ASSERT_EQ(Aac::MulShift14(16384, a), a);
        const int32_t sa = static_cast<int16_t>(a), sb = static_cast<int16_t>(b);
        ASSERT_EQ(Aac::MulShift7(sa, sb), static_cast<int32_t>(std::floor(sa * static_cast<double>(sb) / 128)));
        ASSERT_EQ(Aac::MulShift6(sa, sb), static_cast<int32_t>(std::floor(sa * static_cast<double>(sb) / 64)));
        ASSERT_EQ(Aac::MulShift12(sa, sb), static_cast<int32_t>(std::floor(sa * static_cast<double>(sb) / 4096)));
        const int16_t x = static_cast<int16_t>(sa), y = static_cast<int16_t>(sb);
        ASSERT_EQ(Aac::add(x, y), std::clamp(sa + sb, -32768, 32767));
        ASSERT_EQ(Aac::sub(x, y), std::clamp(sa - sb, -32768, 32767));
        ASSERT_EQ(Aac::mult(x, y), std::clamp((sa * sb) >> 15, -32768, 32767));
        const int64_t lm = 2 * static_cast<int64_t>(sa) * sb;
        ASSERT_EQ(Aac::L_mult(x, y), static_cast<int32_t>(std::min<int64_t>(lm, INT32_MAX)));
        ASSERT_EQ(Aac::L_add(a, b), static_cast<int32_t>(std::clamp<int64_t>(int64_t{a} + b, INT32_MIN, INT32_MAX)));
        ASSERT_EQ(Aac::L_sub(a, b), static_cast<int32_t>(std::clamp<int64_t>(int64_t{a} - b, INT32_MIN, INT32_MAX)));
        const int16_t n = static_cast<int16_t>(rng.below(16));
        ASSERT_EQ(Aac::shl(x, n), static_cast<int16_t>(std::clamp<int64_t>(int64_t{sa} * (1 << n), -32768, 32767)));
        ASSERT_EQ(Aac::shr(x, n), static_cast<int16_t>(sa >> n));
        const int16_t ln = static_cast<int16_t>(rng.below(31));
        ASSERT_EQ(Aac::L_shl(a, ln), static_cast<int32_t>(std::clamp<int64_t>(int64_t{a} * (int64_t{1} << ln), INT32_MIN, INT32_MAX)));
        ASSERT_EQ(Aac::L_shr(a, ln), a >> ln);
        if (a != 0) {
            // Normalised into 0x40000000..0x7FFFFFFF or its negative mirror.
            const int16_t nl = Aac::norm_l(a);
            const int64_t shifted = static_cast<int64_t>(a) * (int64_t{1} << nl);
            ASSERT_TRUE((shifted >= 0x40000000 && shifted <= INT32_MAX) || (shifted < -0x40000000 && shifted >= INT32_MIN) ||
                        shifted == -0x40000000)
                << a;
        }
    }
    EXPECT_EQ(Aac::L_mult(-32768, -32768), 0x7FFFFFFF);
    EXPECT_EQ(Aac::negate(-32768), 32767);
    EXPECT_EQ(Aac::negate(5), -5);
    EXPECT_EQ(Aac::norm_l(0), 0);
    EXPECT_EQ(Aac::norm_l(-1), 31);
    EXPECT_EQ(Aac::norm_l(1), 30);
    EXPECT_EQ(Aac::shr(-5, 20), -1);
    EXPECT_EQ(Aac::shr(5, 20), 0);
    EXPECT_EQ(Aac::shl(1, 20), 32767);
    EXPECT_EQ(Aac::shl(-1, 20), -32768);
    EXPECT_EQ(Aac::L_shr(-5, 40), -1);
    EXPECT_EQ(Aac::L_msu(0, 16384, 16384), -0x20000000);
    EXPECT_EQ(Aac::extract_h(0x12345678), 0x1234);
    EXPECT_EQ(Aac::extract_l(0x12345678), 0x5678);
    const int16_t v[] = {3, -4, 5};
    EXPECT_EQ(Aac::SumOfSquares(v, 0, 3), 50);
    EXPECT_EQ(Aac::SumOfSquares(v, 1, 2), 16);
}

// The filterbank's integer MDCT against the transform in double precision,
// and the quantiser's tables against their formulas.
TEST(AacFixedPoint, MdctAndQuantiserTablesMatchTheirFormulas)
{
    for (int n : {2048, 256}) {
        std::vector<int32_t> x(n);
        remuxel_test::Rng rng(static_cast<uint64_t>(n));
        for (auto& v : x)
            v = static_cast<int32_t>(rng.below(40000)) - 20000;
        std::vector<int32_t> y = x;
        Aac::Mdct(y.data(), n);
        double sig = 0, err = 0;
        for (int k = 0; k < n / 2; ++k) {
            double r = 0;
            for (int i = 0; i < n; ++i)
                r += x[i] * std::cos(2 * kPi / n * (i + 0.5 + n / 4.0) * (k + 0.5));
            r *= 2;
            sig += r * r;
            err += (r - y[k]) * (r - y[k]);
        }
        EXPECT_GT(10 * std::log10(sig / err), 60.0) << n;
    }
    for (int i = 0; i <= 8192; ++i)
        ASSERT_EQ(Aac::Pow43(i), static_cast<int32_t>(std::pow(i, 4.0 / 3.0) * 4096)) << i;
    for (int d = -20; d <= 123; ++d) {
        const double want = d < 0 ? 0 : std::pow(2.0, d / 4.0);
        ASSERT_NEAR(Aac::BandEnergyScale(d), want, want * 1e-4 + 1) << d;
    }
    EXPECT_EQ(Aac::GlobalThreshold(100), 21626);
    EXPECT_EQ(Aac::GlobalThreshold(300), 7208);
    // Scale factors: 16/3 log2(s / 2^20).
    for (int32_t s = 1; s < (1 << 24); s += 1 + s / 64)
        ASSERT_NEAR(Aac::ScalefactorOf(s), 16.0 / 3.0 * std::log2(s / 1048576.0), 2.0) << s;
    const int32_t* wl = Aac::SineWindowLong();
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ(wl[i], static_cast<int32_t>(16384 * std::sin((i + 0.5) * kPi / 2048)));
}

// Every codebook is a complete prefix code with the standard's sizes (a
// single wrong digit of a codeword or length breaks one of the two), and the
// band tables partition 1024 and 128 lines with the standard's band counts.
TEST(AacTables, CodebooksAreCompletePrefixCodesAndBandsPartitionTheFrame)
{
    EXPECT_EQ(Aac::kScalefactorBook.count, 121);
    std::vector<const Aac::HuffBook*> books{&Aac::kScalefactorBook};
    const int sizes[12] = {0, 81, 81, 81, 81, 81, 81, 64, 64, 169, 169, 289};
    for (int b = 1; b <= 11; ++b) {
        EXPECT_EQ(Aac::kSpectralBooks[b].count, sizes[b]);
        books.push_back(&Aac::kSpectralBooks[b]);
    }
    for (size_t k = 0; k < books.size(); ++k) {
        const Aac::HuffCodeword* cw = books[k]->codewords;
        const int count = books[k]->count;
        double kraft = 0;
        for (int i = 0; i < count; ++i) {
            const uint32_t ci = cw[i].code;
            ASSERT_LT(ci, 1u << cw[i].length) << k << " " << i;
            kraft += std::ldexp(1.0, -cw[i].length);
            for (int j = 0; j < count; ++j) {
                const uint32_t cj = cw[j].code;
                if (i != j && cw[i].length <= cw[j].length) {
                    ASSERT_NE(cj >> (cw[j].length - cw[i].length), ci) << "book " << k << ": " << i << " prefixes " << j;
                }
            }
        }
        EXPECT_DOUBLE_EQ(kraft, 1.0) << k;
    }
    const int longCounts[12] = {41, 41, 47, 49, 49, 51, 47, 47, 43, 43, 43, 40};
    const int shortCounts[12] = {12, 12, 12, 14, 14, 14, 15, 15, 15, 15, 15, 15};
    for (int i = 0; i < 12; ++i) {
        const AacSrInfo& r = AacSrRow(i);
        EXPECT_EQ(r.numLong, longCounts[i]);
        EXPECT_EQ(r.numShort, shortCounts[i]);
        int sum = 0;
        for (int b = 0; b < r.numLong; ++b) {
            EXPECT_EQ(r.longWidths[b] % 4, 0);
            sum += r.longWidths[b];
        }
        EXPECT_EQ(sum, 1024) << i;
        sum = 0;
        for (int b = 0; b < r.numShort; ++b)
            sum += r.shortWidths[b];
        EXPECT_EQ(sum, 128) << i;
    }
    EXPECT_EQ(AacSampleRateIndex(44100), 4);
    EXPECT_EQ(AacSampleRateIndex(8000), 11);
    EXPECT_EQ(AacSampleRateIndex(92017), 0);
    EXPECT_EQ(AacSampleRateIndex(92016), 1);
    EXPECT_EQ(AacSampleRateIndex(11502), 9);
    EXPECT_EQ(AacSampleRateIndex(11501), 10);
}

// ---------------------------------------------------------------------------
// Output judged by ffmpeg.

namespace {

// Speech-like signal with a click every half second, so that short blocks
// occur as well.
std::string SpeechWithClicks()
{
    std::string s = SpeechLike();
    s.insert(s.rfind("':s="), "+0.8*lt(mod(t\\,0.5)\\,0.0005)");
    return s;
}

struct Probe {
    std::string codec, profile;
    int32_t rate = 0, channels = 0;
    int64_t packets = -1;
};

Probe ProbeAudio(const std::string& path)
{
    Probe p;
    const auto j = remuxel_test::ffprobeJson({"-count_packets", "-show_streams", "-select_streams", "a:0", path});
    if (!j.contains("streams") || j["streams"].empty())
        return p;
    const auto& s = j["streams"][0];
    p.codec = s.value("codec_name", "");
    p.profile = s.value("profile", "");
    p.rate = std::stoi(s.value("sample_rate", "0"));
    p.channels = s.value("channels", 0);
    p.packets = std::stoll(s.value("nb_read_packets", "-1"));
    return p;
}

struct MatrixCase {
    int32_t rate;
    int32_t channels;
    int32_t bitRate;
};

class AacFfmpegMatrix : public ::testing::TestWithParam<MatrixCase> {};

}  // namespace

TEST_P(AacFfmpegMatrix, DecodesSilentlyAsLcWithRateChannelsAndFrameCount)
{
    const MatrixCase c = GetParam();
    TempDir dir("aacm");
    const auto pcm = LavfiPcm(dir, SpeechWithClicks(), c.rate, c.channels, 1.2);
    ASSERT_FALSE(pcm.empty());
    const Encoded e = EncodeLibrary(pcm, c.rate, c.channels, c.bitRate, 0);
    ASSERT_EQ(e.config, 0);
    ASSERT_EQ(e.encode, 0);
    const std::string path = dir.file("out.aac");
    remuxel_test::writeFile(path, e.bytes);
    EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(path, {"-xerror"}), "");
    const Probe p = ProbeAudio(path);
    EXPECT_EQ(p.codec, "aac");
    EXPECT_EQ(p.profile, "LC");
    EXPECT_EQ(p.rate, c.rate);
    EXPECT_EQ(p.channels, c.channels);
    // One frame per 1024 sample frames, less the three of the look-ahead
    // that the library interface never flushes.
    const int64_t frames = static_cast<int64_t>(pcm.size() / c.channels / 1024) - 3;
    EXPECT_EQ(p.packets, frames);
    EXPECT_EQ(static_cast<int64_t>(e.frameSizes.size()), frames);
    for (int32_t len : e.frameSizes)
        EXPECT_LE(len, 768 * c.channels);
}

INSTANTIATE_TEST_SUITE_P(RatesAndChannels, AacFfmpegMatrix,
                         ::testing::Values(MatrixCase{8000, 1, 16000}, MatrixCase{8000, 2, 32000},
                                           MatrixCase{16000, 1, 24000}, MatrixCase{16000, 2, 48000},
                                           MatrixCase{32000, 1, 48000}, MatrixCase{32000, 2, 96000},
                                           MatrixCase{44100, 1, 64000}, MatrixCase{44100, 2, 128000},
                                           MatrixCase{48000, 1, 64000}, MatrixCase{48000, 2, 128000},
                                           MatrixCase{8000, 1, 48000}, MatrixCase{48000, 2, 288000},
                                           MatrixCase{11025, 1, 24000}, MatrixCase{12000, 2, 48000},
                                           MatrixCase{22050, 1, 32000}, MatrixCase{24000, 2, 64000},
                                           MatrixCase{64000, 2, 160000}));

// Quality at 64 kbit/s mono, 44.1 kHz: the decoded tone and speech-like
// signal against the input after alignment. Measured about 22 dB for both;
// the threshold leaves room for platform differences only.
TEST(AacQuality, SnrAt64kMonoAfterAlignment)
{
    TempDir dir("aacq");
    struct Signal {
        std::string source;
        bool fixedLag;  // a pure tone correlates at every period; its lag is the filterbank's
    };
    for (const Signal& s : {Signal{Tone(1000), true}, Signal{SpeechLike(), false}}) {
        const auto pcm = LavfiPcm(dir, s.source, 44100, 1, 2.0);
        ASSERT_FALSE(pcm.empty());
        const Encoded e = EncodeLibrary(pcm, 44100, 1, 64000, 0);
        ASSERT_EQ(e.encode, 0);
        const auto dec = DecodeWithFfmpeg(dir, e.bytes, 1);
        ASSERT_GT(dec.size(), pcm.size() / 2);
        int32_t lag = 0;
        const double snr = AlignedSnr(pcm, dec, 1, 0, &lag);
        if (!s.fixedLag) {
            EXPECT_EQ(lag, 1024) << "the decoder's output trails by one frame";
        }
        EXPECT_GT(snr, 19.0) << s.source;
    }
}

// Sixty seconds at 8 kHz mono, 16 kbit/s: the bytes written average the
// configured rate within 10 %.
TEST(AacQuality, BitRateWithinTenPercentOverSixtySeconds)
{
    TempDir dir("aacr");
    const auto pcm = LavfiPcm(dir, SpeechWithClicks(), 8000, 1, 60.0);
    ASSERT_EQ(pcm.size(), 480000u);
    const Encoded e = EncodeLibrary(pcm, 8000, 1, 16000, 0, 4096);
    ASSERT_EQ(e.encode, 0);
    const double seconds = static_cast<double>(e.frameSizes.size()) * 1024 / 8000;
    const double rate = e.bytes.size() * 8 / seconds;
    EXPECT_NEAR(rate, 16000, 1600);
}

namespace {

// Window sequence of the first element of each ADTS frame (a single channel
// element: id 3 bits, tag 4, global gain 8, reserved bit, then 2 bits).
std::vector<int> WindowSequences(const std::vector<uint8_t>& adts)
{
    std::vector<int> seq;
    for (size_t p = 0; p + 9 < adts.size();) {
        const size_t len = ((adts[p + 3] & 3) << 11) | (adts[p + 4] << 3) | (adts[p + 5] >> 5);
        if (len < 9)
            break;
        size_t bitpos = (p + 7) * 8;
        auto bits = [&adts, &bitpos](int n) {
            uint32_t v = 0;
            for (int i = 0; i < n; ++i, ++bitpos)
                v = (v << 1) | ((adts[bitpos / 8] >> (7 - bitpos % 8)) & 1);
            return v;
        };
        uint32_t id = bits(3);
        if (id == 6) {  // the identification element: skip it
            uint32_t cnt = bits(4);
            if (cnt == 15)
                cnt += bits(8) - 1;
            bitpos += 8 * cnt;
            id = bits(3);
        }
        bits(4);
        bits(8);
        bits(1);
        seq.push_back(id == 0 ? static_cast<int>(bits(2)) : -1);
        p += len;
    }
    return seq;
}

}  // namespace

// A click in quiet noise switches to eight short windows, entered by a
// long-start and left by a long-stop block; steady input stays long.
TEST(AacBlockSwitching, ClickGivesEightShortBlocks)
{
    TempDir dir("aacb");
    const auto pcm = LavfiPcm(dir, "aevalsrc='0.01*sin(2*PI*300*t)+0.9*between(t\\,0.5\\,0.5003)':s=48000", 48000, 1, 1.0);
    ASSERT_FALSE(pcm.empty());
    const Encoded e = EncodeLibrary(pcm, 48000, 1, 64000, 0);
    ASSERT_EQ(e.encode, 0);
    const std::vector<int> seq = WindowSequences(e.bytes);
    ASSERT_EQ(seq.size(), e.frameSizes.size());
    // The click at sample 24000 lies in frame 23 (0-based).
    int shorts = 0;
    for (size_t i = 0; i < seq.size(); ++i) {
        if (seq[i] == AAC_EIGHT_SHORT) {
            ++shorts;
            ASSERT_GT(i, 0u);
            EXPECT_TRUE(seq[i - 1] == AAC_LONG_START || seq[i - 1] == AAC_EIGHT_SHORT);
            ASSERT_LT(i + 1, seq.size());
            EXPECT_TRUE(seq[i + 1] == AAC_LONG_STOP || seq[i + 1] == AAC_EIGHT_SHORT);
            EXPECT_GE(i, 21u);
            EXPECT_LE(i, 25u);
        }
    }
    EXPECT_GE(shorts, 1);
    EXPECT_EQ(seq[5], AAC_ONLY_LONG);
    const std::string path = dir.file("click.aac");
    remuxel_test::writeFile(path, e.bytes);
    EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(path, {"-xerror"}), "");

    // The same without the click never leaves long blocks.
    const auto quiet = LavfiPcm(dir, "aevalsrc='0.01*sin(2*PI*300*t)':s=48000", 48000, 1, 1.0);
    const Encoded q = EncodeLibrary(quiet, 48000, 1, 64000, 0);
    for (int w : WindowSequences(q.bytes))
        EXPECT_EQ(w, AAC_ONLY_LONG);
}

// Six channels: centre, two pairs and the LFE element under channel
// configuration 6; ffmpeg decodes 5.1 and finds the low tone of the last
// input channel on its LFE channel.
TEST(AacChannels, SixChannelsKeepTheLfe)
{
    TempDir dir("aac6");
    const int32_t rate = 48000;
    const int32_t n = 48000;
    const double hz[6] = {1000, 1500, 2000, 2500, 3000, 60};
    std::vector<int16_t> pcm(static_cast<size_t>(n) * 6);
    for (int32_t i = 0; i < n; ++i)
        for (int c = 0; c < 6; ++c)
            pcm[static_cast<size_t>(i) * 6 + c] = static_cast<int16_t>(8000 * std::sin(2 * kPi * hz[c] * i / rate));
    const Encoded e = EncodeLibrary(pcm, rate, 6, 384000, 0);
    ASSERT_EQ(e.config, 0);
    ASSERT_EQ(e.encode, 0);
    const std::string path = dir.file("six.aac");
    remuxel_test::writeFile(path, e.bytes);
    EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(path, {"-xerror"}), "");
    const auto j = remuxel_test::ffprobeJson({"-show_streams", path});
    ASSERT_FALSE(j["streams"].empty());
    EXPECT_EQ(j["streams"][0].value("channels", 0), 6);
    EXPECT_EQ(j["streams"][0].value("channel_layout", ""), "5.1");
    const auto dec = DecodeWithFfmpeg(dir, e.bytes, 6);
    ASSERT_GT(dec.size(), static_cast<size_t>(20000) * 6);
    // Decoded order FL FR FC LFE BL BR; input order C, L, R, BL, BR, LFE.
    const int input[6] = {1, 2, 0, 5, 3, 4};
    for (int out = 0; out < 6; ++out) {
        const double f = hz[input[out]];
        double re = 0, im = 0, energy = 0;
        for (size_t i = 8192; i < 8192 + 9600; ++i) {
            const double v = dec[i * 6 + out];
            re += v * std::cos(2 * kPi * f * i / rate);
            im += v * std::sin(2 * kPi * f * i / rate);
            energy += v * v;
        }
        const double tonePower = 2 * (re * re + im * im) / 9600;
        EXPECT_GT(tonePower / energy, 0.8) << "output channel " << out;
    }
}

// ---------------------------------------------------------------------------
// Library and frame interfaces.

TEST(AacLibrary, ChecksItsArguments)
{
    AAC_Enc_Handle* h = nullptr;
    EXPECT_EQ(AAC_Enc_Open(nullptr), -2);
    ASSERT_EQ(AAC_Enc_Open(&h), 0);
    AAC_Enc_Param p{48000, 7, 64000, 0};
    EXPECT_EQ(AAC_Enc_Config(&p, &h), -8);
    EXPECT_EQ(h->frameBuffer, nullptr);
    EXPECT_EQ(AAC_Enc_Config(nullptr, &h), -2);
    p = {48000, 6, 384000, 0};
    EXPECT_EQ(AAC_Enc_Config(&p, &h), 0);
    p = {44100, 1, 64000, 2 << 4};
    EXPECT_EQ(AAC_Enc_Config(&p, &h), -6);
    p = {44100, 1, 64000, 3 << 4};
    EXPECT_EQ(AAC_Enc_Config(&p, &h), 0);
    p = {8000, 1, 6 * 8000 + 1, 0};
    EXPECT_EQ(AAC_Enc_Config(&p, &h), -6);
    p = {8000, 1, 16000, 1};
    ASSERT_EQ(AAC_Enc_Config(&p, &h), 0);
    int32_t bound = 0;
    EXPECT_EQ(AAC_Enc_GetOutBufSize(h, 4096, &bound), 0);
    EXPECT_EQ(bound, 3 * 768);
    EXPECT_EQ(AAC_Enc_GetOutBufSize(h, 0, &bound), -3);

    std::vector<uint8_t> pcm(4200, 0);
    for (size_t i = 0; i < pcm.size(); i += 2)
        pcm[i + 1] = static_cast<uint8_t>(i * 7 % 64);
    std::vector<uint8_t> out(4 * 768);
    int32_t written = -1;
    AudioInBuf in{pcm.data(), 8000, 3, 16, 2, 1};
    EXPECT_EQ(AAC_Enc_Encode(h, &in, out.data(), &written), -3);
    in.offset = 4;
    in.dataLen = 4;
    EXPECT_EQ(AAC_Enc_Encode(h, &in, out.data(), &written), -7);
    in.offset = 2;
    in.channels = 2;
    EXPECT_EQ(AAC_Enc_Encode(h, &in, out.data(), &written), -8);
    in.channels = 1;
    in.data = nullptr;
    EXPECT_EQ(AAC_Enc_Encode(h, &in, out.data(), &written), -2);
    // 1500 samples: one frame (long blocks only, no look-ahead), 476 kept;
    // 600 more: another frame, 52 kept.
    in.data = pcm.data();
    in.dataLen = 3000;
    ASSERT_EQ(AAC_Enc_Encode(h, &in, out.data(), &written), 0);
    EXPECT_GT(written, 7);
    EXPECT_EQ(h->fill, 476);
    in.dataLen = 1200;
    ASSERT_EQ(AAC_Enc_Encode(h, &in, out.data(), &written), 0);
    EXPECT_GT(written, 7);
    EXPECT_EQ(h->fill, 52);
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0xF1);        // MPEG-4, no CRC
    EXPECT_EQ(out[2] >> 6, 1);      // profile LC
    EXPECT_EQ((out[2] >> 2) & 15, 11);  // 8000 Hz
    EXPECT_EQ(AAC_Enc_Close(h), 0);
    EXPECT_EQ(AAC_Enc_Close(nullptr), -2);
    AAC_Enc_Handle* fresh = nullptr;
    ASSERT_EQ(AAC_Enc_Open(&fresh), 0);
    EXPECT_EQ(AAC_Enc_Close(fresh), -8);
}

// Look-ahead, flush and the frame-size guard of the frame interface.
TEST(AacFrameInterface, LookAheadFlushAndOutputBound)
{
    uint32_t perCall = 0, largest = 0;
    AacEncoder* enc = AacFrameOpen(16000, 1, &perCall, &largest);
    ASSERT_NE(enc, nullptr);
    EXPECT_EQ(perCall, 1024u);
    EXPECT_EQ(largest, 768u);
    AacEncConfig* cfg = AacFrameGetConfig(enc);
    cfg->objectType = AAC_OBJECT_LC;
    cfg->bitRate = 0;
    ASSERT_EQ(AacFrameSetConfig(enc, cfg), 1);
    std::vector<int16_t> frame(1024);
    remuxel_test::Rng rng(3);
    std::vector<uint8_t> out(768);
    for (int call = 1; call <= 6; ++call) {
        for (auto& v : frame)
            v = static_cast<int16_t>(rng.below(2000)) - 1000;
        const int r = AacFrameEncode(enc, frame.data(), 1024, out.data(), 768);
        if (call <= 3)
            EXPECT_EQ(r, 0) << call;
        else
            EXPECT_GT(r, 0) << call;
    }
    for (int flush = 1; flush <= 6; ++flush) {
        const int r = AacFrameEncode(enc, nullptr, 0, out.data(), 768);
        if (flush <= 4)
            EXPECT_GT(r, 0) << flush;
        else
            EXPECT_EQ(r, 0) << flush;
    }
    EXPECT_EQ(AacFrameClose(enc), 0);
    EXPECT_EQ(AacFrameClose(nullptr), -1);

    // Loud noise into a room far below what the quality asks for: the frame
    // is quantised more coarsely until it fits, and still decodes.
    TempDir dir("aacf");
    enc = AacFrameOpen(48000, 2, &perCall, &largest);
    ASSERT_NE(enc, nullptr);
    cfg = AacFrameGetConfig(enc);
    cfg->objectType = AAC_OBJECT_LC;
    cfg->blockTypeControl = 1;
    cfg->quality = 500;
    cfg->bandwidth = 24000;
    ASSERT_EQ(AacFrameSetConfig(enc, cfg), 1);
    std::vector<int16_t> noise(2048);
    std::vector<uint8_t> stream;
    std::vector<uint8_t> small(300 + 64, 0xAB);
    for (int call = 0; call < 8; ++call) {
        for (auto& v : noise)
            v = static_cast<int16_t>(rng.below(60000)) - 30000;
        const int r = AacFrameEncode(enc, noise.data(), 2048, small.data(), 300);
        ASSERT_GT(r, 0);
        ASSERT_LE(r, 300);
        for (size_t i = 300; i < small.size(); ++i)
            ASSERT_EQ(small[i], 0xAB) << "written past the output room";
        const int32_t flen = ((small[3] & 3) << 11) | (small[4] << 3) | (small[5] >> 5);
        EXPECT_EQ(flen, r);
        stream.insert(stream.end(), small.begin(), small.begin() + r);
    }
    AacFrameClose(enc);
    remuxel_test::writeFile(dir.file("small.aac"), stream);
    EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(dir.file("small.aac"), {"-xerror"}), "");
}

// ---------------------------------------------------------------------------
// Through the framework.

TEST(AacFramework, EncodesThroughAudioType64)
{
    Audio_Handle* h = nullptr;
    ASSERT_EQ(Audio_Codec_Create(&h), 0);
    AUDIO_CODEC_Config cfg = PcmConfig(AUDIO_TYPE_AAC_ENC, 44100, 2, 128000, 5000);
    cfg.profile = 2;
    EXPECT_EQ(Audio_Codec_Config(&h, &cfg), -6);
    cfg = PcmConfig(AUDIO_TYPE_AAC_ENC, 44100, 2, 128000, 5000);
    cfg.block_switch = 1;
    ASSERT_EQ(Audio_Codec_Config(&h, &cfg), 0);
    EXPECT_GT(cfg.out_size, 0);
    const char* version = nullptr;
    ASSERT_EQ(Audio_Codec_Control(&h, 0, &cfg, &version), 0);
    EXPECT_STREQ(version, "187627");

    TempDir dir("aacw");
    const auto pcm16 = LavfiPcm(dir, SpeechLike(), 44100, 2, 2.0);
    std::vector<uint8_t> pcm = ToBytes(pcm16);
    std::vector<uint8_t> stream;
    int64_t frames = 0;
    // 5000 bytes a call: one whole frame of 4096 bytes per call, the rest held.
    size_t pos = 0;
    for (; pos + 5000 <= pcm.size(); pos += 5000) {
        AudioInBuf in{pcm.data() + pos, 44100, 5000, 16, 4, 2};
        AudioOutBuf out{};
        out.data = cfg.out_buf;
        ASSERT_EQ(Audio_Codec_Process(&h, &in, &out), 0);
        int32_t sum = 0;
        for (int32_t i = 0; i < out.frameCount; ++i)
            sum += out.frameLen[i];
        EXPECT_EQ(sum, out.dataLen);
        frames += out.frameCount;
        stream.insert(stream.end(), out.data, out.data + out.dataLen);
    }
    EXPECT_EQ(frames, static_cast<int64_t>(pos / 4096));
    // A large input: at most 100 frames a call, the rest on the next calls.
    std::vector<uint8_t> big(4096 * 130);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = pcm[i % pcm.size()];
    AudioInBuf in{big.data(), 44100, static_cast<int32_t>(big.size()), 16, 4, 2};
    AudioOutBuf out{};
    out.data = cfg.out_buf;
    ASSERT_EQ(Audio_Codec_Process(&h, &in, &out), 0);
    EXPECT_EQ(out.frameCount, 100);
    stream.insert(stream.end(), out.data, out.data + out.dataLen);
    EXPECT_EQ(Audio_Codec_Destroy(&h), 0);
    remuxel_test::writeFile(dir.file("fw.aac"), stream);
    EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(dir.file("fw.aac"), {"-xerror"}), "");
}

// MAIN and LTP are written as their stream types (without prediction data)
// and decode as such.
TEST(AacLibrary, MainAndLtpStreamsDecode)
{
    TempDir dir("aaco");
    const auto pcm = LavfiPcm(dir, SpeechWithClicks(), 32000, 2, 1.0);
    for (const auto& [mode, profile] : {std::pair<int32_t, const char*>{1 << 4, "Main"}, {3 << 4, "LTP"}}) {
        const Encoded e = EncodeLibrary(pcm, 32000, 2, 96000, mode);
        ASSERT_EQ(e.config, 0);
        ASSERT_EQ(e.encode, 0);
        const std::string path = dir.file("o.aac");
        remuxel_test::writeFile(path, e.bytes);
        EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(path, {"-xerror"}), "") << profile;
        EXPECT_EQ(ProbeAudio(path).profile, profile);
    }
}

// Three, four and five channels: single + pair, single + pair + single,
// single + two pairs under channel configurations 3, 4 and 5.
TEST(AacChannels, ThreeToFiveChannelsDecode)
{
    TempDir dir("aac35");
    for (int32_t channels : {3, 4, 5}) {
        std::vector<int16_t> pcm(static_cast<size_t>(12000) * channels);
        for (size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = static_cast<int16_t>(6000 * std::sin(2 * kPi * (500.0 + 300 * (i % channels)) * (i / channels) / 24000));
        const Encoded e = EncodeLibrary(pcm, 24000, channels, 48000 * channels, 0);
        ASSERT_EQ(e.encode, 0);
        const std::string path = dir.file("multi.aac");
        remuxel_test::writeFile(path, e.bytes);
        EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(path, {"-xerror"}), "") << channels;
        EXPECT_EQ(ProbeAudio(path).channels, channels);
    }
}

// The input cut anywhere gives the same stream as larger calls.
TEST(AacLibrary, InputCutAnywhereGivesTheSameStream)
{
    TempDir dir("aacc");
    const auto pcm = LavfiPcm(dir, SpeechWithClicks(), 16000, 2, 1.0);
    const Encoded whole = EncodeLibrary(pcm, 16000, 2, 48000, 0, 4096);
    ASSERT_GT(whole.bytes.size(), 1000u);
    for (int32_t chunk : {1, 333, 1024, 1500}) {
        const Encoded cut = EncodeLibrary(pcm, 16000, 2, 48000, 0, chunk);
        EXPECT_EQ(cut.bytes, whole.bytes) << chunk;
    }
}

// ---------------------------------------------------------------------------
// Coding tools: temporal noise shaping, MAIN prediction, long-term prediction.

namespace {

// The encoder's double-precision inverse transform undoes the integer
// filterbank for every block type and transition (what the long-term
// prediction's history rests on): the output trails the input by one frame.
struct BlockRun {
    const char* name;
    std::vector<int32_t> types;
};

}  // namespace

TEST(AacTools, InverseTransformUndoesTheFilterbank)
{
    const std::vector<BlockRun> runs = {
        {"long", {0, 0, 0, 0, 0}},
        {"long start, short, long stop", {0, 1, 2, 2, 3, 0, 0}},
        {"short only", {2, 2, 2, 2, 2}},
    };
    for (const BlockRun& run : runs) {
        AacCoder coder{};
        int16_t overlap[1024] = {};
        double outOverlap[1024] = {};
        std::vector<int16_t> in, out;
        remuxel_test::Rng rng(5);
        for (size_t f = 0; f < run.types.size(); ++f) {
            int16_t frame[1024];
            for (int i = 0; i < 1024; ++i) {
                const size_t n = f * 1024 + static_cast<size_t>(i);
                frame[i] = static_cast<int16_t>(8000 * std::sin(2 * kPi * 440 * n / 16000.0) + rng.below(4000) - 2000.0);
            }
            in.insert(in.end(), frame, frame + 1024);
            coder.blockType = run.types[f];
            int32_t spectrum[2048];
            Aac::Filterbank(coder, frame, spectrum, overlap);
            double lines[1024], rec[1024];
            for (int i = 0; i < 1024; ++i)
                lines[i] = spectrum[i];
            Aac::InverseFilterbank(coder.blockType, lines, rec, outOverlap);
            for (double v : rec)
                out.push_back(static_cast<int16_t>(std::lround(v)));
        }
        double sig = 0, err = 0;
        for (size_t i = 1024; i < out.size(); ++i) {
            const double r = in[i - 1024];
            sig += r * r;
            err += (r - out[i]) * (r - out[i]);
        }
        EXPECT_GT(10 * std::log10(sig / err), 60.0) << run.name;
    }
}

// TNS on a spectrum with a strong temporal envelope: one filter within the
// object type's order limit (12 for LC at any rate, decoders refuse more),
// four-bit indexes, and the decoder's all-pole filter restores the input.
TEST(AacTools, TnsFilterWithinLimitsAndInvertible)
{
    struct Row {
        int32_t rate;
        uint32_t object;
        int32_t maxOrder;
    };
    for (const Row& row : {Row{16000, AAC_OBJECT_LC, 12}, Row{8000, AAC_OBJECT_LTP, 12}, Row{44100, AAC_OBJECT_MAIN, 20},
                           Row{48000, AAC_OBJECT_LC, 12}}) {
        SCOPED_TRACE(row.rate);
        uint32_t perCall = 0, largest = 0;
        AacEncoder* enc = AacFrameOpen(static_cast<uint32_t>(row.rate), 1, &perCall, &largest);
        ASSERT_NE(enc, nullptr);
        AacEncConfig* cfg = AacFrameGetConfig(enc);
        cfg->objectType = row.object;
        cfg->useTns = 1;
        ASSERT_EQ(AacFrameSetConfig(enc, cfg), 1);
        EXPECT_EQ(enc->tnsMaxOrderLong, row.maxOrder);
        // Clicks in a long window: the spectrum rings with their spacing.
        int16_t x[2048] = {};
        for (int i = 100; i < 2048; i += 173)
            x[i] = 20000;
        AacCoder& coder = enc->coder[0];
        const AacSrInfo& sr = *enc->srInfo;
        coder.blockType = AAC_ONLY_LONG;
        coder.nrOfSfb = coder.maxSfb = sr.numLong;
        for (int32_t b = 0, off = 0; b <= sr.numLong; off += b < sr.numLong ? sr.longWidths[b] : 0, ++b)
            coder.sfbOffset[b] = off;
        int16_t overlap[1024];
        std::memcpy(overlap, x, sizeof overlap);
        int32_t spectrum[2048];
        Aac::Filterbank(coder, x + 1024, spectrum, overlap);
        std::vector<int32_t> before(spectrum, spectrum + 1024);
        Aac::TnsEncode(*enc, coder, spectrum);
        ASSERT_EQ(coder.tns.present, 1);
        EXPECT_EQ(coder.tns.numFilters, 1);
        EXPECT_GT(coder.tns.order, 0);
        EXPECT_LE(coder.tns.order, row.maxOrder);
        EXPECT_EQ(coder.tns.length, sr.numLong - enc->tnsMinStartLong);
        for (int32_t i = 0; i < coder.tns.order; ++i) {
            EXPECT_GE(coder.tns.index[i], -8);
            EXPECT_LE(coder.tns.index[i], 7);
        }
        // The filter leaves the bands below its start alone and whitens the rest.
        double eBefore = 0, eAfter = 0;
        for (int32_t i = 0; i < 1024; ++i) {
            if (i < coder.tns.from) {
                EXPECT_EQ(spectrum[i], before[static_cast<size_t>(i)]) << i;
            }
            if (i >= coder.tns.from && i < coder.tns.to) {
                eBefore += static_cast<double>(before[static_cast<size_t>(i)]) * before[static_cast<size_t>(i)];
                eAfter += static_cast<double>(spectrum[i]) * spectrum[i];
            }
        }
        EXPECT_LT(eAfter, eBefore / 1.4);
        std::vector<double> back(spectrum, spectrum + 1024);
        Aac::TnsInverse(coder.tns, back.data());
        for (int32_t i = 0; i < 1024; ++i)
            ASSERT_NEAR(back[static_cast<size_t>(i)], before[static_cast<size_t>(i)], 1e-6 * std::abs(before[static_cast<size_t>(i)]) + 40) << i;
        AacFrameClose(enc);
    }
}

namespace {

struct ToolRun {
    std::vector<uint8_t> adts;
    int32_t frames = 0, tnsFrames = 0, predFrames = 0, ltpFrames = 0;
    std::vector<int16_t> reconstruction;  // the long-term prediction's view of channel 0
};

// Through the frame interface, so that TNS and mid/side can be switched on.
ToolRun EncodeFrames(const std::vector<int16_t>& pcm, int32_t rate, int32_t channels, int32_t bitRate, uint32_t object,
                     bool tns, bool midSide, int32_t control)
{
    ToolRun run;
    uint32_t perCall = 0, largest = 0;
    AacEncoder* enc = AacFrameOpen(static_cast<uint32_t>(rate), static_cast<uint32_t>(channels), &perCall, &largest);
    EXPECT_NE(enc, nullptr);
    if (!enc)
        return run;
    AacEncConfig* cfg = AacFrameGetConfig(enc);
    cfg->objectType = object;
    cfg->useTns = tns ? 1 : 0;
    cfg->allowMidSide = midSide ? 1 : 0;
    cfg->useLfe = 0;
    cfg->bitRate = static_cast<uint32_t>(bitRate / channels);
    cfg->bandwidth = 0;
    cfg->inputFormat = 1;
    cfg->blockTypeControl = control;
    EXPECT_EQ(AacFrameSetConfig(enc, cfg), 1);
    std::vector<uint8_t> out(largest);
    auto note = [&](int r) {
        ASSERT_GE(r, 0);
        if (r == 0)
            return;
        ++run.frames;
        bool tnsUsed = false, pred = false, ltp = false;
        for (int32_t c = 0; c < channels; ++c) {
            tnsUsed |= enc->coder[c].tns.present != 0;
            pred |= enc->coder[c].predictionFlag && enc->coder[c].predResetGroup == 0;
            ltp |= enc->coder[c].ltpFlag != 0;
        }
        run.tnsFrames += tnsUsed;
        run.predFrames += pred;
        run.ltpFrames += ltp;
        run.adts.insert(run.adts.end(), out.begin(), out.begin() + r);
        if (object == AAC_OBJECT_LTP)
            for (int i = 1024; i < 2048; ++i)
                run.reconstruction.push_back(static_cast<int16_t>(std::lround(std::clamp(enc->tools[0].history[i], -32768.0, 32767.0))));
    };
    for (size_t pos = 0; pos + perCall <= pcm.size(); pos += perCall)
        note(AacFrameEncode(enc, pcm.data() + pos, perCall, out.data(), largest));
    for (int k = 0; k < 4; ++k)
        note(AacFrameEncode(enc, nullptr, 0, out.data(), largest));
    AacFrameClose(enc);
    return run;
}

struct ToolCase {
    const char* name;
    int32_t rate, channels, bitRate;
    uint32_t object;
    bool tns, midSide;
    int32_t control;
    std::string (*signal)();
    const char* profile;
    // dB the tool may lose against LC. Measured: TNS +0.3 (speech), +0.2
    // (bursts); MAIN +10 (tone), +5.5 (stereo tones); LTP +20 (tone), +17.6
    // (stereo tones), +3 (tone with clicks, long blocks).
    double margin;
    double minUse;  // share of the frames that must use the tool
};

std::string ToneSignal() { return Tone(1000); }
std::string SpeechSignal() { return SpeechLike(); }
// Two tones, in turn louder on either side.
std::string StereoTones()
{
    return "aevalsrc='0.4*sin(2*PI*440*t)*(1+0.5*sin(2*PI*t))+0.2*sin(2*PI*1320*t)|0.4*sin(2*PI*440*t)*(1-0.5*sin(2*PI*t))+0.2*sin(2*PI*660*t)':s=48000";
}
// A tone with a click every half second: long and short blocks.
std::string ToneWithClicks() { return "aevalsrc='0.4*sin(2*PI*330*t)+0.8*lt(mod(t\\,0.5)\\,0.0005)':s=48000"; }
// Short bursts of a tone: the temporal envelope TNS shapes its noise to.
std::string Bursts() { return "aevalsrc='0.5*sin(2*PI*1500*t)*lt(mod(t\\,0.05)\\,0.004)+0.05*sin(2*PI*300*t)':s=48000"; }

class AacToolMatrix : public ::testing::TestWithParam<ToolCase> {};

}  // namespace

// Every tool against ffmpeg: silent decoding, the object type's profile,
// the tool used in the frames, and the quality against LC on the same
// signal at the same rate (aligned SNR; MAIN and LTP gain on tones and
// speech, TNS trades SNR for noise that follows the envelope).
TEST_P(AacToolMatrix, DecodesWithTheToolAndKeepsQuality)
{
    const ToolCase c = GetParam();
    TempDir dir("aact");
    const auto pcm = LavfiPcm(dir, c.signal(), c.rate, c.channels, 1.5);
    ASSERT_FALSE(pcm.empty());
    const ToolRun lc = EncodeFrames(pcm, c.rate, c.channels, c.bitRate, AAC_OBJECT_LC, false, c.midSide, c.control);
    const ToolRun tool = EncodeFrames(pcm, c.rate, c.channels, c.bitRate, c.object, c.tns, c.midSide, c.control);
    const std::string path = dir.file("tool.aac");
    remuxel_test::writeFile(path, tool.adts);
    EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(path, {"-xerror"}), "");
    const Probe p = ProbeAudio(path);
    EXPECT_EQ(p.profile, c.profile);
    EXPECT_EQ(p.packets, tool.frames);
    const int32_t least = static_cast<int32_t>(c.minUse * tool.frames);
    if (c.tns) {
        EXPECT_GE(tool.tnsFrames, least) << "TNS in too few frames";
    }
    if (c.object == AAC_OBJECT_MAIN) {
        EXPECT_GE(tool.predFrames, least) << "prediction in too few frames";
    }
    if (c.object == AAC_OBJECT_LTP) {
        EXPECT_GE(tool.ltpFrames, least) << "long-term prediction in too few frames";
    }
    std::vector<double> snr;
    for (const ToolRun* r : {&lc, &tool}) {
        const auto dec = DecodeWithFfmpeg(dir, r->adts, c.channels);
        ASSERT_GT(dec.size(), pcm.size() / 2);
        // Outputs start one frame late: the filterbank's delay.
        double sig = 0, err = 0;
        const size_t n = pcm.size() / c.channels;
        for (size_t i = 2048; i + 1024 < dec.size() / c.channels && i + 2048 < n; ++i)
            for (int32_t ch = 0; ch < c.channels; ++ch) {
                const double s = pcm[i * c.channels + ch], d = dec[(i + 1024) * c.channels + ch];
                sig += s * s;
                err += (s - d) * (s - d);
            }
        snr.push_back(10 * std::log10(sig / err));
    }
    EXPECT_GT(snr[1], snr[0] - c.margin) << "LC " << snr[0] << " dB, with the tool " << snr[1] << " dB";
    std::printf("%s: LC %.2f dB, tool %.2f dB; frames %d, TNS %d, prediction %d, LTP %d\n", c.name, snr[0], snr[1],
                tool.frames, tool.tnsFrames, tool.predFrames, tool.ltpFrames);
}

INSTANTIATE_TEST_SUITE_P(
    Tools, AacToolMatrix,
    ::testing::Values(
        ToolCase{"TnsSpeechLc", 44100, 1, 64000, AAC_OBJECT_LC, true, false, 0, SpeechSignal, "LC", 1.0, 0.1},
        ToolCase{"TnsBurstsLongOnly", 16000, 1, 24000, AAC_OBJECT_LC, true, false, 1, Bursts, "LC", 1.0, 0.5},
        ToolCase{"MainTone", 44100, 1, 64000, AAC_OBJECT_MAIN, false, false, 0, ToneSignal, "Main", 0.5, 0.5},
        ToolCase{"MainStereoCommonWindow", 32000, 2, 96000, AAC_OBJECT_MAIN, false, true, 0, StereoTones, "Main", 0.5, 0.5},
        ToolCase{"MainSpeechWithTns", 22050, 1, 32000, AAC_OBJECT_MAIN, true, false, 0, SpeechSignal, "Main", 1.0, 0.0},
        ToolCase{"LtpTone", 44100, 1, 64000, AAC_OBJECT_LTP, false, false, 0, ToneSignal, "LTP", 0.5, 0.5},
        ToolCase{"LtpStereoCommonWindow", 32000, 2, 96000, AAC_OBJECT_LTP, false, true, 0, StereoTones, "LTP", 0.5, 0.5},
        ToolCase{"LtpClicksWithTnsLongOnly", 16000, 1, 24000, AAC_OBJECT_LTP, true, false, 1, ToneWithClicks, "LTP", 1.0, 0.2}),
    [](const ::testing::TestParamInfo<ToolCase>& info) { return std::string(info.param.name); });

// The long-term prediction's history is the signal a decoder reconstructs:
// the encoder's own reconstruction agrees with ffmpeg's decoding far below
// the coding noise, with block switching and with long blocks only (where
// the prediction runs in every frame and any mismatch would build up).
TEST(AacTools, LtpReconstructionAgreesWithTheDecoder)
{
    TempDir dir("aacl");
    const auto pcm = LavfiPcm(dir, ToneWithClicks(), 32000, 1, 1.5);
    struct Row {
        int32_t control;
        bool tns;
    };
    for (const Row& row : {Row{0, false}, Row{1, false}, Row{1, true}}) {
        SCOPED_TRACE(std::to_string(row.control) + (row.tns ? " with TNS" : ""));
        const ToolRun run = EncodeFrames(pcm, 32000, 1, 48000, AAC_OBJECT_LTP, row.tns, false, row.control);
        ASSERT_GT(run.ltpFrames, 5);
        if (row.tns) {
            ASSERT_GT(run.tnsFrames, 0);
        }
        const auto dec = DecodeWithFfmpeg(dir, run.adts, 1);
        ASSERT_GE(dec.size(), run.reconstruction.size());
        double sig = 0, err = 0;
        for (size_t i = 0; i < run.reconstruction.size(); ++i) {
            sig += static_cast<double>(dec[i]) * dec[i];
            err += (static_cast<double>(dec[i]) - run.reconstruction[i]) * (static_cast<double>(dec[i]) - run.reconstruction[i]);
        }
        EXPECT_GT(10 * std::log10(sig / (err + 1e-9)), 60.0);
    }
}
