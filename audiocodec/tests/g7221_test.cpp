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
    // Names are relative to the g7221 folder under the vector root and may contain a subfolder.
    // One that doesn't end in ".gz" is read straight from there, and the length check comes first
    // because size() - 3 would wrap around for shorter names.
    const std::string source = VectorPath(name);
    if (name.size() < 3 || name.compare(name.size() - 3, 3, ".gz") != 0)
        return remuxel_test::readFile(source);
    std::string flat = name.substr(0, name.size() - 3);
    // The cache is a single flat folder, so the subfolder becomes part of the file name:
    // "annexc-ref/square_24000.itu.gz" is kept as "annexc-ref_square_24000.itu". Two vectors of
    // the same name in different folders therefore don't collide.
    std::replace(flat.begin(), flat.end(), '/', '_');
    const std::string folder = std::string(REMUXEL_SCRATCH_DIR) + "/../fixtures/g7221";
    const std::string path = folder + "/" + flat;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        // The source is checked before the folder is made or gzip is started, so a tree without
        // vectors gives an empty result, which callers turn into a skip, instead of failed
        // expectations.
        if (!std::filesystem::exists(source, ec))
            return {};
        std::filesystem::create_directories(folder, ec);
        const remuxel_test::ProcessResult r = remuxel_test::runProcess({"gzip", "-dc", source});
        // EXPECT and not ASSERT here and below: the fatal form returns without a value, which
        // doesn't compile in a function that returns a vector.
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // The process id in the name keeps test processes running at the same time from writing
        // into each other's half-finished file. Readers look only for `path`, so they don't pick
        // up a partial decompression under this name.
        const std::string part = folder + "/.part" + std::to_string(getpid()) + "-" + flat;
        EXPECT_TRUE(remuxel_test::writeFile(part, r.out));
        EXPECT_TRUE(remuxel_test::publishOnce(part, path));
    }
    return remuxel_test::readFile(path);
}

// Joins byte pairs as little-endian 16-bit samples whatever the host's byte order. The integer
// division drops an odd last byte.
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
    // The mask acts on the two's complement value, so it rounds towards minus infinity: 7 becomes
    // 4 and -1 becomes -4. Only decoder output is masked before a comparison; the expected files
    // are used as read.
    for (int16_t& v : s)
        v = static_cast<int16_t>(v & ~3);
    return s;
}

// `pcm` joins the output of all calls, while `bytesOut` has one entry per call, including the
// zeros of calls that only collected part of a frame. The framework tests compare both against
// their own calls.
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
        // The sizes are used in rotation until the input runs out; with no sizes the first call
        // takes everything. A size of 0 would never advance `pos`, so the lists must hold positive
        // values.
        const size_t want = pieces.empty() ? input.size() : pieces[call % pieces.size()];
        const size_t n = std::min(want, input.size() - pos);
        // The size is asked for directly before each decode because it depends on what earlier
        // calls left in the decoder. The extra byte keeps data() from being null when the call
        // yields nothing, since a null output pointer is answered with -2.
        std::vector<uint8_t> out(static_cast<size_t>(g7221_Dec_OutputBytes(h, static_cast<int64_t>(n))) + 1);
        AudioOutBuf o{};
        o.data = out.data();
        // With the byte order flag set this call rewrites its input. `input` is taken by value for
        // that reason, so the caller's vector keeps its bytes and can be decoded again.
        EXPECT_EQ(g7221_Dec_Decode(h, input.data() + pos, static_cast<int32_t>(n), &o), 0);
        const std::vector<int16_t> s = Samples(out.data(), static_cast<size_t>(o.dataLen));
        run.pcm.insert(run.pcm.end(), s.begin(), s.end());
        run.bytesOut.push_back(o.dataLen);
        pos += n;
    }
    EXPECT_EQ(g7221_Dec_Close(&h), 0);
    return run;
}

// One stream with its expected output and the settings to decode it. Both names are given as
// VectorBytes takes them, so either may be gzip-compressed.
struct Vector {
    std::string input;
    std::string expected;
    int32_t bitrate;
    int32_t bandwidth;
    int32_t flags;  // framing and byte order
};

// The low four bits of the flags hold the framing and the bits above them the byte order, so 16 is
// byte order 1 and 17 is G.192 with swapped words. The size table below relies on the same split:
// 0x22 is framing 2 together with byte order 2.
constexpr int32_t kPacked = 0;
constexpr int32_t kG192 = 1;
constexpr int32_t kSwapped = 16;

std::vector<Vector> AllVectors()
{
    // These five don't follow the naming scheme of the loop below and are listed by hand. The sets
    // add ten combinations of name and rate with four streams each, which makes 45 cases in all.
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
            // The two packed byte orders and the undamaged G.192 stream carry the same frames and
            // share one expected file. Only the stream with erased frames needs its own, because
            // concealment changes the output.
            v.push_back({base + ".pak", base + "_dec.pcm.gz", rate, set.bandwidth, kPacked});
            v.push_back({base + "_be.pak", base + "_dec.pcm.gz", rate, set.bandwidth, kPacked | kSwapped});
            v.push_back({base + ".itu.gz", base + "_dec.pcm.gz", rate, set.bandwidth, kG192});
            v.push_back({base + "_fe.itu.gz", base + "_fe_dec.pcm.gz", rate, set.bandwidth, kG192});
        }
    }
    return v;
}

// Test names may hold only letters, digits and underscores and must be unique. The folder is cut
// off and other characters are replaced, so "annexc-ref/speech_24000_be.pak" becomes
// "speech_24000_be_pak"; keeping the extension separates the .pak case from the .itu.gz case of
// the same base.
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
    // A frame lasts 20 ms, which is 320 samples at 16000 Hz in the 7 kHz mode and 640 at 32000 Hz
    // in the 14 kHz mode.
    const int32_t frameSamples = v.bandwidth == 7000 ? 320 : 640;
    ASSERT_EQ(expected.size() % static_cast<size_t>(frameSamples), 0u);
    const G7221DecConfig cfg{v.bitrate, v.bandwidth, v.flags};

    // The single empty list stands for one call over the whole input, as LibraryDecode reads it.
    std::vector<std::vector<size_t>> splits = {{}};
    // The sizes are even because the decoder doesn't keep an odd last byte between calls, which
    // would shift the stream. Halved they are 1, 7, 31, 3, 63, 19, 125 and 5 words, so a frame of
    // 30 words, for instance, is cut at changing places, and the piece of 250 bytes completes
    // several frames at once.
    if ((v.flags & 0x0F) == kPacked)
        splits.push_back({2, 14, 62, 6, 126, 38, 250, 10});
    for (const std::vector<size_t>& pieces : splits) {
        SCOPED_TRACE(pieces.empty() ? "one call" : "in pieces");
        const LibraryRun run = LibraryDecode(input, cfg, pieces);
        const std::vector<int16_t> got = Masked(run.pcm);
        // This has to stop the test on a difference, as the loop below indexes both vectors with
        // one counter.
        ASSERT_EQ(got.size(), expected.size());
        size_t bad = 0;
        size_t first = 0;
        for (size_t i = 0; i < got.size(); ++i)
            if (got[i] != expected[i] && bad++ == 0)
                first = i;
        EXPECT_EQ(bad, 0u) << "first differing sample " << first << " (frame " << first / frameSamples << ")";
    }
}

// Building the list touches no file, so every case is registered even without the vectors, and a
// missing one shows up as skipped rather than not at all.
INSTANTIATE_TEST_SUITE_P(Reference, G7221Vectors, ::testing::ValuesIn(AllVectors()), CaseName);

// ---------------------------------------------------------------------------
// The library's framing, sizes and answers.

std::vector<uint8_t> Slice(const std::vector<uint8_t>& v, size_t from, size_t count)
{
    // There is no bounds check: `from + count` must not exceed the size of the vector. Callers
    // must rule out an empty vector first.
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
    // Only whole frames are converted; a shorter rest at the end is dropped.
    for (size_t f = 0; f + frameBytes <= packedLe.size(); f += frameBytes) {
        put(0x6B21);
        // The length word counts bits, not bytes. A 60-byte frame gives 480, followed by 480 soft
        // bits of two bytes each, so with the two header words it grows to 964 bytes, the size the
        // library test expects at 24000 bit/s.
        put(static_cast<uint16_t>(frameBytes * 8));
        for (size_t w = 0; w < frameBytes / 2; ++w) {
            const uint16_t word = static_cast<uint16_t>(packedLe[f + 2 * w] | packedLe[f + 2 * w + 1] << 8);
            // The stream's bit order runs from the top bit of each 16-bit word down, so the word
            // is put together from its little-endian bytes first. Going through the bytes in
            // memory order would swap the two halves of every word.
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
    // `configAnswer` also pins the order of the checks when several fields are bad: bandwidth (-5)
    // comes before framing (-3), and framing before byte order (-8). After a refusal the calls
    // still answer 0 but yield no bytes.
    struct Case {
        const char* name;
        G7221DecConfig cfg;
        int configAnswer;
        std::vector<Call> calls;
    };
    // A packed frame has bitrate / 400 bytes, so 24000 bit/s gives 60. In the G.192 row the first
    // call keeps 962 of its 963 bytes; the next adds 964, which makes 1926, enough for one frame
    // of 964 with 962 left over; the last call repeats that sum.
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
    // Only sizes are tested here, so the content is arbitrary. These bytes contain no G.192 sync
    // word, which makes the frames of the G.192 rows lost ones, and they must still yield
    // full-length output.
    const std::vector<uint8_t> bytes(4000, 0x55);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        G7221Decoder* h = nullptr;
        ASSERT_EQ(g7221_Dec_Open(&h), 0);
        // A configured decoder first: a refused configuration must leave
        // nothing of it (no frame buffer, no words kept).
        const G7221DecConfig good{24000, 7000, 0};
        ASSERT_EQ(g7221_Dec_Config(h, &good), 0);
        // Half a frame is left waiting on purpose. If a new configuration didn't drop it, the row
        // that starts with 90 bytes would have 120 to work with and return 1280 bytes instead of
        // 640.
        std::vector<uint8_t> in = Slice(bytes, 0, 30);
        std::vector<uint8_t> out(4 * 1280);
        AudioOutBuf o{};
        o.data = out.data();
        ASSERT_EQ(g7221_Dec_Decode(h, in.data(), 30, &o), 0);
        EXPECT_EQ(g7221_Dec_Config(h, &c.cfg), c.configAnswer);
        for (const Call& call : c.calls) {
            in = Slice(bytes, 0, call.bytes);
            // This must be asked before the decode call, because that call changes the number of
            // words kept and with it the answer for the same length.
            EXPECT_EQ(g7221_Dec_OutputBytes(h, static_cast<int64_t>(call.bytes)), call.bytesOut);
            // A value the decoder can't produce, so an expected 0 shows that the call really wrote
            // the length.
            o.dataLen = -1;
            EXPECT_EQ(g7221_Dec_Decode(h, in.data(), static_cast<int32_t>(call.bytes), &o), 0);
            EXPECT_EQ(o.dataLen, call.bytesOut) << "a call of " << call.bytes;
        }
        EXPECT_EQ(g7221_Dec_Close(&h), 0);
        // Closing clears the caller's pointer. A second close through the same variable therefore
        // finds null and is answered with -2, as the next test checks.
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
    // The 120 bytes would be two frames of 640 bytes once configured, so the 0 expected here comes
    // from the missing configuration and not from too little input.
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
    // Each row breaks one argument of an otherwise valid call: null pointers give -2 and lengths
    // below 1 give -7.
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
        // The marker has to survive, since a refused call must not touch the output record, not
        // even to set the length to 0.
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
    // One 80-byte frame at 32000 bit/s plus a single byte, to cover the rule for an odd last byte.
    std::vector<uint8_t> buffer = Slice(be, 0, 81);
    // This run works on a copy, so `buffer` is still big-endian for the direct call below. That
    // call gets the buffer itself, which is what makes the swap visible.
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
    // Entries above 0 are the next node; 0 and negative entries are leaves with the negated value,
    // so -12 ends at leaf 12. Node 0 is the root and can't be a child, which leaves 0 free to mean
    // leaf 0.
    for (int b = 0; b < 2; ++b) {
        const int16_t next = tree[node][b];
        // The bit is added before going down and removed again if the branch fails. `bits` thus
        // holds the full path on success and is unchanged when the leaf isn't found.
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
    // Region 0 is the plain 5-bit value above; the other 27 are coded as differences, each with
    // the code tree of its own region.
    for (int r = 1; r < 28; ++r) {
        std::vector<int> path;
        EXPECT_TRUE(PathTo(Tavemo::AudioCodec::G7221::kPowerTree[r], 0, r == 1 ? second : rest, &path));
        bits.insert(bits.end(), path.begin(), path.end());
    }
    // This also cuts the list if the codes alone should be longer than the frame, so the packing
    // loop below can't write past the end.
    bits.resize(bytes * 8, 1);
    std::vector<uint8_t> frame(bytes, 0);
    for (size_t i = 0; i < bits.size(); ++i) {
        const size_t word = i / 16;
        // The first bit goes to the top of the first word, whose high byte is the second in
        // memory: bit 0 sets 0x80 in byte 1, bit 8 sets 0x80 in byte 0, and bit 16 starts again in
        // byte 3.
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
    // At 48000 bit/s this is 1924 bytes: two header words and 960 soft bits of two bytes each.
    const size_t g192Frame = good.size() / 20;
    const G7221DecConfig g192{48000, 14000, 1};
    // Every run in this test starts with a new decoder at the same frame, so the outputs share
    // their history and may differ only from the first damaged frame on.
    const std::vector<int16_t> reference = LibraryDecode(good, g192).pcm;

    // Frames 10, 11 and 12 lost by a wrong sync word.
    std::vector<uint8_t> lost = good;
    // Changes only the low byte of the sync word, 0x6B21 to 0x6B20. Length and soft bits stay
    // intact, so the sync word alone must cause the loss.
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
    // The first lost frame must not be muted. A tenth of the true energy is a loose bound, because
    // the repeated frame need not be as loud as the one it replaces.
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
            // Skips the four header bytes and 17 soft bits, so the word at byte 38 of the frame is
            // overwritten. The sync word stays valid here.
            soft[f * g192Frame + 4 + 2 * 17] = 0;  // one soft bit word 0x0000
            soft[f * g192Frame + 4 + 2 * 17 + 1] = 0;
        }
        ways.push_back({"a soft bit of another value", soft, g192});
    }
    {
        // Powers of 24 + 27 x 11 and of -7 - 27 x 12 run far beyond the
        // scale table; powers of 25 lie just beyond the valid range.
        std::vector<uint8_t> packed = Slice(le, kSpeech * kFrame, 20 * kFrame);
        // The 5-bit value 31 stands for power 24 and 0 for -7. `high` climbs by 11 in each of 27
        // regions to 321 and `low` falls by 12 each to -331. `edge` goes up by 1 once to 25 and
        // stays there, which tests the upper limit exactly.
        const std::vector<uint8_t> high = PowerFrame(31, 23, 23, kFrame);
        const std::vector<uint8_t> low = PowerFrame(0, 0, 0, kFrame);
        const std::vector<uint8_t> edge = PowerFrame(31, 13, 12, kFrame);
        std::copy(high.begin(), high.end(), packed.begin() + 10 * kFrame);
        std::copy(low.begin(), low.end(), packed.begin() + 11 * kFrame);
        std::copy(edge.begin(), edge.end(), packed.begin() + 12 * kFrame);
        // The changed frames are wrapped with correct sync words and soft bits, so only the powers
        // they decode to can make them lost.
        ways.push_back({"region powers out of range", ToG192(packed, kFrame), g192});
    }
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        const std::vector<int16_t> pcm = LibraryDecode(way.input, way.cfg).pcm;
        ASSERT_EQ(pcm.size(), concealed.size());
        // Covers the ten good frames and the three lost ones, which have to match the sync word
        // case sample for sample.
        for (size_t f = 0; f < 13; ++f)
            EXPECT_EQ(frame(pcm, f), frame(concealed, f)) << "frame " << f;
    }

    // 7 kHz: the third lost frame holds only the transform's fixed bias,
    // far below hearing.
    const std::vector<uint8_t> itu = VectorBytes("annexc-ref/itu7k_16000.pak");
    std::vector<uint8_t> narrow = ToG192(Slice(itu, 100 * 40, 20 * 40), 40);
    // At 16000 bit/s a 40-byte frame becomes 644 bytes: 4 of header and 320 soft bits of two bytes
    // each.
    const size_t narrowFrame = narrow.size() / 20;
    for (size_t f = 10; f < 13; ++f)
        narrow[f * narrowFrame] = 0;
    const std::vector<int16_t> pcm = LibraryDecode(narrow, {16000, 7000, 1}).pcm;
    ASSERT_EQ(pcm.size(), 20u * 320);
    for (size_t i = 12 * 320; i < 13 * 320; ++i)
        EXPECT_LT(std::abs(pcm[i]), 64) << "sample " << i;
}

// ---------------------------------------------------------------------------
// Through the framework (AUDIO_TYPE 29).

std::string Line(const char* field, int value)
{
    // The captured text is compared for equality, so the spelling, the doubled punctuation and the
    // space before the line end are part of the expected message and must not be tidied up.
    return std::string("The ") + field + " seted by yourself is not support!!!; So we has setted " + field + " to " +
           std::to_string(value) + " \n";
}

const std::string kFixed = "The Coefs you seted has mistake, we are already fixed it!!!";

// `configAnswer` starts at a value that no test expects. `cfg` is the configuration after the
// check, with the corrected fields and the output size filled in.
struct FrameworkRun {
    int configAnswer = -100;
    std::string configLines;
    AUDIO_CODEC_Config cfg{};
    std::vector<int16_t> pcm;
    std::vector<AudioOutBuf> outs;
    std::vector<std::vector<uint8_t>> inputsAfter;  // the caller's buffers after each call
};

FrameworkRun FrameworkDecode(AUDIO_CODEC_Config cfg, const std::vector<std::vector<uint8_t>>& pieces)
{
    FrameworkRun run;
    Audio_Handle* h = nullptr;
    EXPECT_EQ(Audio_Codec_Create(&h), 0);
    // Only the configuration call is captured, so `configLines` holds its messages and nothing
    // printed by later calls. The capture has to be ended before the next one can start.
    testing::internal::CaptureStderr();
    run.configAnswer = Audio_Codec_Config(&h, &cfg);
    run.configLines = testing::internal::GetCapturedStderr();
    run.cfg = cfg;
    for (const auto& piece : pieces) {
        // The adapter may swap bytes in the caller's buffer, so each call gets its own copy, which
        // is kept afterwards to show what was changed.
        std::vector<uint8_t> copy = piece;
        AudioInBuf in{copy.data(), cfg.frequency, static_cast<int32_t>(copy.size()), 16, 2, 1};
        AudioOutBuf out{};
        out.data = cfg.out_buf;
        EXPECT_EQ(Audio_Codec_Process(&h, &in, &out), 0);
        const std::vector<int16_t> s = Samples(out.data, static_cast<size_t>(out.dataLen));
        run.pcm.insert(run.pcm.end(), s.begin(), s.end());
        run.outs.push_back(out);
        run.inputsAfter.push_back(copy);
    }
    EXPECT_EQ(Audio_Codec_Destroy(&h), 0);
    return run;
}

// The pieces follow each other from the start. Their sum must not exceed the input, and whatever
// lies behind the last piece is left out.
std::vector<std::vector<uint8_t>> Cut(const std::vector<uint8_t>& all, const std::vector<size_t>& sizes)
{
    std::vector<std::vector<uint8_t>> pieces;
    size_t pos = 0;
    for (size_t n : sizes) {
        pieces.push_back(Slice(all, pos, n));
        pos += n;
    }
    return pieces;
}

TEST(G7221Framework, ConfigurationsAndFramesPerCall)
{
    const std::vector<uint8_t> wide = VectorBytes("annexc-ref/speech_48000.pak");
    const std::vector<uint8_t> narrow = VectorBytes("g722_1_enc_out_24000_be.pak");
    const std::vector<uint8_t> narrow32 = VectorBytes("g722_1_enc_out_32000_be.pak");
    if (wide.empty() || narrow.empty())
        GTEST_SKIP() << "vectors not found";
    // This stream is loaded in big-endian form only. The swapped copy feeds the cases without a
    // byte order setting and serves the library as the reference for the case that has one.
    std::vector<uint8_t> narrowLe = narrow;
    for (size_t i = 0; i + 1 < narrowLe.size(); i += 2)
        std::swap(narrowLe[i], narrowLe[i + 1]);
    std::vector<uint8_t> narrow32Le = narrow32;
    for (size_t i = 0; i + 1 < narrow32Le.size(); i += 2)
        std::swap(narrow32Le[i], narrow32Le[i + 1]);

    auto swapped = [](AUDIO_CODEC_Config c) {
        c.code_format = 1;
        return c;
    };
    struct Case {
        const char* name;
        AUDIO_CODEC_Config cfg;
        std::string lines;       // of the configuration
        int32_t outSize;
        int32_t bandwidth;
        int32_t frequency;       // after the check, and of the output
        const std::vector<uint8_t>* input;
        std::vector<size_t> cuts;
        G7221DecConfig library;  // the same stream through the library
        const std::vector<uint8_t>* libraryInput;
    };
    // In these rows `outSize` is the number of whole frames in the last PcmConfig argument plus
    // two: 600 bytes at 60 a frame are 10 frames, giving 640 * 12. A corrected bit rate counts:
    // 48000 becomes 32000, so 80 bytes are one frame and the result is 640 * 3.
    const std::vector<Case> cases = {
        {"16000 Hz, 24000 bit/s", PcmConfig(AUDIO_TYPE_G7221_DEC, 16000, 1, 24000, 600), "", 640 * 12, 7000, 16000,
         &narrowLe, {60, 90, 30, 600, 1}, {24000, 7000, 0}, &narrowLe},
        {"32000 Hz, 48000 bit/s", PcmConfig(AUDIO_TYPE_G7221_DEC, 32000, 1, 48000, 120), "", 1280 * 3, 14000, 32000,
         &wide, {120, 200, 40, 1200}, {48000, 14000, 0}, &wide},
        {"big-endian words", swapped(PcmConfig(AUDIO_TYPE_G7221_DEC, 16000, 1, 24000, 60)), "", 640 * 3, 7000,
         16000, &narrow, {60, 92, 28}, {24000, 7000, 0}, &narrowLe},
        {"a bit rate the mode lacks becomes its highest",
         PcmConfig(AUDIO_TYPE_G7221_DEC, 16000, 1, 48000, 80), Line("bitrate", 32000) + kFixed, 640 * 3, 7000, 16000,
         &narrow32Le, {80, 160}, {32000, 7000, 0}, &narrow32Le},
        {"8000 Hz becomes 16000 Hz, the 7 kHz mode",
         PcmConfig(AUDIO_TYPE_G7221_DEC, 8000, 1, 24000, 60), Line("frequency", 16000), 640 * 3, 7000, 16000,
         &narrowLe, {60, 120}, {24000, 7000, 0}, &narrowLe},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::vector<uint8_t>> pieces = Cut(*c.input, c.cuts);
        const FrameworkRun run = FrameworkDecode(c.cfg, pieces);
        ASSERT_EQ(run.configAnswer, 0);
        EXPECT_EQ(run.configLines, c.lines);
        EXPECT_EQ(run.cfg.out_size, c.outSize);
        EXPECT_EQ(run.cfg.bandwidth, c.bandwidth);
        EXPECT_EQ(run.cfg.frequency, c.frequency);
        // Bytes of PCM in a 20 ms frame of 16-bit mono: frequency / 50 samples of two bytes, so
        // 640 at 16000 Hz and 1280 at 32000 Hz.
        const int32_t frameBytes = c.frequency / 25;
        size_t total = 0;
        for (size_t n : c.cuts)
            total += n;
        const std::vector<uint8_t> whole = Slice(*c.libraryInput, 0, total);
        // The library gets exactly the same cuts, so both keep the same partial frames and the
        // output can be compared call by call and not just as a whole.
        const LibraryRun lib = LibraryDecode(whole, c.library, c.cuts);
        ASSERT_EQ(run.outs.size(), lib.bytesOut.size());
        for (size_t i = 0; i < run.outs.size(); ++i) {
            SCOPED_TRACE("call " + std::to_string(i));
            const AudioOutBuf& o = run.outs[i];
            EXPECT_EQ(o.dataLen, lib.bytesOut[i]);
            EXPECT_EQ(o.frameCount, o.dataLen / frameBytes);
            EXPECT_EQ(o.sampleCount, o.dataLen / 2);
            for (int f = 0; f < AUDIO_OUT_MAX_FRAMES; ++f)
                EXPECT_EQ(o.frameLen[f], f < o.frameCount ? frameBytes : 0);
            EXPECT_EQ(o.frequency, c.frequency);
            EXPECT_EQ(o.channels, 1);
            EXPECT_EQ(o.offset, 2);
            EXPECT_EQ(o.depth, 16);
            EXPECT_EQ(o.flag, 0);
        }
        EXPECT_EQ(run.pcm, lib.pcm);
        EXPECT_FALSE(run.pcm.empty());
        // The caller's buffers hold little-endian words afterwards when the
        // byte order was swapped, and are untouched otherwise.
        const std::vector<std::vector<uint8_t>> expectAfter =
            c.cfg.code_format == 1 ? Cut(*c.libraryInput, c.cuts) : pieces;
        for (size_t i = 0; i < pieces.size(); ++i)
            EXPECT_EQ(run.inputsAfter[i], expectAfter[i]) << "piece " << i;
    }
}

// 321 frames in one call: all decoded, the first 100 listed; the version.
TEST(G7221Framework, ManyFramesInOneCall)
{
    const std::vector<uint8_t> stream = VectorBytes("annexc-ref/itu7k_16000.pak");
    if (stream.empty())
        GTEST_SKIP() << "vectors not found";
    // The configured length is a single 40-byte frame while the call below passes the whole
    // stream. The expected output size follows the configured length, not the call.
    AUDIO_CODEC_Config cfg = PcmConfig(AUDIO_TYPE_G7221_DEC, 16000, 1, 16000, 40);
    const FrameworkRun run = FrameworkDecode(cfg, {stream});
    ASSERT_EQ(run.configAnswer, 0);
    EXPECT_EQ(run.cfg.out_size, 640 * 3);
    // The count covers all decoded frames and so goes beyond the list of lengths. Code that walks
    // `frameLen` must stop at AUDIO_OUT_MAX_FRAMES and not rely on `frameCount` alone.
    EXPECT_EQ(run.outs[0].frameCount, 321);
    EXPECT_EQ(run.outs[0].frameLen[99], 640);
    EXPECT_EQ(run.pcm, LibraryDecode(stream, {16000, 7000, 0}).pcm);

    // FrameworkDecode has already destroyed its instance, so the version is asked of a new one.
    Audio_Handle* h = nullptr;
    ASSERT_EQ(Audio_Codec_Create(&h), 0);
    ASSERT_EQ(Audio_Codec_Config(&h, &cfg), 0);
    const char* version = nullptr;
    EXPECT_EQ(Audio_Codec_Control(&h, 0, &cfg, &version), 0);
    EXPECT_STREQ(version, "187433");
    EXPECT_EQ(Audio_Codec_Destroy(&h), 0);
}

// A frequency of 0 passes the check and names no mode: the caller's own
// bandwidth decides, and without one nothing decodes (and nothing breaks).
TEST(G7221Framework, FrequencyZeroTakesTheCallersBandwidth)
{
    const std::vector<uint8_t> stream = VectorBytes("annexc-ref/speech_24000.pak");
    if (stream.empty())
        GTEST_SKIP() << "vectors not found";
    struct Case {
        const char* name;
        int32_t bandwidth;
        int32_t bytesOut;
        int32_t frequency;  // of the output
    };
    // The 120 bytes passed are two frames at 24000 bit/s. With bandwidth 14000 they give 2 * 1280
    // bytes, and the output reports 32000 Hz although the configured frequency is 0.
    const Case cases[] = {{"no bandwidth", 0, 0, 0}, {"14000 Hz", 14000, 2 * 1280, 32000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AUDIO_CODEC_Config cfg = PcmConfig(AUDIO_TYPE_G7221_DEC, 0, 1, 24000, 60);
        cfg.bandwidth = c.bandwidth;
        const FrameworkRun run = FrameworkDecode(cfg, {Slice(stream, 0, 120)});
        EXPECT_EQ(run.configAnswer, 0);
        // For the working case this is 2560 / 2 * 3 = 3840, room for three frames of 1280; without
        // a mode the frame size is unknown and the output size stays 0.
        EXPECT_EQ(run.cfg.out_size, c.bytesOut / 2 * 3);
        EXPECT_EQ(run.outs[0].dataLen, c.bytesOut);
        EXPECT_EQ(run.outs[0].frameCount, c.bytesOut / 1280);
        EXPECT_EQ(run.outs[0].frequency, c.frequency);
    }
}

// ---------------------------------------------------------------------------
// ffmpeg's Siren decoder reads the 7 kHz mode at 16000 bit/s with its own
// floating-point arithmetic and scale: its output follows ours in level from
// frame to frame and in spectral shape, not sample for sample.

void PutLe16(std::vector<uint8_t>& v, uint32_t x)
{
    // Writes only the low 16 bits. Larger values lose their upper half silently, so they must go
    // through PutLe32.
    v.push_back(static_cast<uint8_t>(x & 0xFF));
    v.push_back(static_cast<uint8_t>(x >> 8 & 0xFF));
}

void PutLe32(std::vector<uint8_t>& v, uint32_t x)
{
    PutLe16(v, x & 0xFFFF);
    PutLe16(v, x >> 16);
}

std::vector<uint8_t> Chunk(const char* tag, const std::vector<uint8_t>& body)
{
    std::vector<uint8_t> c(tag, tag + 4);
    // The size field counts the body alone, without tag, size field or padding. RIFF puts chunks
    // at even offsets, so an odd body gets a zero byte that a reader skips without finding it in
    // the size.
    PutLe32(c, static_cast<uint32_t>(body.size()));
    c.insert(c.end(), body.begin(), body.end());
    if (body.size() % 2)
        c.push_back(0);
    return c;
}

std::vector<uint8_t> List(const char* tag, const std::vector<uint8_t>& body)
{
    // The list type belongs to the body and counts towards the size in the LIST header.
    std::vector<uint8_t> l(tag, tag + 4);
    l.insert(l.end(), body.begin(), body.end());
    return Chunk("LIST", l);
}

// An audio-only AVI with one chunk per frame (ffmpeg's decoder takes one
// frame per packet), format tag 0x028E.
std::vector<uint8_t> SirenAvi(const std::vector<uint8_t>& stream, uint32_t frameBytes, uint32_t bitrate)
{
    const uint32_t frames = static_cast<uint32_t>(stream.size() / frameBytes);
    std::vector<uint8_t> avih;
    // The first value is the frame duration in microseconds, 20000 for 20 ms. It must agree with
    // the byte rate: 16000 bit/s are 2000 bytes a second, which is 50 frames of 40 bytes.
    for (uint32_t v : {20000u, bitrate / 8, 0u, 0x10u, frames, 0u, 1u, 0u, 0u, 0u, 0u, 0u, 0u, 0u})
        PutLe32(avih, v);
    std::vector<uint8_t> strh = {'a', 'u', 'd', 's', 0, 0, 0, 0};
    // Rate divided by scale gives the stream's units per second. With the byte rate over the frame
    // size this is 2000 / 40 = 50, so one unit is one codec frame and `frames` is the stream
    // length in the same unit.
    for (uint32_t v : {0u, 0u, 0u, frameBytes, bitrate / 8, 0u, frames, 0u, 0u, frameBytes, 0u, 0u})
        PutLe32(strh, v);
    std::vector<uint8_t> strf;
    PutLe16(strf, 0x028E);
    PutLe16(strf, 1);
    PutLe32(strf, 16000);
    PutLe32(strf, bitrate / 8);
    PutLe16(strf, frameBytes);
    PutLe16(strf, 0);
    PutLe16(strf, 0);
    std::vector<uint8_t> strl = Chunk("strh", strh);
    const std::vector<uint8_t> f = Chunk("strf", strf);
    strl.insert(strl.end(), f.begin(), f.end());
    std::vector<uint8_t> hdrl = Chunk("avih", avih);
    const std::vector<uint8_t> l = List("strl", strl);
    hdrl.insert(hdrl.end(), l.begin(), l.end());
    std::vector<uint8_t> movi;
    for (uint32_t i = 0; i < frames; ++i) {
        const std::vector<uint8_t> c = Chunk("00wb", Slice(stream, i * frameBytes, frameBytes));
        movi.insert(movi.end(), c.begin(), c.end());
    }
    std::vector<uint8_t> body = {'A', 'V', 'I', ' '};
    for (const std::vector<uint8_t>& part : {List("hdrl", hdrl), List("movi", movi)})
        body.insert(body.end(), part.begin(), part.end());
    return Chunk("RIFF", body);
}

// Log energy of every 320-sample frame, and of 16 bands (the DFT bins 5, 15,
// ... 155 of every frame) summed over the stream.
struct Profile {
    std::vector<double> frameLevel;
    std::vector<double> bandLevel;
};

Profile ProfileOf(const std::vector<int16_t>& pcm)
{
    Profile p;
    const size_t frames = pcm.size() / 320;
    std::vector<double> bands(16, 0.0);
    for (size_t f = 0; f < frames; ++f) {
        const int16_t* s = pcm.data() + f * 320;
        double e = 0;
        for (int i = 0; i < 320; ++i)
            e += static_cast<double>(s[i]) * s[i];
        // Adding 1 to the mean energy keeps the logarithm defined for a silent frame, which then
        // gets level 0.
        p.frameLevel.push_back(std::log10(e / 320 + 1));
        for (int b = 0; b < 16; ++b) {
            double re = 0;
            double im = 0;
            // Bins of a 320-sample frame at 16000 Hz are 50 Hz apart, so the bands are sampled
            // from 250 Hz (bin 5) to 7750 Hz (bin 155) in steps of 500 Hz.
            const int k = 10 * b + 5;
            for (int i = 0; i < 320; ++i) {
                re += s[i] * std::cos(2 * M_PI * k * i / 320);
                im += s[i] * std::sin(2 * M_PI * k * i / 320);
            }
            // Powers are added rather than the complex values, because the phase changes from
            // frame to frame and would cancel the sums.
            bands[static_cast<size_t>(b)] += re * re + im * im;
        }
    }
    for (double b : bands)
        p.bandLevel.push_back(std::log10(b + 1));
    return p;
}

double Correlation(const std::vector<double>& a, const std::vector<double>& b)
{
    // Pearson's correlation over the common length. It ignores a constant offset and a positive
    // factor, so on log levels a different overall gain has next to no effect on the result.
    const size_t n = std::min(a.size(), b.size());
    double ma = 0;
    double mb = 0;
    for (size_t i = 0; i < n; ++i) {
        ma += a[i] / n;
        mb += b[i] / n;
    }
    double ab = 0;
    double aa = 0;
    double bb = 0;
    for (size_t i = 0; i < n; ++i) {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    // If either series is constant or empty, this is 0 / 0 and gives NaN. The test's greater-than
    // check then fails, so two silent outputs don't pass as alike.
    return ab / std::sqrt(aa * bb);
}

TEST(G7221Judge, FfmpegSirenFollowsOurDecoding)
{
    if (!remuxel_test::haveProgram("ffmpeg"))
        GTEST_SKIP() << "no ffmpeg";
    const std::vector<uint8_t> be = VectorBytes("annexc-ref/itu7k_16000_be.pak");
    if (be.empty())
        GTEST_SKIP() << "vectors not found";
    remuxel_test::TempDir dir("g7221judge");
    ASSERT_TRUE(remuxel_test::writeFile(dir.file("siren.avi"), SirenAvi(be, 40, 16000)));
    ASSERT_TRUE(remuxel_test::ffmpeg(
        {"-c:a", "siren", "-i", dir.file("siren.avi"), "-f", "s16le", "-c:a", "pcm_s16le", dir.file("out.raw")}));
    const std::vector<uint8_t> raw = remuxel_test::readFile(dir.file("out.raw"));
    const std::vector<int16_t> theirs = Samples(raw.data(), raw.size());
    // The AVI holds the big-endian stream as it is, so our decoder gets the same bytes with the
    // swap flag. The decoder swaps a copy, which leaves `be` unchanged.
    const std::vector<int16_t> ours = LibraryDecode(be, {16000, 7000, 16}).pcm;
    ASSERT_EQ(ours.size(), 321u * 320);
    // Equal lengths matter because the profiles are compared by position; a missing frame at the
    // start would shift every later level.
    ASSERT_EQ(theirs.size(), ours.size());
    const Profile a = ProfileOf(ours);
    const Profile b = ProfileOf(theirs);
    const double level = Correlation(a.frameLevel, b.frameLevel);
    std::cout << "ffmpeg siren: frame level correlation " << level << "\n";
    EXPECT_GT(level, 0.99);
    // The same spectral shape, at ffmpeg's own overall level.
    double offset = 0;
    // The mean difference of the log levels is the gain between the two decoders. After taking it
    // out, each band may differ by 0.15 in log10 of energy, which is 1.5 dB.
    for (size_t i = 0; i < 16; ++i)
        offset += (a.bandLevel[i] - b.bandLevel[i]) / 16;
    for (size_t i = 0; i < 16; ++i)
        EXPECT_NEAR(a.bandLevel[i] - b.bandLevel[i], offset, 0.15) << "band " << i;
}

}  // namespace

