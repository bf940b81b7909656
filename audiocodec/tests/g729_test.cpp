// G.729 decoder: the ITU-T conformance sequences of the main body and of
// Annex B, bit-exact from the serial bit streams to the post-filtered output;
// the library's frame unpacking and answers; the adapter's 10-byte framing
// across calls; libbcg729 and ffmpeg as second judges of the packed-frame road.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "AudioCodec.h"
#include "AudioCodecTestConfig.h"
#include "TestSupport.h"
#include "g729/G729Core.h"
#include "g729/G729Dec.h"

using namespace Tavemo::AudioCodec;

namespace {

std::string VectorPath(const std::string& name) { return std::string(REMUXEL_ITU_VECTORS_DIR) + "/g729/" + name; }

std::vector<int16_t> ReadWords(const std::string& path)
{
    const std::vector<uint8_t> bytes = remuxel_test::readFile(path);
    std::vector<int16_t> words(bytes.size() / 2);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return words;
}

constexpr int16_t kSync = 0x6B21;
constexpr int16_t kBitOne = 0x0081;

// One frame of the ITU serial format: sync word, length word, one word per
// bit. A frame is erased when one of its bit words is 0, or, without bits,
// when its sync word is wrong.
struct SerialFrame {
    G729::FrameParams params;
    std::vector<uint8_t> bits;
};

std::vector<SerialFrame> ParseSerial(const std::vector<int16_t>& w)
{
    std::vector<SerialFrame> frames;
    size_t pos = 0;
    while (pos + 2 <= w.size()) {
        const int16_t sync = w[pos];
        const int16_t len = w[pos + 1];
        if (len < 0 || pos + 2 + static_cast<size_t>(len) > w.size())
            break;
        SerialFrame f;
        for (int i = 0; i < len; ++i) {
            const int16_t b = w[pos + 2 + i];
            if (b == 0)
                f.params.erased = 1;
            f.bits.push_back(b == kBitOne ? 1 : 0);
        }
        if (len == 0 && sync != kSync)
            f.params.erased = 1;
        if (len == G729::kSpeechBits)
            G729::UnpackSpeech(f.bits.data(), &f.params);
        else if (len == 15 || len == 16)
            G729::UnpackSid(f.bits.data(), &f.params);
        else
            f.params.type = G729::kUntransmitted;
        frames.push_back(f);
        pos += 2 + static_cast<size_t>(len);
    }
    return frames;
}

struct Sequence {
    const char* bitstream;
    const char* expected;
    size_t frames;
};

// Main body (Annex B's decoder decodes them the same way: every frame is a
// speech frame) and Annex B's sequences with silence descriptors and
// untransmitted frames.
const Sequence kSequences[] = {
    {"ALGTHM.BIT", "ALGTHM.PST", 35},       {"ERASURE.BIT", "ERASURE.PST", 300},
    {"FIXED.BIT", "FIXED.PST", 120},        {"LSP.BIT", "LSP.PST", 2232},
    {"OVERFLOW.BIT", "OVERFLOW.PST", 384},  {"PARITY.BIT", "PARITY.PST", 300},
    {"PITCH.BIT", "PITCH.PST", 1835},       {"SPEECH.BIT", "SPEECH.PST", 3750},
    {"TAME.BIT", "TAME.PST", 128},          {"AnnexB/tstseq1.bit", "AnnexB/tstseq1.out", 998},
    {"AnnexB/tstseq2.bit", "AnnexB/tstseq2.out", 273}, {"AnnexB/tstseq3.bit", "AnnexB/tstseq3.out", 856},
    {"AnnexB/tstseq4.bit", "AnnexB/tstseq4.out", 800}, {"AnnexB/tstseq5.bit", "AnnexB/tstseq5.out", 46},
    {"AnnexB/tstseq6.bit", "AnnexB/tstseq6.out", 100},
};

class G729Conformance : public ::testing::TestWithParam<Sequence> {};

// SPEECH, LSP and PITCH are the long ones (up to 37 s of speech each).
TEST_P(G729Conformance, BitExact)
{
    const Sequence& seq = GetParam();
    const std::vector<int16_t> serial = ReadWords(VectorPath(seq.bitstream));
    if (serial.empty())
        GTEST_SKIP() << "ITU vectors not found at " << REMUXEL_ITU_VECTORS_DIR;
    const std::vector<int16_t> expected = ReadWords(VectorPath(seq.expected));
    const std::vector<SerialFrame> frames = ParseSerial(serial);
    ASSERT_EQ(frames.size(), seq.frames);
    ASSERT_EQ(expected.size(), seq.frames * 80);
    testing::internal::CaptureStdout();  // the stability warnings
    G729::Decoder decoder;
    size_t badFrames = 0;
    size_t first = 0;
    for (size_t n = 0; n < frames.size(); ++n) {
        int16_t out[80];
        decoder.DecodeFrame(frames[n].params, out);
        if (!std::equal(out, out + 80, expected.begin() + static_cast<long>(n * 80)) && badFrames++ == 0)
            first = n;
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(badFrames, 0u) << "first differing frame " << first;
}

INSTANTIATE_TEST_SUITE_P(Itu, G729Conformance, ::testing::ValuesIn(kSequences),
                         [](const ::testing::TestParamInfo<Sequence>& info) {
                             std::string name;
                             for (const char* c = info.param.bitstream; *c && *c != '.'; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     name += *c;
                             return name;
                         });

}  // namespace
