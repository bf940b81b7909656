// G.729 decoder: the ITU-T conformance sequences of the main body and of
// Annex B, bit-exact from the serial bit streams to the post-filtered output;
// the library's frame unpacking and answers; the adapter's 10-byte framing
// across calls; libbcg729 and ffmpeg as second judges of the packed-frame road.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "AudioCodec.h"
#include "AudioCodecTestConfig.h"
#include "TestSupport.h"
#include "g729/G729Core.h"
#include "g729/G729Dec.h"

#ifdef REMUXEL_HAVE_BCG729
extern "C" {
#include <bcg729/decoder.h>
}
#endif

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


// Packs the bits of a frame into bytes, most significant first.
std::vector<uint8_t> PackBits(const std::vector<uint8_t>& bits, size_t count)
{
    std::vector<uint8_t> bytes((count + 7) / 8, 0);
    for (size_t i = 0; i < count; ++i)
        bytes[i / 8] = static_cast<uint8_t>(bytes[i / 8] | (bits[i] << (7 - i % 8)));
    return bytes;
}

std::vector<int16_t> Samples(const uint8_t* p, size_t bytes)
{
    std::vector<int16_t> s(bytes / 2);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<int16_t>(p[2 * i] | p[2 * i + 1] << 8);
    return s;
}

// The library's own road: speech frames as 10 bytes, silence descriptors as
// 2 bytes, untransmitted frames as type 0. Sequences without lost frames come
// out as the ITU decoder's output.
TEST(G729Library, PackedFramesOfTheSequencesAreBitExact)
{
    const char* const names[][2] = {{"SPEECH.BIT", "SPEECH.PST"},
                                    {"AnnexB/tstseq1.bit", "AnnexB/tstseq1.out"},
                                    {"AnnexB/tstseq5.bit", "AnnexB/tstseq5.out"}};
    for (const auto& name : names) {
        SCOPED_TRACE(name[0]);
        const std::vector<SerialFrame> frames = ParseSerial(ReadWords(VectorPath(name[0])));
        if (frames.empty())
            GTEST_SKIP() << "ITU vectors not found";
        const std::vector<int16_t> expected = ReadWords(VectorPath(name[1]));
        G729Decoder* h = nullptr;
        ASSERT_EQ(g729_Dec_Open(&h), 0);
        ASSERT_EQ(g729_Dec_Config(h), 0);
        testing::internal::CaptureStdout();
        const size_t count = std::min<size_t>(frames.size(), 1000);
        size_t bad = 0;
        for (size_t n = 0; n < count; ++n) {
            const SerialFrame& f = frames[n];
            ASSERT_EQ(f.params.erased, 0);
            int type = G729_FRAME_UNTRANSMITTED;
            std::vector<uint8_t> bytes(1, 0);
            if (f.params.type == G729::kSpeech) {
                type = G729_FRAME_SPEECH;
                bytes = PackBits(f.bits, 80);
            } else if (f.params.type == G729::kSid) {
                type = G729_FRAME_SID;
                bytes = PackBits(f.bits, 16);
            }
            uint8_t pcm[160];
            AudioOutBuf out{};
            out.data = pcm;
            ASSERT_EQ(g729_Dec_Decode(h, bytes.data(), type, &out), 0);
            ASSERT_EQ(out.dataLen, 160);
            const std::vector<int16_t> got = Samples(pcm, 160);
            if (!std::equal(got.begin(), got.end(), expected.begin() + static_cast<long>(n * 80)))
                ++bad;
        }
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(bad, 0u);
        EXPECT_EQ(g729_Dec_Close(&h), 0);
    }
}

// The operators' overflow flag belongs to each decoder: decoders on two
// threads at once both stay bit-exact on the sequence that drives the
// synthesis filter into overflow.
TEST(G729Library, DecodersOnTwoThreadsKeepTheirOwnOverflowFlag)
{
    const std::vector<SerialFrame> frames = ParseSerial(ReadWords(VectorPath("OVERFLOW.BIT")));
    if (frames.empty())
        GTEST_SKIP() << "ITU vectors not found";
    const std::vector<int16_t> expected = ReadWords(VectorPath("OVERFLOW.PST"));
    size_t bad[2] = {0, 0};
    const auto run = [&](size_t* badFrames) {
        G729::Decoder decoder;
        for (int round = 0; round < 3; ++round) {
            decoder.Reset();
            for (size_t n = 0; n < frames.size(); ++n) {
                int16_t out[80];
                decoder.DecodeFrame(frames[n].params, out);
                if (!std::equal(out, out + 80, expected.begin() + static_cast<long>(n * 80)))
                    ++*badFrames;
            }
        }
    };
    std::thread a(run, &bad[0]);
    std::thread b(run, &bad[1]);
    a.join();
    b.join();
    EXPECT_EQ(bad[0], 0u);
    EXPECT_EQ(bad[1], 0u);
}

// The packed speech frames of SPEECH.BIT.
std::vector<std::vector<uint8_t>> SpeechFrames(size_t count)
{
    std::vector<std::vector<uint8_t>> out;
    for (const SerialFrame& f : ParseSerial(ReadWords(VectorPath("SPEECH.BIT")))) {
        if (out.size() == count)
            break;
        out.push_back(PackBits(f.bits, 80));
    }
    return out;
}

std::vector<int16_t> LibraryDecode(const std::vector<std::vector<uint8_t>>& frames)
{
    G729Decoder* h = nullptr;
    EXPECT_EQ(g729_Dec_Open(&h), 0);
    std::vector<int16_t> pcm;
    for (const auto& f : frames) {
        uint8_t buf[160];
        AudioOutBuf out{};
        out.data = buf;
        EXPECT_EQ(g729_Dec_Decode(h, f.data(), G729_FRAME_SPEECH, &out), 0);
        const std::vector<int16_t> s = Samples(buf, 160);
        pcm.insert(pcm.end(), s.begin(), s.end());
    }
    g729_Dec_Close(&h);
    return pcm;
}

double SnrDb(const std::vector<int16_t>& ref, const std::vector<int16_t>& other)
{
    double signal = 0;
    double noise = 0;
    for (size_t i = 0; i < std::min(ref.size(), other.size()); ++i) {
        signal += static_cast<double>(ref[i]) * ref[i];
        noise += static_cast<double>(ref[i] - other[i]) * (ref[i] - other[i]);
    }
    return 10 * std::log10(signal / std::max(noise, 1.0));
}

// Independent decoders of 10-byte frames agree with ours. Neither follows the
// recommendation's arithmetic exactly (our output is the ITU output itself on
// this sequence), so they judge closeness, not bits: ffmpeg comes to about
// 32 dB, libbcg729 (its own post-filter arithmetic) to about 23 dB.
TEST(G729Library, IndependentDecodersAgree)
{
    const std::vector<std::vector<uint8_t>> frames = SpeechFrames(500);
    if (frames.empty())
        GTEST_SKIP() << "ITU vectors not found";
    const std::vector<int16_t> ours = LibraryDecode(frames);
    ASSERT_EQ(ours.size(), 500u * 80);
#ifdef REMUXEL_HAVE_BCG729
    {
        bcg729DecoderChannelContextStruct* ctx = initBcg729DecoderChannel();
        ASSERT_NE(ctx, nullptr);
        std::vector<int16_t> theirs;
        for (const auto& f : frames) {
            int16_t s[80];
            bcg729Decoder(ctx, f.data(), 10, 0, 0, 0, s);
            theirs.insert(theirs.end(), s, s + 80);
        }
        closeBcg729DecoderChannel(ctx);
        const double snr = SnrDb(ours, theirs);
        std::cout << "libbcg729: SNR " << snr << " dB\n";
        EXPECT_GT(snr, 18.0);
    }
#endif
    if (remuxel_test::haveProgram("ffmpeg")) {
        remuxel_test::TempDir dir("g729");
        std::vector<uint8_t> raw;
        for (const auto& f : frames)
            raw.insert(raw.end(), f.begin(), f.end());
        ASSERT_TRUE(remuxel_test::writeFile(dir.file("in.g729"), raw));
        ASSERT_TRUE(remuxel_test::ffmpeg({"-f", "g729", "-i", dir.file("in.g729"), "-f", "s16le", dir.file("out.raw")}));
        const std::vector<uint8_t> ff = remuxel_test::readFile(dir.file("out.raw"));
        const std::vector<int16_t> theirs = Samples(ff.data(), ff.size());
        EXPECT_EQ(theirs.size(), ours.size());
        const double snr = SnrDb(ours, theirs);
        std::cout << "ffmpeg g729: SNR " << snr << " dB\n";
        EXPECT_GT(snr, 26.0);
    }
}

double Rms(const uint8_t* pcm, size_t bytes)
{
    const std::vector<int16_t> s = Samples(pcm, bytes);
    double e = 0;
    for (int16_t v : s)
        e += static_cast<double>(v) * v;
    return std::sqrt(e / std::max<size_t>(s.size(), 1));
}

// Comfort noise follows the descriptor's energy index: after a speech frame,
// a descriptor and untransmitted frames give noise whose level rises with the
// index.
double ComfortNoiseRms(int energyIndex)
{
    G729Decoder* h = nullptr;
    EXPECT_EQ(g729_Dec_Open(&h), 0);
    const uint8_t zero[10] = {};
    uint8_t pcm[160];
    AudioOutBuf out{};
    out.data = pcm;
    EXPECT_EQ(g729_Dec_Decode(h, zero, G729_FRAME_SPEECH, &out), 0);
    // switch 0, first stage 3, second stage 5, energy index, one unused bit.
    const uint16_t bits = static_cast<uint16_t>(0 << 15 | 3 << 10 | 5 << 6 | energyIndex << 1);
    const uint8_t sid[2] = {static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits & 0xFF)};
    EXPECT_EQ(g729_Dec_Decode(h, sid, G729_FRAME_SID, &out), 0);
    double sum = 0;
    for (int n = 0; n < 30; ++n) {
        EXPECT_EQ(g729_Dec_Decode(h, zero, G729_FRAME_UNTRANSMITTED, &out), 0);
        EXPECT_EQ(out.dataLen, 160);
        if (n >= 10)
            sum += Rms(pcm, 160);
    }
    g729_Dec_Close(&h);
    return sum / 20;
}

TEST(G729Library, ComfortNoiseFollowsTheDescriptorEnergy)
{
    testing::internal::CaptureStdout();
    const double quiet = ComfortNoiseRms(4);
    const double middle = ComfortNoiseRms(14);
    const double loud = ComfortNoiseRms(24);
    testing::internal::GetCapturedStdout();
    EXPECT_GT(quiet, 0.0);
    EXPECT_GT(middle, 2 * quiet);
    EXPECT_GT(loud, 2 * middle);
}

TEST(G729Library, ArgumentsTypesAndReconfiguration)
{
    EXPECT_STREQ(g729_Dec_GetVersion(), "187328");
    EXPECT_EQ(g729_Dec_Open(nullptr), -2);
    G729Decoder* h = nullptr;
    ASSERT_EQ(g729_Dec_Open(&h), 0);
    uint8_t pcm[160];
    const uint8_t zero[10] = {};
    struct Case {
        const char* name;
        G729Decoder* handle;
        const uint8_t* frame;
        int type;
        bool withOut;
        int answer;
    };
    const Case cases[] = {
        {"all-zero speech frame", h, zero, G729_FRAME_SPEECH, true, 0},
        {"silence descriptor", h, zero, G729_FRAME_SID, true, 0},
        {"untransmitted", h, zero, G729_FRAME_UNTRANSMITTED, true, 0},
        {"type 5", h, zero, 5, true, -3},
        {"type 1", h, zero, 1, true, -3},
        {"null instance", nullptr, zero, G729_FRAME_SPEECH, true, -2},
        {"null frame", h, nullptr, G729_FRAME_SPEECH, true, -2},
        {"null out", h, zero, G729_FRAME_SPEECH, false, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::fill(pcm, pcm + 160, 0xEE);
        AudioOutBuf out{};
        out.data = pcm;
        out.dataLen = -7;
        EXPECT_EQ(g729_Dec_Decode(c.handle, c.frame, c.type, c.withOut ? &out : nullptr), c.answer);
        if (c.answer == 0) {
            EXPECT_EQ(out.dataLen, 160);
            EXPECT_EQ(out.frequency, 8000);
            EXPECT_EQ(out.channels, 1);
            EXPECT_EQ(out.depth, 16);
            EXPECT_EQ(out.offset, 2);
        } else {
            EXPECT_EQ(out.dataLen, -7);
            EXPECT_EQ(pcm[0], 0xEE);
        }
    }

    // A configuration restarts the decoder: the same frames decode as on a
    // fresh instance.
    const std::vector<std::vector<uint8_t>> frames = SpeechFrames(20);
    if (!frames.empty()) {
        const std::vector<int16_t> fresh = LibraryDecode(frames);
        ASSERT_EQ(g729_Dec_Config(h), 0);
        std::vector<int16_t> again;
        for (const auto& f : frames) {
            AudioOutBuf out{};
            out.data = pcm;
            ASSERT_EQ(g729_Dec_Decode(h, f.data(), G729_FRAME_SPEECH, &out), 0);
            const std::vector<int16_t> s = Samples(pcm, 160);
            again.insert(again.end(), s.begin(), s.end());
        }
        EXPECT_EQ(again, fresh);
    }
    EXPECT_EQ(g729_Dec_Config(nullptr), -2);
    EXPECT_EQ(g729_Dec_Close(&h), 0);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(g729_Dec_Close(&h), -2);
}

// Any bytes are a frame: random speech frames, descriptors and gaps decode
// without a fault, and the division operator's complaints (if any) never end
// the process.
TEST(G729Library, RandomFramesDecode)
{
    remuxel_test::Rng rng(729);
    G729Decoder* h = nullptr;
    ASSERT_EQ(g729_Dec_Open(&h), 0);
    testing::internal::CaptureStdout();
    const int types[3] = {G729_FRAME_SPEECH, G729_FRAME_SID, G729_FRAME_UNTRANSMITTED};
    for (int n = 0; n < 3000; ++n) {
        const std::vector<uint8_t> frame = rng.bytes(10);
        uint8_t pcm[160];
        AudioOutBuf out{};
        out.data = pcm;
        const int type = types[n % 7 == 0 ? 1 : (n % 11 == 0 ? 2 : 0)];
        ASSERT_EQ(g729_Dec_Decode(h, frame.data(), type, &out), 0);
        ASSERT_EQ(out.dataLen, 160);
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(g729_Dec_Close(&h), 0);
}

TEST(G729Arith, DivisionOutsideItsRangeAnswersAndGoesOn)
{
    struct Case {
        int16_t num, den, answer;
        const char* line;
    };
    const Case cases[] = {
        {1, 2, 16384, ""},
        {3, 3, 32767, ""},
        {0, 5, 0, ""},
        {5, 3, 32767, "Division Error var1=5  var2=3\n"},
        {-1, 3, 0, "Division Error var1=-1  var2=3\n"},
        {1, -3, 0, "Division Error var1=1  var2=-3\n"},
        {0, 0, 0, "Division by 0, Fatal error \n"},
        {1, 0, 0, "Division Error var1=1  var2=0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.num) + "/" + std::to_string(c.den));
        G729::Arith arith;
        testing::internal::CaptureStdout();
        EXPECT_EQ(arith.DivS(c.num, c.den), c.answer);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
    }
}

}  // namespace

namespace {

// Through the framework: every 10 bytes are one frame, the rest waits.
struct AdapterRun {
    std::vector<int16_t> pcm;
    std::vector<AudioOutBuf> outs;
};

AdapterRun FrameworkDecode(const std::vector<std::vector<uint8_t>>& pieces, AUDIO_CODEC_Config cfg)
{
    AdapterRun run;
    Audio_Handle* h = nullptr;
    EXPECT_EQ(Audio_Codec_Create(&h), 0);
    EXPECT_EQ(Audio_Codec_Config(&h, &cfg), 0);
    for (const auto& piece : pieces) {
        std::vector<uint8_t> copy = piece;
        AudioInBuf in{copy.data(), 8000, static_cast<int32_t>(copy.size()), 16, 2, 1};
        AudioOutBuf out{};
        out.data = cfg.out_buf;
        EXPECT_EQ(Audio_Codec_Process(&h, &in, &out), 0);
        const std::vector<int16_t> s = Samples(out.data, static_cast<size_t>(out.dataLen));
        run.pcm.insert(run.pcm.end(), s.begin(), s.end());
        run.outs.push_back(out);
    }
    EXPECT_EQ(Audio_Codec_Destroy(&h), 0);
    return run;
}

std::vector<uint8_t> Joined(const std::vector<std::vector<uint8_t>>& frames)
{
    std::vector<uint8_t> all;
    for (const auto& f : frames)
        all.insert(all.end(), f.begin(), f.end());
    return all;
}

TEST(G729Framework, FramingAcrossCallsAndConfiguration)
{
    const std::vector<std::vector<uint8_t>> frames = SpeechFrames(250);
    if (frames.empty())
        GTEST_SKIP() << "ITU vectors not found";
    const std::vector<uint8_t> all = Joined(frames);
    const std::vector<int16_t> expected = LibraryDecode(frames);

    // The configuration is taken as it is (no capability check) and sizes
    // the output for the input length.
    AUDIO_CODEC_Config cfg = PcmConfig(AUDIO_TYPE_G729_DEC, 44100, 2, 1234, 40);
    {
        Audio_Handle* h = nullptr;
        ASSERT_EQ(Audio_Codec_Create(&h), 0);
        testing::internal::CaptureStderr();
        EXPECT_EQ(Audio_Codec_Config(&h, &cfg), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(cfg.frequency, 44100);
        EXPECT_EQ(cfg.channels, 2);
        EXPECT_EQ(cfg.out_size, 40 / 10 * 160 + 160);
        const char* version = nullptr;
        EXPECT_EQ(Audio_Codec_Control(&h, 0, &cfg, &version), 0);
        EXPECT_STREQ(version, "187328");
        EXPECT_EQ(Audio_Codec_Destroy(&h), 0);
    }

    struct Case {
        const char* name;
        std::vector<size_t> cuts;  // piece lengths; the last piece takes the rest
        std::vector<int32_t> bytesOut;
    };
    const std::vector<Case> cases = {
        {"15 bytes then 5", {15, 5}, {160, 160}},
        {"one byte at a time", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 160, 0}},
        {"uneven pieces", {7, 26, 3, 64}, {0, 480, 0, 1120}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<uint8_t>> pieces;
        size_t pos = 0;
        for (size_t len : c.cuts) {
            pieces.emplace_back(all.begin() + static_cast<long>(pos), all.begin() + static_cast<long>(pos + len));
            pos += len;
        }
        const AdapterRun run = FrameworkDecode(pieces, PcmConfig(AUDIO_TYPE_G729_DEC, 8000, 1, 8000, 10));
        ASSERT_EQ(run.outs.size(), c.bytesOut.size());
        for (size_t i = 0; i < run.outs.size(); ++i) {
            const AudioOutBuf& o = run.outs[i];
            EXPECT_EQ(o.dataLen, c.bytesOut[i]) << "call " << i;
            EXPECT_EQ(o.frameCount, o.dataLen / 160);
            EXPECT_EQ(o.sampleCount, o.dataLen / 2);
            for (int f = 0; f < AUDIO_OUT_MAX_FRAMES; ++f)
                EXPECT_EQ(o.frameLen[f], f < o.frameCount ? 160 : 0);
            EXPECT_EQ(o.frequency, 8000);
            EXPECT_EQ(o.channels, 1);
        }
        EXPECT_EQ(run.pcm, std::vector<int16_t>(expected.begin(), expected.begin() + static_cast<long>(run.pcm.size())));
    }

    // 250 frames in one call: all decoded, the first 100 listed.
    const AdapterRun whole = FrameworkDecode({all}, PcmConfig(AUDIO_TYPE_G729_DEC, 8000, 1, 8000, 100));
    EXPECT_EQ(whole.pcm, expected);
    EXPECT_EQ(whole.outs[0].frameCount, 250);
    EXPECT_EQ(whole.outs[0].frameLen[99], 160);

    // A new configuration drops a partial frame and restarts the decoder.
    Audio_Handle* h = nullptr;
    ASSERT_EQ(Audio_Codec_Create(&h), 0);
    cfg = PcmConfig(AUDIO_TYPE_G729_DEC, 8000, 1, 8000, 10);
    ASSERT_EQ(Audio_Codec_Config(&h, &cfg), 0);
    std::vector<uint8_t> first(all.begin(), all.begin() + 25);
    AudioInBuf in{first.data(), 8000, 25, 16, 2, 1};
    AudioOutBuf out{};
    out.data = cfg.out_buf;
    ASSERT_EQ(Audio_Codec_Process(&h, &in, &out), 0);
    EXPECT_EQ(out.dataLen, 320);
    ASSERT_EQ(Audio_Codec_Config(&h, &cfg), 0);
    std::vector<uint8_t> again(all.begin(), all.begin() + 20);
    in = AudioInBuf{again.data(), 8000, 20, 16, 2, 1};
    out = AudioOutBuf{};
    out.data = cfg.out_buf;
    ASSERT_EQ(Audio_Codec_Process(&h, &in, &out), 0);
    EXPECT_EQ(Samples(out.data, static_cast<size_t>(out.dataLen)),
              std::vector<int16_t>(expected.begin(), expected.begin() + 160));
    EXPECT_EQ(Audio_Codec_Destroy(&h), 0);
}

}  // namespace
