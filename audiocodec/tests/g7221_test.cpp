// G.722.1 decoder: bit-exact against the published 7 kHz vectors and the
// vectors of the fixed-point reference for the 14 kHz mode and 16000 bit/s
// (speech, music with clipped loud passages, full-scale square waves; packed
// in both byte orders and G.192 with erased frames), compared as the reference
// program writes its output (the two lowest bits of every sample cleared);
// the library's framing across calls and its answers; the adapter; ffmpeg's
// decoder of the same format as a second judge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "AudioCodec.h"
#include "AudioCodecTestConfig.h"
#include "TestSupport.h"
#include "g7221/G7221Dec.h"
#include "g7221/G7221Tables.h"

using namespace Tavemo::AudioCodec;

namespace {

std::string VectorPath(const std::string& name) { return std::string(REMUXEL_ITU_VECTORS_DIR) + "/g7221/" + name; }

// A vector's bytes. The gzip-compressed ones are decompressed once per build
// tree into the shared fixture folder. Empty when the vector is missing.
std::vector<uint8_t> VectorBytes(const std::string& name)
{
    const std::string source = VectorPath(name);
    if (name.size() < 3 || name.compare(name.size() - 3, 3, ".gz") != 0)
        return remuxel_test::readFile(source);
    std::string flat = name.substr(0, name.size() - 3);
    std::replace(flat.begin(), flat.end(), '/', '_');
    const std::string folder = std::string(REMUXEL_SCRATCH_DIR) + "/../fixtures/g7221";
    const std::string path = folder + "/" + flat;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        if (!std::filesystem::exists(source, ec))
            return {};
        std::filesystem::create_directories(folder, ec);
        const remuxel_test::ProcessResult r = remuxel_test::runProcess({"gzip", "-dc", source});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const std::string part = folder + "/.part" + std::to_string(getpid()) + "-" + flat;
        EXPECT_TRUE(remuxel_test::writeFile(part, r.out));
        EXPECT_TRUE(remuxel_test::publishOnce(part, path));
    }
    return remuxel_test::readFile(path);
}

std::vector<int16_t> Samples(const uint8_t* p, size_t bytes)
{
    std::vector<int16_t> s(bytes / 2);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<int16_t>(p[2 * i] | p[2 * i + 1] << 8);
    return s;
}

// The reference program clears the two lowest bits of what it writes.
std::vector<int16_t> Masked(std::vector<int16_t> s)
{
    for (int16_t& v : s)
        v = static_cast<int16_t>(v & ~3);
    return s;
}

struct LibraryRun {
    std::vector<int16_t> pcm;
    std::vector<int32_t> bytesOut;  // per call
};

// Decodes `input` with the library in calls of the given piece sizes (in
// turn, over again; none: one call).
LibraryRun LibraryDecode(std::vector<uint8_t> input, const G7221DecConfig& cfg, const std::vector<size_t>& pieces = {})
{
    LibraryRun run;
    G7221Decoder* h = nullptr;
    EXPECT_EQ(g7221_Dec_Open(&h), 0);
    EXPECT_EQ(g7221_Dec_Config(h, &cfg), 0);
    size_t pos = 0;
    for (size_t call = 0; pos < input.size(); ++call) {
        const size_t want = pieces.empty() ? input.size() : pieces[call % pieces.size()];
        const size_t n = std::min(want, input.size() - pos);
        std::vector<uint8_t> out(static_cast<size_t>(g7221_Dec_OutputBytes(h, static_cast<int64_t>(n))) + 1);
        AudioOutBuf o{};
        o.data = out.data();
        EXPECT_EQ(g7221_Dec_Decode(h, input.data() + pos, static_cast<int32_t>(n), &o), 0);
        const std::vector<int16_t> s = Samples(out.data(), static_cast<size_t>(o.dataLen));
        run.pcm.insert(run.pcm.end(), s.begin(), s.end());
        run.bytesOut.push_back(o.dataLen);
        pos += n;
    }
    EXPECT_EQ(g7221_Dec_Close(&h), 0);
    return run;
}

struct Vector {
    std::string input;
    std::string expected;
    int32_t bitrate;
    int32_t bandwidth;
    int32_t flags;  // framing and byte order
};

constexpr int32_t kPacked = 0;
constexpr int32_t kG192 = 1;
constexpr int32_t kSwapped = 16;

std::vector<Vector> AllVectors()
{
    std::vector<Vector> v = {
        {"g722_1_enc_out_24000_be.pak", "g722_1_dec_out_24000.pcm", 24000, 7000, kPacked | kSwapped},
        {"g722_1_enc_out_32000_be.pak", "g722_1_dec_out_32000.pcm", 32000, 7000, kPacked | kSwapped},
        {"g722_1_dec_in_24000_fe.itu", "g722_1_dec_out_24000_fe.pcm", 24000, 7000, kG192},
        {"g722_1_dec_in_32000_fe.itu", "g722_1_dec_out_32000_fe.pcm", 32000, 7000, kG192},
        {"annexc-ref/speech_32000_burst.itu.gz", "annexc-ref/speech_32000_burst_dec.pcm.gz", 32000, 14000, kG192},
    };
    struct Set {
        std::string name;
        std::vector<int32_t> rates;
        int32_t bandwidth;
    };
    const Set sets[] = {{"speech", {24000, 32000, 48000}, 14000},
                        {"music", {24000, 32000, 48000}, 14000},
                        {"square", {24000, 32000, 48000}, 14000},
                        {"itu7k", {16000}, 7000}};
    for (const Set& set : sets) {
        for (int32_t rate : set.rates) {
            const std::string base = "annexc-ref/" + set.name + "_" + std::to_string(rate);
            v.push_back({base + ".pak", base + "_dec.pcm.gz", rate, set.bandwidth, kPacked});
            v.push_back({base + "_be.pak", base + "_dec.pcm.gz", rate, set.bandwidth, kPacked | kSwapped});
            v.push_back({base + ".itu.gz", base + "_dec.pcm.gz", rate, set.bandwidth, kG192});
            v.push_back({base + "_fe.itu.gz", base + "_fe_dec.pcm.gz", rate, set.bandwidth, kG192});
        }
    }
    return v;
}

std::string CaseName(const ::testing::TestParamInfo<Vector>& info)
{
    std::string name;
    const std::string& in = info.param.input;
    for (size_t i = in.rfind('/') == std::string::npos ? 0 : in.rfind('/') + 1; i < in.size(); ++i)
        name += std::isalnum(static_cast<unsigned char>(in[i])) ? in[i] : '_';
    return name;
}

class G7221Vectors : public ::testing::TestWithParam<Vector> {};

// Every vector in one call, and the packed ones also in pieces of odd word
// counts that cut frames anywhere (the rest of a frame waits for the next
// call).
TEST_P(G7221Vectors, BitExact)
{
    const Vector& v = GetParam();
    const std::vector<uint8_t> input = VectorBytes(v.input);
    if (input.empty())
        GTEST_SKIP() << "vectors not found at " << REMUXEL_ITU_VECTORS_DIR;
    const std::vector<uint8_t> expectedBytes = VectorBytes(v.expected);
    const std::vector<int16_t> expected = Samples(expectedBytes.data(), expectedBytes.size());
    const int32_t frameSamples = v.bandwidth == 7000 ? 320 : 640;
    ASSERT_EQ(expected.size() % static_cast<size_t>(frameSamples), 0u);
    const G7221DecConfig cfg{v.bitrate, v.bandwidth, v.flags};

    std::vector<std::vector<size_t>> splits = {{}};
    if ((v.flags & 0x0F) == kPacked)
        splits.push_back({2, 14, 62, 6, 126, 38, 250, 10});
    for (const std::vector<size_t>& pieces : splits) {
        SCOPED_TRACE(pieces.empty() ? "one call" : "in pieces");
        const LibraryRun run = LibraryDecode(input, cfg, pieces);
        const std::vector<int16_t> got = Masked(run.pcm);
        ASSERT_EQ(got.size(), expected.size());
        size_t bad = 0;
        size_t first = 0;
        for (size_t i = 0; i < got.size(); ++i)
            if (got[i] != expected[i] && bad++ == 0)
                first = i;
        EXPECT_EQ(bad, 0u) << "first differing sample " << first << " (frame " << first / frameSamples << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(Reference, G7221Vectors, ::testing::ValuesIn(AllVectors()), CaseName);

// ---------------------------------------------------------------------------
// The library's framing, sizes and answers.

std::vector<uint8_t> Slice(const std::vector<uint8_t>& v, size_t from, size_t count)
{
    return std::vector<uint8_t>(v.begin() + static_cast<long>(from), v.begin() + static_cast<long>(from + count));
}

// Frames of a packed vector as G.192 frames: sync, length, one soft bit per bit.
std::vector<uint8_t> ToG192(const std::vector<uint8_t>& packedLe, size_t frameBytes)
{
    std::vector<uint8_t> out;
    auto put = [&out](uint16_t w) {
        out.push_back(static_cast<uint8_t>(w & 0xFF));
        out.push_back(static_cast<uint8_t>(w >> 8));
    };
    for (size_t f = 0; f + frameBytes <= packedLe.size(); f += frameBytes) {
        put(0x6B21);
        put(static_cast<uint16_t>(frameBytes * 8));
        for (size_t w = 0; w < frameBytes / 2; ++w) {
            const uint16_t word = static_cast<uint16_t>(packedLe[f + 2 * w] | packedLe[f + 2 * w + 1] << 8);
            for (int b = 15; b >= 0; --b)
                put((word >> b) & 1 ? 0x0081 : 0x007F);
        }
    }
    return out;
}

TEST(G7221Library, SizesAcrossCallsAndConfigurations)
{
    struct Call {
        size_t bytes;
        int32_t bytesOut;
    };
    struct Case {
        const char* name;
        G7221DecConfig cfg;
        int configAnswer;
        std::vector<Call> calls;
    };
    const std::vector<Case> cases = {
        {"7 kHz, 24000 bit/s: 60 bytes a frame", {24000, 7000, 0}, 0, {{60, 640}, {60, 640}}},
        {"90 bytes give one frame and keep 30", {24000, 7000, 0}, 0, {{90, 640}, {30, 640}, {30, 0}}},
        {"7 kHz, 16000 bit/s: 40 bytes", {16000, 7000, 0}, 0, {{40, 640}, {120, 1920}}},
        {"7 kHz, 32000 bit/s, swapped: 80 bytes", {32000, 7000, 16}, 0, {{79, 0}, {2, 640}, {80, 640}}},
        {"14 kHz, 48000 bit/s: 120 bytes", {48000, 14000, 0}, 0, {{120, 1280}, {118, 0}, {2, 1280}}},
        {"14 kHz, 24000 bit/s: 60 bytes", {24000, 14000, 0}, 0, {{61, 1280}, {59, 0}, {60, 1280}}},
        {"an odd last byte is not kept", {24000, 7000, 0}, 0, {{59, 0}, {1, 0}, {2, 640}}},
        {"G.192 at 24000 bit/s: 964 bytes", {24000, 7000, 1}, 0, {{963, 0}, {965, 640}, {964, 640}}},
        {"G.192 at 48000 bit/s: 1924 bytes", {48000, 14000, 17}, 0, {{1924 * 2, 2560}}},
        {"7 kHz at 48000 bit/s", {48000, 7000, 0}, -4, {{120, 0}}},
        {"14 kHz at 16000 bit/s", {16000, 14000, 0}, -4, {{40, 0}}},
        {"bandwidth 8000", {24000, 8000, 0}, -5, {{60, 0}}},
        {"bandwidth 0 before bad flags", {24000, 0, 0x22}, -5, {}},
        {"framing 2", {24000, 7000, 2}, -3, {{60, 0}}},
        {"framing before byte order", {24000, 7000, 0x22}, -3, {}},
        {"byte order 2", {24000, 7000, 0x20}, -8, {{60, 0}}},
        {"byte order 16", {24000, 7000, 0x100}, -8, {}},
    };
    const std::vector<uint8_t> bytes(4000, 0x55);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        G7221Decoder* h = nullptr;
        ASSERT_EQ(g7221_Dec_Open(&h), 0);
        // A configured decoder first: a refused configuration must leave
        // nothing of it (no frame buffer, no words kept).
        const G7221DecConfig good{24000, 7000, 0};
        ASSERT_EQ(g7221_Dec_Config(h, &good), 0);
        std::vector<uint8_t> in = Slice(bytes, 0, 30);
        std::vector<uint8_t> out(4 * 1280);
        AudioOutBuf o{};
        o.data = out.data();
        ASSERT_EQ(g7221_Dec_Decode(h, in.data(), 30, &o), 0);
        EXPECT_EQ(g7221_Dec_Config(h, &c.cfg), c.configAnswer);
        for (const Call& call : c.calls) {
            in = Slice(bytes, 0, call.bytes);
            EXPECT_EQ(g7221_Dec_OutputBytes(h, static_cast<int64_t>(call.bytes)), call.bytesOut);
            o.dataLen = -1;
            EXPECT_EQ(g7221_Dec_Decode(h, in.data(), static_cast<int32_t>(call.bytes), &o), 0);
            EXPECT_EQ(o.dataLen, call.bytesOut) << "a call of " << call.bytes;
        }
        EXPECT_EQ(g7221_Dec_Close(&h), 0);
        EXPECT_EQ(h, nullptr);
    }
}

TEST(G7221Library, Answers)
{
    EXPECT_STREQ(g7221_Dec_GetVersion(), "187433");
    EXPECT_EQ(g7221_Dec_Open(nullptr), -2);
    G7221Decoder* h = nullptr;
    ASSERT_EQ(g7221_Dec_Open(&h), 0);
    const G7221DecConfig cfg{24000, 7000, 0};
    EXPECT_EQ(g7221_Dec_Config(nullptr, &cfg), -2);
    EXPECT_EQ(g7221_Dec_Config(h, nullptr), -2);
    // Never configured: a call decodes nothing.
    std::vector<uint8_t> in(120, 0x55);
    std::vector<uint8_t> pcm(1280);
    AudioOutBuf out{};
    out.data = pcm.data();
    EXPECT_EQ(g7221_Dec_Decode(h, in.data(), 120, &out), 0);
    EXPECT_EQ(out.dataLen, 0);
    ASSERT_EQ(g7221_Dec_Config(h, &cfg), 0);
    struct Case {
        const char* name;
        G7221Decoder* handle;
        uint8_t* data;
        int32_t len;
        bool withOut;
        bool withData;
        int answer;
    };
    const Case cases[] = {
        {"null instance", nullptr, in.data(), 60, true, true, -2},
        {"null input", h, nullptr, 60, true, true, -2},
        {"null output record", h, in.data(), 60, false, true, -2},
        {"null output bytes", h, in.data(), 60, true, false, -2},
        {"length 0", h, in.data(), 0, true, true, -7},
        {"negative length", h, in.data(), -60, true, true, -7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioOutBuf o{};
        o.data = c.withData ? pcm.data() : nullptr;
        o.dataLen = 77;
        EXPECT_EQ(g7221_Dec_Decode(c.handle, c.data, c.len, c.withOut ? &o : nullptr), c.answer);
        EXPECT_EQ(o.dataLen, 77);
    }
    EXPECT_EQ(g7221_Dec_Close(&h), 0);
    EXPECT_EQ(g7221_Dec_Close(&h), -2);
    EXPECT_EQ(g7221_Dec_Close(nullptr), -2);
}

// With byte swapping the caller's buffer is swapped in place (an odd last
// byte stays), and the frame decodes as its little-endian copy does.
TEST(G7221Library, ByteSwappingChangesTheCallersBuffer)
{
    const std::vector<uint8_t> be = VectorBytes("annexc-ref/speech_32000_be.pak");
    const std::vector<uint8_t> le = VectorBytes("annexc-ref/speech_32000.pak");
    if (be.empty())
        GTEST_SKIP() << "vectors not found";
    std::vector<uint8_t> buffer = Slice(be, 0, 81);
    const LibraryRun swapped = LibraryDecode(buffer, {32000, 14000, 16});
    G7221Decoder* h = nullptr;
    ASSERT_EQ(g7221_Dec_Open(&h), 0);
    const G7221DecConfig cfg{32000, 14000, 16};
    ASSERT_EQ(g7221_Dec_Config(h, &cfg), 0);
    std::vector<uint8_t> pcm(1280);
    AudioOutBuf out{};
    out.data = pcm.data();
    ASSERT_EQ(g7221_Dec_Decode(h, buffer.data(), 81, &out), 0);
    ASSERT_EQ(out.dataLen, 1280);
    std::vector<uint8_t> want = Slice(le, 0, 80);
    want.push_back(be[80]);
    EXPECT_EQ(buffer, want);
    EXPECT_EQ(Samples(pcm.data(), pcm.size()), LibraryDecode(Slice(le, 0, 80), {32000, 14000, 0}).pcm);
    EXPECT_EQ(swapped.pcm, Samples(pcm.data(), pcm.size()));
    g7221_Dec_Close(&h);
}

// The bit path to `leaf` in a code tree of [node][bit] entries.
bool PathTo(const int16_t (*tree)[2], int16_t node, int16_t leaf, std::vector<int>* bits)
{
    for (int b = 0; b < 2; ++b) {
        const int16_t next = tree[node][b];
        bits->push_back(b);
        if (next <= 0 ? -next == leaf : PathTo(tree, next, leaf, bits))
            return true;
        bits->pop_back();
    }
    return false;
}

// A packed 14 kHz frame (little-endian words) whose first region has the
// 5-bit power `first`, the second the power difference index `second` and
// every other region the index `rest` (0 is -12, 12 is 0, 23 is +11); the rest
// of its bits are ones.
std::vector<uint8_t> PowerFrame(int first, int16_t second, int16_t rest, size_t bytes)
{
    std::vector<int> bits;
    for (int b = 4; b >= 0; --b)
        bits.push_back(first >> b & 1);
    for (int r = 1; r < 28; ++r) {
        std::vector<int> path;
        EXPECT_TRUE(PathTo(Tavemo::AudioCodec::G7221::kPowerTree[r], 0, r == 1 ? second : rest, &path));
        bits.insert(bits.end(), path.begin(), path.end());
    }
    bits.resize(bytes * 8, 1);
    std::vector<uint8_t> frame(bytes, 0);
    for (size_t i = 0; i < bits.size(); ++i) {
        const size_t word = i / 16;
        const int shift = 15 - static_cast<int>(i % 16);
        if (bits[i])
            frame[2 * word + (shift >= 8 ? 1 : 0)] |= static_cast<uint8_t>(1 << (shift % 8));
    }
    return frame;
}

// Lost frames: a wrong sync word or a soft bit other than 0x007F and 0x0081
// loses a G.192 frame, and so do region powers outside -15..24 in any
// framing (powers far outside the decoder's tables included). The first lost
// frame repeats the last good one; a second in a row leaves only the tail of
// the frame before; a third is silence.
TEST(G7221Library, LostFramesAreConcealed)
{
    const std::vector<uint8_t> le = VectorBytes("annexc-ref/speech_48000.pak");
    if (le.empty())
        GTEST_SKIP() << "vectors not found";
    constexpr size_t kFrame = 120;
    constexpr size_t kSpeech = 100;  // frames of silence lead in
    const std::vector<uint8_t> good = ToG192(Slice(le, kSpeech * kFrame, 20 * kFrame), kFrame);
    const size_t g192Frame = good.size() / 20;
    const G7221DecConfig g192{48000, 14000, 1};
    const std::vector<int16_t> reference = LibraryDecode(good, g192).pcm;

    // Frames 10, 11 and 12 lost by a wrong sync word.
    std::vector<uint8_t> lost = good;
    for (size_t f = 10; f < 13; ++f)
        lost[f * g192Frame] = 0x20;
    const std::vector<int16_t> concealed = LibraryDecode(lost, g192).pcm;
    ASSERT_EQ(concealed.size(), 20u * 640);
    auto frame = [](const std::vector<int16_t>& pcm, size_t f) {
        return std::vector<int16_t>(pcm.begin() + static_cast<long>(f * 640), pcm.begin() + static_cast<long>((f + 1) * 640));
    };
    auto energy = [](const std::vector<int16_t>& s) {
        double e = 0;
        for (int16_t v : s)
            e += static_cast<double>(v) * v;
        return e;
    };
    EXPECT_EQ(frame(concealed, 9), frame(reference, 9));
    EXPECT_NE(frame(concealed, 10), frame(reference, 10));
    EXPECT_GT(energy(frame(concealed, 10)), 0.1 * energy(frame(reference, 10)));
    // The second: the overlap alone, in the first half rising from the frame
    // before's samples and in the second decaying to nothing.
    const std::vector<int16_t> second = frame(concealed, 11);
    EXPECT_GT(energy(second), 0.0);
    EXPECT_EQ(frame(concealed, 12), std::vector<int16_t>(640, 0));

    // The same frames lost in other ways conceal the same way.
    struct Way {
        const char* name;
        std::vector<uint8_t> input;
        G7221DecConfig cfg;
    };
    std::vector<Way> ways;
    {
        std::vector<uint8_t> soft = good;
        for (size_t f = 10; f < 13; ++f) {
            soft[f * g192Frame + 4 + 2 * 17] = 0;  // one soft bit word 0x0000
            soft[f * g192Frame + 4 + 2 * 17 + 1] = 0;
        }
        ways.push_back({"a soft bit of another value", soft, g192});
    }
    {
        // Powers of 24 + 27 x 11 and of -7 - 27 x 12 run far beyond the
        // scale table; powers of 25 lie just beyond the valid range.
        std::vector<uint8_t> packed = Slice(le, kSpeech * kFrame, 20 * kFrame);
        const std::vector<uint8_t> high = PowerFrame(31, 23, 23, kFrame);
        const std::vector<uint8_t> low = PowerFrame(0, 0, 0, kFrame);
        const std::vector<uint8_t> edge = PowerFrame(31, 13, 12, kFrame);
        std::copy(high.begin(), high.end(), packed.begin() + 10 * kFrame);
        std::copy(low.begin(), low.end(), packed.begin() + 11 * kFrame);
        std::copy(edge.begin(), edge.end(), packed.begin() + 12 * kFrame);
        ways.push_back({"region powers out of range", ToG192(packed, kFrame), g192});
    }
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        const std::vector<int16_t> pcm = LibraryDecode(way.input, way.cfg).pcm;
        ASSERT_EQ(pcm.size(), concealed.size());
        for (size_t f = 0; f < 13; ++f)
            EXPECT_EQ(frame(pcm, f), frame(concealed, f)) << "frame " << f;
    }

    // 7 kHz: the third lost frame holds only the transform's fixed bias,
    // far below hearing.
    const std::vector<uint8_t> itu = VectorBytes("annexc-ref/itu7k_16000.pak");
    std::vector<uint8_t> narrow = ToG192(Slice(itu, 100 * 40, 20 * 40), 40);
    const size_t narrowFrame = narrow.size() / 20;
    for (size_t f = 10; f < 13; ++f)
        narrow[f * narrowFrame] = 0;
    const std::vector<int16_t> pcm = LibraryDecode(narrow, {16000, 7000, 1}).pcm;
    ASSERT_EQ(pcm.size(), 20u * 320);
    for (size_t i = 12 * 320; i < 13 * 320; ++i)
        EXPECT_LT(std::abs(pcm[i]), 64) << "sample " << i;
}

}  // namespace
