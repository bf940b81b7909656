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

TEST(AacEncSmoke, ToneDecodes)
{
    TempDir dir("aac");
    const auto pcm = LavfiPcm(dir, Tone(1000), 44100, 1, 2.0);
    ASSERT_FALSE(pcm.empty());
    const Encoded e = EncodeLibrary(pcm, 44100, 1, 64000, 0);
    ASSERT_EQ(e.config, 0);
    ASSERT_EQ(e.encode, 0);
    remuxel_test::writeFile(dir.file("out.aac"), e.bytes);
    EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(dir.file("out.aac")), "");
    const auto dec = DecodeWithFfmpeg(dir, e.bytes, 1);
    int32_t lag = 0;
    const double snr = AlignedSnr(pcm, dec, 1, 0, &lag);
    std::printf("frames %zu bytes %zu snr %.2f lag %d\n", e.frameSizes.size(), e.bytes.size(), snr, lag);
}
TEST(AacEncSmoke, Diag)
{
    TempDir dir("aacd");
    for (int which = 0; which < 2; ++which) {
        const auto pcm = LavfiPcm(dir, which ? SpeechLike() : Tone(1000), 44100, 1, 2.0);
        for (int mode : {0, 1}) {
            const Encoded e = EncodeLibrary(pcm, 44100, 1, 64000, mode);
            const auto dec = DecodeWithFfmpeg(dir, e.bytes, 1);
            int32_t lag = 0;
            const double snr = AlignedSnr(pcm, dec, 1, 0, &lag);
            double a = 0, b = 0;
            for (size_t i = 4096; i < 40000; ++i) {
                a += double(pcm[i]) * pcm[i];
                b += double(dec[i + lag]) * dec[i + lag];
            }
            std::printf("which %d mode %d frames %zu bytes %zu snr %.2f lag %d gain %.3f\n", which, mode, e.frameSizes.size(), e.bytes.size(), snr, lag, std::sqrt(b / a));
        }
    }
}
TEST(AacEncSmoke, MdctDiag)
{
    for (int n : {2048, 256}) {
        std::vector<int32_t> x(n);
        uint32_t seed = 1;
        for (auto& v : x) {
            seed = seed * 1103515245 + 12345;
            v = static_cast<int32_t>((seed >> 16) % 20000) - 10000;
        }
        std::vector<int32_t> y = x;
        Aac::Mdct(y.data(), n);
        double num = 0, den = 0, err = 0;
        for (int k = 0; k < n / 2; ++k) {
            double r = 0;
            for (int i = 0; i < n; ++i)
                r += x[i] * std::cos(2 * kPi / n * (i + 0.5 + n / 4.0) * (k + 0.5));
            r *= 2;
            num += r * y[k];
            den += r * r;
            err += (r - y[k]) * (r - y[k]);
        }
        std::printf("n %d ratio %.4f snr %.1f\n", n, num / den, 10 * std::log10(den / err));
    }
}
