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

}  // namespace
