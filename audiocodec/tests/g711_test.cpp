// G.711: every 16-bit sample and every code byte of both laws against a
// reference built here from the segment tables of ITU-T G.711 (decision
// intervals and decoder output values), cross-checked with ffmpeg's G.711
// decoders and, where Python still ships it, with audioop; and the length
// rules of the four conversions.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "g711/G711Codec.h"

using namespace Tavemo::AudioCodec;

namespace {

// One segment of a law: where it starts on the magnitude scale and the width
// of its 16 intervals.
struct Segment {
    int start;
    int step;
};

// A-law, G.711 Table 1a on its 4096 scale (13-bit signed input): eight
// segments of 16 intervals; the first two share the smallest step.
constexpr Segment kALawSegments[8] = {{0, 2},    {32, 2},   {64, 4},    {128, 8},
                                      {256, 16}, {512, 32}, {1024, 64}, {2048, 128}};
// 16-bit PCM carries the 13-bit value in its top bits.
constexpr int kALawScale = 8;

// mu-law, G.711 Table 2a on its 8159 scale (14-bit signed input). The first
// segment's first interval holds only 0 (the zero code), so that segment starts
// at -1 for the interval arithmetic; the last interval also takes the overload.
constexpr Segment kMuLawSegments[8] = {{-1, 2},   {31, 4},   {95, 8},     {223, 16},
                                       {479, 32}, {991, 64}, {2015, 128}, {4063, 256}};
constexpr int kMuLawScale = 4;

// Code bytes as transmitted: A-law sets bit 7 for positive values and inverts
// the even bits; mu-law complements the segment and interval bits and sets
// bit 7 for positive values.
uint8_t ALawCode(bool positive, int segment, int interval)
{
    return static_cast<uint8_t>(((positive ? 0x80 : 0) | segment << 4 | interval) ^ 0x55);
}
uint8_t MuLawCode(bool positive, int segment, int interval)
{
    return static_cast<uint8_t>((positive ? 0x80 : 0) | (0x7F - (segment << 4 | interval)));
}

struct Law {
    const char* name;
    const Segment* segments;
    int scale;
    uint8_t (*code)(bool, int, int);
    uint8_t (*compress)(int16_t);
    int16_t (*expand)(uint8_t);
    int (*encode)(const uint8_t*, uint8_t*, int32_t, int32_t*);
    int (*decode)(const uint8_t*, uint8_t*, int32_t, int32_t*);
    const char* ffmpegFormat;
};

const Law kLaws[] = {
    {"A-law", kALawSegments, kALawScale, ALawCode, G711ALawCompress, G711ALawExpand, g711a_Enc_Encode,
     g711a_Dec_Decode, "alaw"},
    {"mu-law", kMuLawSegments, kMuLawScale, MuLawCode, G711MuLawCompress, G711MuLawExpand, g711u_Enc_Encode,
     g711u_Dec_Decode, "mulaw"},
};

// The reference encoder as a table over all 65536 samples, filled interval by
// interval from the segment table; every sample must be covered exactly once.
std::vector<int> ReferenceEncoder(const Law& law)
{
    std::vector<int> table(65536, -1);
    const int top = 32767 / law.scale;  // largest magnitude on the law's scale
    for (int positive = 0; positive < 2; ++positive) {
        for (int seg = 0; seg < 8; ++seg) {
            for (int i = 0; i < 16; ++i) {
                int lo = std::max(0, law.segments[seg].start + i * law.segments[seg].step);
                int hi = law.segments[seg].start + (i + 1) * law.segments[seg].step - 1;
                if (seg == 7 && i == 15)
                    hi = top;  // overload
                for (int m = lo; m <= hi; ++m) {
                    // Every 16-bit sample whose magnitude maps to m on the law's scale.
                    for (int r = 0; r < law.scale; ++r) {
                        // A PCM value s stands for the unit interval [s, s + 1), so
                        // negative intervals mirror the positive ones about -1/2.
                        const int mag = m * law.scale + r;
                        const int s = positive ? mag : -mag - 1;
                        int& slot = table[static_cast<size_t>(s + 32768)];
                        EXPECT_EQ(slot, -1) << law.name << " sample " << s << " lies in two intervals";
                        slot = law.code(positive != 0, seg, i);
                    }
                }
            }
        }
    }
    return table;
}

// Decoder output values: the middle of each interval (0 for the zero code).
int ReferenceDecoded(const Law& law, uint8_t code)
{
    for (int positive = 0; positive < 2; ++positive) {
        for (int seg = 0; seg < 8; ++seg) {
            for (int i = 0; i < 16; ++i) {
                if (law.code(positive != 0, seg, i) != code)
                    continue;
                const Segment& s = law.segments[seg];
                int value = s.start + i * s.step + s.step / 2;
                if (s.start < 0 && i == 0)
                    value = 0;
                value *= law.scale;
                return positive ? value : -value;
            }
        }
    }
    ADD_FAILURE() << "no interval for code " << int(code);
    return 0;
}

std::vector<uint8_t> AllSamplesPcm()
{
    std::vector<uint8_t> pcm;
    for (int s = -32768; s < 32768; ++s) {
        const uint16_t u = static_cast<uint16_t>(s);
        pcm.push_back(static_cast<uint8_t>(u & 0xFF));
        pcm.push_back(static_cast<uint8_t>(u >> 8));
    }
    return pcm;
}

std::vector<uint8_t> AllCodes()
{
    std::vector<uint8_t> codes(256);
    for (int c = 0; c < 256; ++c)
        codes[static_cast<size_t>(c)] = static_cast<uint8_t>(c);
    return codes;
}

int16_t Le16(const std::vector<uint8_t>& b, size_t i)
{
    return static_cast<int16_t>(static_cast<uint16_t>(b[2 * i] | b[2 * i + 1] << 8));
}

class G711Law : public ::testing::TestWithParam<Law> {};

TEST_P(G711Law, EveryLinearSampleEncodesToItsInterval)
{
    const Law& law = GetParam();
    const std::vector<int> reference = ReferenceEncoder(law);
    for (size_t k = 0; k < reference.size(); ++k)
        ASSERT_NE(reference[k], -1) << "sample " << int(k) - 32768 << " not covered";

    const std::vector<uint8_t> pcm = AllSamplesPcm();
    std::vector<uint8_t> codes(65536);
    int32_t outLen = 0;
    ASSERT_EQ(law.encode(pcm.data(), codes.data(), static_cast<int32_t>(pcm.size()), &outLen), 1);
    ASSERT_EQ(outLen, 65536);
    int mismatches = 0;
    for (size_t k = 0; k < codes.size(); ++k) {
        if (codes[k] != reference[k] && ++mismatches <= 5)
            ADD_FAILURE() << law.name << " sample " << int(k) - 32768 << ": code " << int(codes[k]) << ", expected "
                          << reference[k];
    }
    EXPECT_EQ(mismatches, 0);
}

TEST_P(G711Law, EveryCodeDecodesToTheMiddleOfItsInterval)
{
    const Law& law = GetParam();
    const std::vector<uint8_t> codes = AllCodes();
    std::vector<uint8_t> pcm(512);
    int32_t outLen = 0;
    ASSERT_EQ(law.decode(codes.data(), pcm.data(), 256, &outLen), 1);
    ASSERT_EQ(outLen, 512);
    for (int c = 0; c < 256; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(Le16(pcm, static_cast<size_t>(c)), ReferenceDecoded(law, static_cast<uint8_t>(c)));
    }
}

TEST_P(G711Law, DecodedValueEncodesBackToItsCode)
{
    // A decoder output lies inside its own interval. mu-law has two zero
    // codes (0xFF and 0x7F); 0 encodes to the positive one.
    const Law& law = GetParam();
    for (int c = 0; c < 256; ++c) {
        const uint8_t code = static_cast<uint8_t>(c);
        const int16_t v = law.expand(code);
        const uint8_t back = law.compress(v);
        if (v == 0 && law.scale == kMuLawScale)
            EXPECT_EQ(back, 0xFF);
        else
            EXPECT_EQ(back, code) << law.name << " code " << c << " value " << v;
    }
}

TEST_P(G711Law, FfmpegDecodesEveryCodeAlike)
{
    const Law& law = GetParam();
    if (!remuxel_test::haveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg not installed";
    remuxel_test::TempDir dir("g711");
    ASSERT_TRUE(remuxel_test::writeFile(dir.file("codes.raw"), AllCodes()));
    ASSERT_TRUE(remuxel_test::ffmpeg({"-f", law.ffmpegFormat, "-ar", "8000", "-ac", "1", "-i", dir.file("codes.raw"),
                                      "-f", "s16le", "-c:a", "pcm_s16le", dir.file("pcm.raw")}));
    const std::vector<uint8_t> theirs = remuxel_test::readFile(dir.file("pcm.raw"));
    ASSERT_EQ(theirs.size(), 512u);
    for (int c = 0; c < 256; ++c)
        EXPECT_EQ(law.expand(static_cast<uint8_t>(c)), Le16(theirs, static_cast<size_t>(c))) << "code " << c;
}

INSTANTIATE_TEST_SUITE_P(BothLaws, G711Law, ::testing::ValuesIn(kLaws),
                         [](const ::testing::TestParamInfo<Law>& info) {
                             return std::string(info.param.scale == kALawScale ? "ALaw" : "MuLaw");
                         });

// Python's audioop (gone from Python 3.13) follows the same A-law rule; its
// mu-law mirrors negative samples by negation instead of the one's complement,
// so only non-negative samples are compared there.
TEST(G711Audioop, AgreesWhereInstalled)
{
    const char* script =
        "import sys, warnings\n"
        "warnings.simplefilter('ignore')\n"
        "import audioop, struct\n"
        "pcm = struct.pack('<65536h', *range(-32768, 32768))\n"
        "codes = bytes(range(256))\n"
        "sys.stdout.write((audioop.lin2alaw(pcm, 2) + audioop.lin2ulaw(pcm, 2) + audioop.alaw2lin(codes, 2) +"
        " audioop.ulaw2lin(codes, 2)).hex())\n";
    const remuxel_test::ProcessResult r = remuxel_test::runProcess({"python3", "-c", script});
    if (r.exitCode != 0)
        GTEST_SKIP() << "python3 with audioop not available";
    const std::vector<uint8_t> theirs = remuxel_test::unhex(r.out);
    ASSERT_EQ(theirs.size(), 65536u * 2 + 512u * 2);
    for (int s = -32768; s < 32768; ++s) {
        const size_t k = static_cast<size_t>(s + 32768);
        ASSERT_EQ(G711ALawCompress(static_cast<int16_t>(s)), theirs[k]) << "A-law sample " << s;
        if (s >= 0) {
            ASSERT_EQ(G711MuLawCompress(static_cast<int16_t>(s)), theirs[65536 + k]) << "mu-law sample " << s;
        }
    }
    const std::vector<uint8_t> decoded(theirs.begin() + 2 * 65536, theirs.end());
    for (int c = 0; c < 256; ++c) {
        EXPECT_EQ(G711ALawExpand(static_cast<uint8_t>(c)), Le16(decoded, static_cast<size_t>(c)));
        EXPECT_EQ(G711MuLawExpand(static_cast<uint8_t>(c)), Le16(decoded, static_cast<size_t>(256 + c)));
    }
}

TEST(G711Values, PublishedPoints)
{
    EXPECT_EQ(G711ALawCompress(0), 0xD5);
    EXPECT_EQ(G711MuLawCompress(0), 0xFF);
    EXPECT_EQ(G711ALawCompress(-1), 0x55);
    EXPECT_EQ(G711MuLawCompress(-1), 0x7F);
    EXPECT_EQ(G711ALawExpand(0xD5), 8);
    EXPECT_EQ(G711MuLawExpand(0xFF), 0);
    EXPECT_EQ(G711ALawExpand(0x00), -5504);
    EXPECT_EQ(G711MuLawExpand(0x00), -32124);
    EXPECT_STREQ(g711_GetVersion(), "187073");
}

struct LengthCase {
    const char* name;
    int (*convert)(const uint8_t*, uint8_t*, int32_t, int32_t*);
    int32_t len;
    int answer;
    int32_t outLen;  // when the answer is 1
};

TEST(G711Lengths, Table)
{
    const LengthCase cases[] = {
        {"A-law encode 3 bytes", g711a_Enc_Encode, 3, -2, 0},
        {"mu-law encode 3 bytes: one sample", g711u_Enc_Encode, 3, 1, 1},
        {"A-law encode 4 bytes", g711a_Enc_Encode, 4, 1, 2},
        {"A-law encode 0 bytes", g711a_Enc_Encode, 0, -2, 0},
        {"mu-law encode -2 bytes", g711u_Enc_Encode, -2, -2, 0},
        {"A-law decode 3 bytes", g711a_Dec_Decode, 3, 1, 6},
        {"mu-law decode 0 bytes", g711u_Dec_Decode, 0, -2, 0},
        // The PCM length would not fit the 32-bit length word.
        {"A-law decode beyond half the length range", g711a_Dec_Decode, INT32_MAX / 2 + 1, -2, 0},
    };
    std::vector<uint8_t> in(16, 0x11), out(64, 0);
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t outLen = -7;
        EXPECT_EQ(c.convert(in.data(), out.data(), c.len, &outLen), c.answer);
        EXPECT_EQ(outLen, c.answer == 1 ? c.outLen : -7);
    }
    int32_t outLen = 0;
    EXPECT_EQ(g711a_Enc_Encode(nullptr, out.data(), 4, &outLen), -1);
    EXPECT_EQ(g711u_Dec_Decode(in.data(), nullptr, 4, &outLen), -1);
    EXPECT_EQ(g711u_Enc_Encode(in.data(), out.data(), 4, nullptr), -1);
}

TEST(G711Lengths, ReadsUnalignedLittleEndianPcm)
{
    // Frames come from anywhere in a recording: an odd start address is fine.
    std::vector<uint8_t> buf = {0xEE, 0x00, 0x40, 0xFF, 0xBF};  // samples 0x4000, -16385 at offset 1
    uint8_t codes[2] = {};
    int32_t outLen = 0;
    ASSERT_EQ(g711a_Enc_Encode(buf.data() + 1, codes, 4, &outLen), 1);
    EXPECT_EQ(codes[0], G711ALawCompress(0x4000));
    EXPECT_EQ(codes[1], G711ALawCompress(-16385));
}

}  // namespace
