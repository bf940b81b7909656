// G.726 decoder: the ITU-T Appendix II digital test sequences at all four rates
// (reset, overload and decoder-only sequences, both laws and the cross-law
// outputs), bit-exact through the law conversion and the synchronous coding
// adjustment that the sequences were made with; the linear output of the
// library against ffmpeg's G.726 decoders in both packings; and the library's
// and adapter's rules (unpacking orders, carry across calls, configuration).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "AudioCodec.h"
#include "AudioCodecTestConfig.h"
#include "TestSupport.h"
#include "g711/G711Codec.h"
#include "g726/G726Core.h"
#include "g726/G726Dec.h"

#ifdef REMUXEL_HAVE_SPANDSP
#include <spandsp.h>
#endif

using namespace Tavemo::AudioCodec;
using remuxel_test::TempDir;

namespace {

std::string VectorPath(const std::string& name) { return std::string(REMUXEL_ITU_VECTORS_DIR) + "/g726/" + name; }

// The sequences hold one code per 16-bit little-endian word.
std::vector<int> ReadWords(const std::string& path)
{
    const std::vector<uint8_t> bytes = remuxel_test::readFile(path);
    std::vector<int> words;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        words.push_back(bytes[i] | bytes[i + 1] << 8);
    return words;
}

// The decoder's law output as the recommendation forms it from the 16-bit
// reconstructed signal: magnitudes taken modulo 2^15, A-law on 13 bits with
// negative values one below their magnitude, mu-law on 14 bits.
int Compress(bool alaw, int32_t sr)
{
    const int32_t u = sr & 65535;
    if (u < 32768) {
        const int32_t v = u * 4 > 32767 ? 32767 : u * 4;
        return alaw ? G711ALawCompress(static_cast<int16_t>(v)) : G711MuLawCompress(static_cast<int16_t>(v));
    }
    const int32_t mag = (65536 - u) & 32767;
    int32_t v = alaw ? (mag == 0 ? -1 : -4 * mag) : -4 * mag - 4;
    if (v < -32768)
        v = -32768;
    return alaw ? G711ALawCompress(static_cast<int16_t>(v)) : G711MuLawCompress(static_cast<int16_t>(v));
}

int Expand(bool alaw, int code) { return (alaw ? G711ALawExpand(code) : G711MuLawExpand(code)) >> 2; }

// Neighbouring law codes, one step up or down the value scale.
int StepCode(bool alaw, int code, bool up)
{
    if (alaw) {
        const int x = code ^ 0x55;
        bool positive = x & 0x80;
        int mag = x & 0x7F;
        if (positive == up) {
            if (mag < 127)
                ++mag;
        } else if (mag == 0) {
            positive = !positive;
        } else {
            --mag;
        }
        return ((positive ? 0x80 : 0) | mag) ^ 0x55;
    }
    bool positive = code & 0x80;
    int mag = 127 - (code & 0x7F);
    if (positive == up) {
        if (mag < 127)
            ++mag;
    } else if (mag == 0) {
        // From a zero, one step the other way is the first step of the
        // other sign.
        positive = !positive;
        mag = 1;
    } else {
        --mag;
    }
    return (positive ? 0x80 : 0) | (127 - mag);
}

// Synchronous coding adjustment: the law code is moved one step when
// re-encoding it would not give back the received code word.
int SyncAdjust(bool alaw, int bits, int code, int sp, const G726::Step& step)
{
    const int32_t dx = (Expand(alaw, sp) - step.se) & 65535;
    const int id = G726::Quantize(bits, dx, step.y);
    const int half = 1 << (bits - 1);
    const auto order = [half](int c) { return (c & half) ? (c & (half - 1)) : c + half; };
    if (order(id) < order(code))
        return StepCode(alaw, sp, true);
    if (order(id) > order(code))
        return StepCode(alaw, sp, false);
    return sp;
}

struct Sequence {
    std::string input;
    std::string output;
    int bits;
    bool alawOut;
};

std::vector<Sequence> AllSequences()
{
    std::vector<Sequence> all;
    for (int rate : {16, 24, 32, 40}) {
        const std::string r = std::to_string(rate);
        const int bits = rate / 8;
        for (const char* set : {"rn", "rv"}) {
            const std::string s = set;
            all.push_back({s + r + "fa.i", s + r + "fa.o", bits, true});
            all.push_back({s + r + "fa.i", s + r + "fx.o", bits, false});
            all.push_back({s + r + "fm.i", s + r + "fm.o", bits, false});
            all.push_back({s + r + "fm.i", s + r + "fc.o", bits, true});
        }
        all.push_back({"i" + r, "ri" + r + "fa.o", bits, true});
        all.push_back({"i" + r, "ri" + r + "fm.o", bits, false});
    }
    return all;
}

TEST(G726Conformance, ResetSequencesOfAllRatesAreBitExact)
{
    if (!remuxel_test::readFile(VectorPath("i32")).size())
        GTEST_SKIP() << "ITU vectors not found at " << REMUXEL_ITU_VECTORS_DIR;
    for (const Sequence& seq : AllSequences()) {
        SCOPED_TRACE(seq.input + " -> " + seq.output);
        const std::vector<int> codes = ReadWords(VectorPath(seq.input));
        const std::vector<int> expected = ReadWords(VectorPath(seq.output));
        ASSERT_EQ(codes.size(), expected.size());
        ASSERT_GT(codes.size(), 1000u);
        G726::State state;
        G726::Reset(&state);
        size_t mismatches = 0;
        size_t first = 0;
        for (size_t n = 0; n < codes.size(); ++n) {
            ASSERT_LT(codes[n], 1 << seq.bits);
            const G726::Step step = G726::Decode(&state, seq.bits, codes[n]);
            const int sp = SyncAdjust(seq.alawOut, seq.bits, codes[n], Compress(seq.alawOut, step.sr), step);
            if (sp != expected[n] && mismatches++ == 0)
                first = n;
        }
        EXPECT_EQ(mismatches, 0u) << "first at sample " << first;
    }
}

// Code words packed into bytes, most or least significant bits first.
std::vector<uint8_t> Pack(const std::vector<int>& codes, int bits, bool lsbFirst)
{
    std::vector<uint8_t> out;
    uint32_t acc = 0;
    int fill = 0;
    for (int c : codes) {
        if (lsbFirst)
            acc |= static_cast<uint32_t>(c) << fill;
        else
            acc = acc << bits | static_cast<uint32_t>(c);
        fill += bits;
        while (fill >= 8) {
            if (lsbFirst) {
                out.push_back(static_cast<uint8_t>(acc & 0xFF));
                acc >>= 8;
            } else {
                out.push_back(static_cast<uint8_t>(acc >> (fill - 8)));
                acc &= (1u << (fill - 8)) - 1;
            }
            fill -= 8;
        }
    }
    return out;
}

std::vector<int16_t> ToSamples(const uint8_t* p, size_t bytes)
{
    std::vector<int16_t> s(bytes / 2);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<int16_t>(p[2 * i] | p[2 * i + 1] << 8);
    return s;
}

// Decodes bytes with the library, cut into random pieces.
std::vector<int16_t> LibraryDecode(const std::vector<uint8_t>& bytes, int bits, int flags, uint64_t seed)
{
    G726Decoder* h = nullptr;
    EXPECT_EQ(g726_Dec_Open(&h), 0);
    const G726DecConfig cfg{bits, flags};
    EXPECT_EQ(g726_Dec_Config(h, &cfg), 0);
    std::vector<uint8_t> pcm;
    std::vector<uint8_t> buf(bytes.size() * 8 + 16);
    remuxel_test::Rng rng(seed);
    size_t pos = 0;
    while (pos < bytes.size()) {
        const size_t n = std::min<size_t>(bytes.size() - pos, 1 + rng.below(7));
        AudioOutBuf out{};
        out.data = buf.data();
        const int64_t announced = g726_Dec_OutputBytes(h, static_cast<int64_t>(n));
        EXPECT_LE(announced, static_cast<int64_t>(buf.size()));
        EXPECT_EQ(g726_Dec_Decode(h, bytes.data() + pos, static_cast<int32_t>(n), &out), 0);
        EXPECT_EQ(out.dataLen, announced);
        pcm.insert(pcm.end(), buf.begin(), buf.begin() + out.dataLen);
        pos += n;
    }
    EXPECT_EQ(g726_Dec_Close(&h), 0);
    EXPECT_EQ(h, nullptr);
    return ToSamples(pcm.data(), pcm.size());
}

TEST(G726Library, LinearOutputInBothPackingsMatchesTheCoreAndFfmpeg)
{
    if (!remuxel_test::readFile(VectorPath("i32")).size())
        GTEST_SKIP() << "ITU vectors not found";
    TempDir dir("g726");
    for (int rate : {16, 24, 32, 40}) {
        const int bits = rate / 8;
        SCOPED_TRACE(rate);
        const std::vector<int> codes = ReadWords(VectorPath("rn" + std::to_string(rate) + "fa.i"));
        // The core's reconstructed signal, four times, is the linear output.
        std::vector<int16_t> expected;
        std::vector<bool> saturated;
        G726::State state;
        G726::Reset(&state);
        for (int c : codes) {
            const int32_t v = G726::Decode(&state, bits, c).sr * 4;
            expected.push_back(static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v)));
            saturated.push_back(v > 32767 || v < -32768);
        }
        for (int flags : {0, 1, 16, 17}) {
            const bool lsb = (flags & 15) == 1;
            const std::vector<uint8_t> packed = Pack(codes, bits, lsb);
            const std::vector<int16_t> ours = LibraryDecode(packed, bits, flags, 1000 + flags + rate);
            ASSERT_EQ(ours.size(), packed.size() * 8 / bits);
            EXPECT_TRUE(std::equal(ours.begin(), ours.end(), expected.begin())) << "flags " << flags;
#ifdef REMUXEL_HAVE_SPANDSP
            {
                // libspandsp: "left" packing is most significant bits first.
                g726_state_t* sp = g726_init(nullptr, rate * 1000, G726_ENCODING_LINEAR,
                                             lsb ? G726_PACKING_RIGHT : G726_PACKING_LEFT);
                ASSERT_NE(sp, nullptr);
                std::vector<int16_t> theirs(packed.size() * 8 / bits + 8);
                const int n = g726_decode(sp, theirs.data(), packed.data(), static_cast<int>(packed.size()));
                g726_free(sp);
                theirs.resize(static_cast<size_t>(n));
                EXPECT_EQ(theirs, ours) << "libspandsp, flags " << flags;
            }
#endif

            if (flags >= 16 || !remuxel_test::haveProgram("ffmpeg"))
                continue;
            // ffmpeg's decoders: "g726" reads code words most significant
            // bits first, "g726le" least significant first.
            const std::string in = dir.file("in" + std::to_string(flags));
            const std::string outPath = dir.file("out" + std::to_string(flags) + ".raw");
            ASSERT_TRUE(remuxel_test::writeFile(in, packed));
            ASSERT_TRUE(remuxel_test::ffmpeg({"-f", lsb ? "g726le" : "g726", "-code_size", std::to_string(bits),
                                              "-sample_rate", "8000", "-i", in, "-f", "s16le", outPath}));
            const std::vector<uint8_t> ff = remuxel_test::readFile(outPath);
            const std::vector<int16_t> theirs = ToSamples(ff.data(), ff.size());
            ASSERT_EQ(theirs.size(), ours.size());
            // ffmpeg's decoder is not bit-exact with the recommendation (the
            // ITU sequences and libspandsp are the exact judges): it must
            // agree roughly, at 16 to 32 kbit/s. At 40 kbit/s it departs
            // further (about 7 dB), so there it only has to give the same
            // number of samples.
            double signal = 0;
            double noise = 0;
            for (size_t i = 0; i < ours.size(); ++i) {
                signal += static_cast<double>(ours[i]) * ours[i];
                noise += static_cast<double>(ours[i] - theirs[i]) * (ours[i] - theirs[i]);
            }
            const double snr = 10 * std::log10(signal / std::max(noise, 1.0));
            if (rate != 40) {
                EXPECT_GT(snr, 25.0);
            }
            std::cout << "ffmpeg " << (lsb ? "g726le" : "g726") << " at " << rate << " kbit/s: SNR " << snr
                      << " dB\n";
        }
    }
}

TEST(G726Library, UnpackingCarryAndConfiguration)
{
    G726Decoder* h = nullptr;
    ASSERT_EQ(g726_Dec_Open(&h), 0);
    std::vector<uint8_t> buf(256);
    AudioOutBuf out{};
    out.data = buf.data();
    const uint8_t bytes[10] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x0F, 0xA5};

    // Before a configuration, and with bad arguments.
    G726DecConfig cfg{4, 0};
    EXPECT_EQ(g726_Dec_Config(nullptr, &cfg), -2);
    EXPECT_EQ(g726_Dec_Config(h, nullptr), -2);
    struct BadConfig {
        int32_t bits, flags, answer;
    };
    for (const BadConfig& b : {BadConfig{1, 0, -10}, BadConfig{6, 0, -10}, BadConfig{4, 2, -11},
                               BadConfig{4, 0x20, -11}, BadConfig{4, 0x11, 0}, BadConfig{4, 0x10, 0}}) {
        const G726DecConfig c{b.bits, b.flags};
        EXPECT_EQ(g726_Dec_Config(h, &c), b.answer) << b.bits << " " << b.flags;
    }
    EXPECT_EQ(g726_Dec_Decode(h, bytes, 0, &out), -3);
    EXPECT_EQ(g726_Dec_Decode(h, nullptr, 1, &out), -2);
    EXPECT_EQ(g726_Dec_Decode(h, bytes, 1, nullptr), -2);

    // 32 kbit/s, 10 bytes: 20 samples.
    ASSERT_EQ(g726_Dec_Config(h, &cfg), 0);
    ASSERT_EQ(g726_Dec_Decode(h, bytes, 10, &out), 0);
    EXPECT_EQ(out.dataLen, 40);

    // 24 kbit/s: 1 byte gives 2 samples and keeps 2 bits; 2 more give 6.
    cfg = {3, 0};
    ASSERT_EQ(g726_Dec_Config(h, &cfg), 0);
    ASSERT_EQ(g726_Dec_Decode(h, bytes, 1, &out), 0);
    EXPECT_EQ(out.dataLen, 4);
    ASSERT_EQ(g726_Dec_Decode(h, bytes + 1, 2, &out), 0);
    EXPECT_EQ(out.dataLen, 12);
    const std::vector<int16_t> split = ToSamples(buf.data(), 12);

    // A new configuration drops the carried bits and restarts the state:
    // the same 3 bytes in one call decode like the split calls did after
    // the first configuration.
    ASSERT_EQ(g726_Dec_Decode(h, bytes, 1, &out), 0);  // leaves 2 bits carried
    ASSERT_EQ(g726_Dec_Config(h, &cfg), 0);
    ASSERT_EQ(g726_Dec_Decode(h, bytes, 3, &out), 0);
    ASSERT_EQ(out.dataLen, 16);
    const std::vector<int16_t> whole = ToSamples(buf.data(), 16);
    EXPECT_EQ(std::vector<int16_t>(whole.begin() + 2, whole.end()), split);

    // 4-bit words of byte 0xAB come out A then B, or B then A.
    for (int flags : {0, 1}) {
        G726::State st;
        G726::Reset(&st);
        const int first = flags ? 0xB : 0xA;
        const int second = flags ? 0xA : 0xB;
        const int16_t s1 = static_cast<int16_t>(G726::Decode(&st, 4, first).sr * 4);
        const int16_t s2 = static_cast<int16_t>(G726::Decode(&st, 4, second).sr * 4);
        cfg = {4, flags};
        ASSERT_EQ(g726_Dec_Config(h, &cfg), 0);
        const uint8_t ab = 0xAB;
        ASSERT_EQ(g726_Dec_Decode(h, &ab, 1, &out), 0);
        ASSERT_EQ(out.dataLen, 4);
        EXPECT_EQ(ToSamples(buf.data(), 4), (std::vector<int16_t>{s1, s2})) << "flags " << flags;
    }
    EXPECT_STREQ(g726_Dec_GetVersion(), "187325");
    EXPECT_EQ(g726_Dec_Close(&h), 0);
    EXPECT_EQ(g726_Dec_Close(&h), -2);
}

// Through the framework: the bit rate picks the code size, code_format or
// standard the packing.
std::vector<int16_t> FrameworkDecode(int32_t bitrate, int32_t codeFormat, int32_t standard,
                                     const std::vector<uint8_t>& bytes, AudioOutBuf* last = nullptr)
{
    Audio_Handle* h = nullptr;
    EXPECT_EQ(Audio_Codec_Create(&h), 0);
    AUDIO_CODEC_Config cfg = PcmConfig(AUDIO_TYPE_G726_DEC, 8000, 1, bitrate, 40);
    cfg.code_format = codeFormat;
    cfg.standard = standard;
    EXPECT_EQ(Audio_Codec_Config(&h, &cfg), 0);
    EXPECT_EQ(cfg.out_size, 40 * 8 + 100);
    std::vector<int16_t> pcm;
    for (size_t pos = 0; pos < bytes.size(); pos += 40) {
        std::vector<uint8_t> piece(bytes.begin() + pos, bytes.begin() + std::min(bytes.size(), pos + 40));
        AudioInBuf in{piece.data(), 8000, static_cast<int32_t>(piece.size()), 16, 2, 1};
        AudioOutBuf out{};
        out.data = cfg.out_buf;
        EXPECT_EQ(Audio_Codec_Process(&h, &in, &out), 0);
        EXPECT_EQ(out.frequency, 8000);
        EXPECT_EQ(out.channels, 1);
        EXPECT_EQ(out.frameCount, 1);
        EXPECT_EQ(out.frameLen[0], out.dataLen);
        EXPECT_EQ(out.sampleCount, out.dataLen / 2);
        const std::vector<int16_t> s = ToSamples(out.data, static_cast<size_t>(out.dataLen));
        pcm.insert(pcm.end(), s.begin(), s.end());
        if (last)
            *last = out;
    }
    EXPECT_EQ(Audio_Codec_Destroy(&h), 0);
    return pcm;
}

TEST(G726Framework, RateAndPackingFromTheConfiguration)
{
    remuxel_test::Rng rng(7);
    const std::vector<uint8_t> bytes = rng.bytes(200);
    for (int32_t bitrate : {16000, 24000, 32000, 40000}) {
        SCOPED_TRACE(bitrate);
        const std::vector<int16_t> msb = FrameworkDecode(bitrate, 0, 0, bytes);
        EXPECT_EQ(msb.size(), bytes.size() * 8 / (bitrate / 8000));
        EXPECT_EQ(msb, LibraryDecode(bytes, bitrate / 8000, 0, 1));
        const std::vector<int16_t> lsbByFormat = FrameworkDecode(bitrate, 1, 0, bytes);
        EXPECT_EQ(lsbByFormat, FrameworkDecode(bitrate, 0, 1, bytes));
        EXPECT_EQ(lsbByFormat, LibraryDecode(bytes, bitrate / 8000, 1, 2));
        EXPECT_NE(lsbByFormat, msb);
    }
}

}  // namespace

namespace {

// Any bytes decode: one sample per complete code word, never more.
TEST(G726Library, RandomBytesAtEveryRate)
{
    remuxel_test::Rng rng(726);
    for (int bits = 2; bits <= 5; ++bits) {
        for (int flags : {0, 1}) {
            G726Decoder* h = nullptr;
            ASSERT_EQ(g726_Dec_Open(&h), 0);
            const G726DecConfig cfg{bits, flags};
            ASSERT_EQ(g726_Dec_Config(h, &cfg), 0);
            int64_t totalBits = 0;
            int64_t totalSamples = 0;
            for (int round = 0; round < 50; ++round) {
                const std::vector<uint8_t> in = rng.bytes(1 + rng.below(300));
                const int64_t expected = g726_Dec_OutputBytes(h, static_cast<int64_t>(in.size()));
                std::vector<uint8_t> out(static_cast<size_t>(expected) + 16, 0xEE);
                AudioOutBuf o{};
                o.data = out.data();
                ASSERT_EQ(g726_Dec_Decode(h, in.data(), static_cast<int32_t>(in.size()), &o), 0);
                ASSERT_EQ(o.dataLen, expected);
                EXPECT_EQ(out[static_cast<size_t>(expected)], 0xEE);
                totalBits += static_cast<int64_t>(in.size()) * 8;
                totalSamples += o.dataLen / 2;
            }
            EXPECT_EQ(totalSamples, totalBits / bits);
            EXPECT_EQ(g726_Dec_Close(&h), 0);
        }
    }
}

}  // namespace
