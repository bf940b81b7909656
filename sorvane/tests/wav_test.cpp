// WAV writer: the 44-byte header as it is handed out three times, the format
// of each codec, every payload byte in the data chunk, and soxi and ffprobe
// reading rate, channels, sample width and duration of files made from
// ffmpeg-encoded PCM and G.711.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "SorvaneAPI.h"
#include "SorvaneTestSupport.h"
#include "TestSupport.h"

using remuxel_test::hex;

namespace {

// The file a receiver builds that seeks to each block's offset and writes it.
std::vector<uint8_t> Overlay(const sorvane_test::Receiver& rx)
{
    // Blocks are applied in the order they arrived, so where several start at offset 0 the last
    // header wins.
    std::vector<uint8_t> file;
    for (const auto& b : rx.blocks) {
        EXPECT_EQ(b.offsetType, 0u);
        EXPECT_FALSE(b.viaEx) << "the WAV writer uses the plain callback";
        size_t end = static_cast<size_t>(b.offset) + b.bytes.size();
        // The file only ever grows: a 44-byte header written again at offset 0 must not cut off
        // the data behind it.
        if (file.size() < end)
            file.resize(end);
        std::copy(b.bytes.begin(), b.bytes.end(), file.begin() + b.offset);
    }
    return file;
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at)
{
    // Each byte is widened to unsigned before the shift, as a byte of 0x80 or more moved up 24
    // bits would not fit a signed int. The index is not checked, so the caller must have at least
    // at + 4 bytes.
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

// The stamp is 0 for every frame: what these tests expect of offsets and sizes follows from byte
// counts alone. bits is what the caller claims, which the header need not repeat for G.711.
SVFrameInfo Audio(int32_t encodetype, const std::vector<uint8_t>& payload, int32_t rate, int32_t channels,
                  int32_t bits = 16)
{
    SVFrameInfo f = sorvane_test::MakeFrame(SV_FRAME_AUDIO, 0, encodetype, payload, 0);
    f.samplespersec = rate;
    f.channels = channels;
    f.bitspersample = bits;
    return f;
}

struct WavWriter;
SVResult Put(WavWriter& w, SVFrameInfo f);

// Keeps a WAV handle together with the receiver that collects its blocks. The destructor body runs
// before the members are destroyed, so the receiver still exists while the handle is closed.
struct WavWriter {
    sorvane_test::Receiver rx;
    SVHandle h = nullptr;
    WavWriter()
    {
        SVCreateParam p = rx.Param(true);
        h = SV_CreateHandle(SV_PACKAGE_WAV, &p);
        EXPECT_NE(h, nullptr);
    }
    ~WavWriter() { SV_DestroyHandle(h); }
    // The object owns its handle; a copy would destroy the same handle a second time.
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;
};

// Takes the frame by value so that a temporary such as the result of Audio() can be passed on by
// address.
SVResult Put(WavWriter& w, SVFrameInfo f) { return SV_InputFrame(w.h, &f); }

}  // namespace

// Follows one file through its three headers, all at offset 0: one before any format is known, one
// at the first frame with the format and a data size of zero, and one from the tailer with the
// final sizes.
TEST(WavHeader, HandedOutEmptyThenWithFormatThenWithSizes)
{
    WavWriter w;
    ASSERT_EQ(SV_CreateHeader(w.h, nullptr), SV_OK);
    ASSERT_EQ(w.rx.blocks.size(), 1u);
    // Before the first frame the sizes are placeholders (count 0 minus 8 and 44).
    EXPECT_EQ(hex(w.rx.blocks[0].bytes),
              "52494646f8ffffff57415645666d74201000000000000100000000000000000000001000"
              "64617461d4ffffff");

    // Three different fill values, so that a lost, repeated or swapped payload shows up in the
    // final comparison.
    std::vector<uint8_t> a(160, 0xD5), b(160, 0x55), c(160, 0x2A);
    ASSERT_EQ(Put(w, Audio(14, a, 8000, 1)), SV_OK);
    ASSERT_EQ(w.rx.blocks.size(), 3u) << "header with the format, then the first payload";
    EXPECT_EQ(w.rx.blocks[1].offset, 0);
    // The RIFF size 0x24 is 36, the header's 44 bytes less the 8 it does not count. The frame
    // claimed 16 bits, but A-law is written with 8 and so with a byte rate of 8000.
    EXPECT_EQ(hex(w.rx.blocks[1].bytes),
              "524946462400000057415645666d74201000000006000100401f0000401f000001000800"
              "6461746100000000");
    EXPECT_EQ(w.rx.blocks[2].offset, 44);
    EXPECT_EQ(w.rx.blocks[2].bytes, a);
    ASSERT_EQ(Put(w, Audio(14, b, 8000, 1)), SV_OK);
    ASSERT_EQ(Put(w, Audio(14, c, 8000, 1)), SV_OK);
    // Payloads follow each other without gaps: 44 + 160 = 204, and 160 more is 364.
    EXPECT_EQ(w.rx.blocks[3].offset, 204);
    EXPECT_EQ(w.rx.blocks[4].offset, 364);

    ASSERT_EQ(SV_CreateTailer(w.h), SV_OK);
    ASSERT_EQ(w.rx.blocks.size(), 6u);
    EXPECT_EQ(w.rx.blocks[5].offset, 0);
    // Final sizes: 0x1e0 is 480, the three payloads of 160, and 0x204 is 516, which is 44 + 480 -
    // 8.
    EXPECT_EQ(hex(w.rx.blocks[5].bytes),
              "524946460402000057415645666d74201000000006000100401f0000401f000001000800"
              "64617461e0010000");
    std::vector<uint8_t> file = Overlay(w.rx);
    ASSERT_EQ(file.size(), 44u + 480u);
    std::vector<uint8_t> data(file.begin() + 44, file.end());
    std::vector<uint8_t> all = a;
    all.insert(all.end(), b.begin(), b.end());
    all.insert(all.end(), c.begin(), c.end());
    EXPECT_EQ(data, all) << "every payload byte, the first frame's included";
}

// The byte rate is rate x channels x output bits / 8, for example 44100 x 2 x 16 / 8 = 176400. The
// block size is channels x output bits / 8, except for AAC, where 768 is expected.
TEST(WavHeader, FormatOfEachCodec)
{
    struct Case {
        const char* name;
        int32_t encodetype;
        int32_t rate, channels, bits;
        uint16_t tag;
        uint32_t byteRate;
        uint16_t blockAlign, bitsOut;
    };
    // The G.711 rows feed 16 bits and expect 8: their width follows from the codec and not from
    // the frame.
    const Case cases[] = {
        {"G.711 A-law mono", 14, 8000, 1, 16, 6, 8000, 1, 8},
        {"G.711 A-law stereo", 14, 8000, 2, 16, 6, 16000, 2, 8},
        {"G.711 mu-law", 22, 8000, 1, 16, 7, 8000, 1, 8},
        {"G.711 mu-law, second code", 10, 8000, 1, 16, 7, 8000, 1, 8},
        {"PCM 16-bit stereo", 16, 44100, 2, 16, 1, 176400, 4, 16},
        {"PCM 8-bit mono", 7, 11025, 1, 8, 1, 11025, 1, 8},
        {"AAC", 26, 16000, 1, 16, 0xFF, 32000, 768, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WavWriter w;
        ASSERT_EQ(SV_CreateHeader(w.h, nullptr), SV_OK);
        std::vector<uint8_t> payload(100, 0x80);
        ASSERT_EQ(Put(w, Audio(c.encodetype, payload, c.rate, c.channels, c.bits)), SV_OK);
        ASSERT_EQ(SV_CreateTailer(w.h), SV_OK);
        std::vector<uint8_t> file = Overlay(w.rx);
        ASSERT_EQ(file.size(), 144u);
        // Offsets within the header: 20 tag, 22 channels, 24 rate, 28 byte rate, 32 block size, 34
        // bits, 40 data size and 4 RIFF size.
        EXPECT_EQ(Le16(file, 20), c.tag);
        EXPECT_EQ(Le16(file, 22), c.channels);
        EXPECT_EQ(Le32(file, 24), uint32_t(c.rate));
        EXPECT_EQ(Le32(file, 28), c.byteRate);
        EXPECT_EQ(Le16(file, 32), c.blockAlign);
        EXPECT_EQ(Le16(file, 34), c.bitsOut);
        EXPECT_EQ(Le32(file, 40), 100u);
        // The file of 144 bytes less the 8 bytes of the RIFF tag and this size field.
        EXPECT_EQ(Le32(file, 4), 136u);
    }
}

// Frames and the tailer are accepted only between a header and its tailer. A refused call hands
// out nothing, so the single block after the refusals is the first header.
TEST(WavFrames, RefusalsAndOrder)
{
    WavWriter w;
    std::vector<uint8_t> payload(64, 1);
    SVFrameInfo pcm = Audio(16, payload, 8000, 1);
    EXPECT_EQ(SV_InputFrame(w.h, &pcm), SV_ERR_PARAM) << "no header yet";
    EXPECT_EQ(SV_CreateTailer(w.h), SV_ERR_PARAM) << "nothing to close";
    EXPECT_TRUE(w.rx.blocks.empty());
    ASSERT_EQ(SV_CreateHeader(w.h, nullptr), SV_OK);
    SVFrameInfo video = sorvane_test::MakeFrame(SV_FRAME_VIDEO, 0, 4, payload, 0);
    EXPECT_EQ(SV_InputFrame(w.h, &video), SV_ERR_UNSUPPORTED);
    // Code 31 has a format tag in the FormatTagOf table, yet this writer refuses it: having a tag
    // does not make a codec acceptable here.
    SVFrameInfo mp2 = Audio(31, payload, 48000, 1);
    EXPECT_EQ(SV_InputFrame(w.h, &mp2), SV_ERR_UNSUPPORTED);
    EXPECT_EQ(w.rx.blocks.size(), 1u);

    const SVCapacityEntry* list = nullptr;
    // Starts at -1, so the count of 0 below must have been written by the call.
    int32_t count = -1;
    ASSERT_EQ(SV_GetPacketCapacity(w.h, SV_CAPACITY_VIDEO, &list, &count), SV_OK);
    EXPECT_EQ(count, 0);
    ASSERT_EQ(SV_GetPacketCapacity(w.h, SV_CAPACITY_AUDIO, &list, &count), SV_OK);
    // The list names 14 and 16 only, although FormatOfEachCodec shows that 7, 10, 22 and 26 are
    // taken as well.
    ASSERT_EQ(count, 2);
    EXPECT_EQ(list[0].encodetype, 14u);
    EXPECT_EQ(list[1].encodetype, 16u);
    EXPECT_EQ(SV_GetPacketCapacity(w.h, 2, &list, &count), SV_ERR_PARAM);
}

// Uses one handle for two files that differ in codec, rate and length, so anything kept from the
// first would show in the second.
TEST(WavFrames, ASecondFileStartsFromZero)
{
    WavWriter w;
    std::vector<uint8_t> first(320, 0x11), second(200, 0x22);
    ASSERT_EQ(SV_CreateHeader(w.h, nullptr), SV_OK);
    ASSERT_EQ(Put(w, Audio(14, first, 8000, 1)), SV_OK);
    ASSERT_EQ(SV_CreateTailer(w.h), SV_OK);
    EXPECT_EQ(Put(w, Audio(14, first, 8000, 1)), SV_ERR_PARAM) << "closed until the next header";

    w.rx.blocks.clear();
    ASSERT_EQ(SV_CreateHeader(w.h, nullptr), SV_OK);
    // 0 - 44 in 32 bits. Had the first file's 320 bytes still been counted, this would read 276.
    EXPECT_EQ(Le32(w.rx.blocks[0].bytes, 40), 0xFFFFFFD4u) << "the count starts again";
    EXPECT_EQ(Le16(w.rx.blocks[0].bytes, 20), 0) << "and so does the format";
    ASSERT_EQ(Put(w, Audio(16, second, 16000, 1)), SV_OK);
    ASSERT_EQ(SV_CreateTailer(w.h), SV_OK);
    // Block 0 is the empty header, block 1 the header with the format and block 2 the first
    // payload. An offset carried over from the first file would be 364.
    EXPECT_EQ(w.rx.blocks[2].offset, 44);
    std::vector<uint8_t> file = Overlay(w.rx);
    ASSERT_EQ(file.size(), 244u);
    EXPECT_EQ(Le32(file, 40), 200u);
    EXPECT_EQ(Le16(file, 20), 1);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 44, file.end()), second);
}

// ------------------------------------------------------------ outside judges

struct Judged {
    const char* name;
    std::vector<std::string> encode;  // ffmpeg output arguments for the raw stream
    int32_t encodetype;
    // bits is the sample width in the raw stream, so it is 8 for G.711; the size check on ffmpeg's
    // output and soxi's answer both rest on it.
    int rate, channels, bits;
    size_t chunk;  // bytes per frame fed
    double seconds;
};

// GoogleTest finds this overload by the argument's type and prints the name instead of the raw
// bytes of the struct.
void PrintTo(const Judged& c, std::ostream* os) { *os << c.name; }

class WavJudged : public ::testing::TestWithParam<Judged> {};

// Encodes a sine tone to raw samples with ffmpeg, feeds them to the writer in chunks and lets two
// independent readers inspect the result. It needs ffmpeg, ffprobe and soxi to be installed.
TEST_P(WavJudged, SoxiAndFfprobeReadTheFormatAndDuration)
{
    const Judged& c = GetParam();
    remuxel_test::TempDir dir("wav");
    std::string raw = dir.file("a.raw");
    std::vector<std::string> args = {"-f", "lavfi", "-i",
                                     "sine=frequency=440:sample_rate=" + std::to_string(c.rate) + ":duration=" +
                                         std::to_string(c.seconds),
                                     "-ac", std::to_string(c.channels)};
    args.insert(args.end(), c.encode.begin(), c.encode.end());
    args.push_back(raw);
    ASSERT_TRUE(remuxel_test::ffmpeg(args));
    std::vector<uint8_t> bytes = remuxel_test::readFile(raw);
    // Makes sure that the raw stream has the full length before its duration is judged: 16000 x
    // 1.5 samples of 16 bits mono are 48000 bytes.
    ASSERT_EQ(bytes.size(), size_t(c.rate * c.seconds) * c.channels * c.bits / 8);

    WavWriter w;
    ASSERT_EQ(SV_CreateHeader(w.h, nullptr), SV_OK);
    // The last chunk may be short. With 48000 bytes in chunks of 999, 48 full ones leave 48 bytes,
    // and the odd size splits 16-bit samples between frames, which the writer has to join without
    // padding.
    for (size_t at = 0; at < bytes.size(); at += c.chunk) {
        std::vector<uint8_t> frame(bytes.begin() + static_cast<long>(at),
                                   bytes.begin() + static_cast<long>(std::min(at + c.chunk, bytes.size())));
        ASSERT_EQ(Put(w, Audio(c.encodetype, frame, c.rate, c.channels, c.bits)), SV_OK);
    }
    ASSERT_EQ(SV_CreateTailer(w.h), SV_OK);
    std::string wav = dir.file("out.wav");
    std::vector<uint8_t> file = Overlay(w.rx);
    ASSERT_TRUE(remuxel_test::writeFile(wav, file));
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), file.begin() + 44)) << "every payload byte";

    auto soxi = [&](const char* flag) {
        remuxel_test::ProcessResult r = remuxel_test::runProcess({"soxi", flag, wav});
        // An ASSERT cannot be used here, because it returns without a value and the lambda returns
        // a string.
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.out;
    };
    // soxi ends its answer with a newline, which belongs to the compared text; std::stod below
    // simply stops in front of it.
    EXPECT_EQ(soxi("-r"), std::to_string(c.rate) + "\n");
    EXPECT_EQ(soxi("-c"), std::to_string(c.channels) + "\n");
    EXPECT_EQ(soxi("-b"), std::to_string(c.bits) + "\n");
    EXPECT_NEAR(std::stod(soxi("-D")), c.seconds, 1e-6);

    nlohmann::json probe = remuxel_test::ffprobeJson({"-show_streams", "-show_format", wav});
    ASSERT_EQ(probe["streams"].size(), 1u);
    const auto& st = probe["streams"][0];
    EXPECT_EQ(st["sample_rate"].get<std::string>(), std::to_string(c.rate));
    EXPECT_EQ(st["channels"].get<int>(), c.channels);
    EXPECT_EQ(st["bits_per_sample"].get<int>(), c.bits);
    EXPECT_NEAR(std::stod(probe["format"]["duration"].get<std::string>()), c.seconds, 1e-3);
    // Decodes the whole file and expects no error text, which goes further than the header fields
    // read above.
    EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(wav), "");
}

// The bits column doubles as the width given to the frames, so G.711 is fed here with 8, unlike in
// FormatOfEachCodec. The names become part of the test names and so must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Codecs, WavJudged,
    ::testing::Values(Judged{"pcm16_stereo", {"-f", "s16le", "-c:a", "pcm_s16le"}, 16, 44100, 2, 16, 4410, 1.0},
                      Judged{"pcm16_mono_odd_chunks", {"-f", "s16le", "-c:a", "pcm_s16le"}, 16, 16000, 1, 16, 999, 1.5},
                      Judged{"alaw", {"-f", "alaw", "-c:a", "pcm_alaw"}, 14, 8000, 1, 8, 320, 2.0},
                      Judged{"mulaw", {"-f", "mulaw", "-c:a", "pcm_mulaw"}, 22, 8000, 1, 8, 320, 2.0},
                      Judged{"pcm8", {"-f", "u8", "-c:a", "pcm_u8"}, 7, 11025, 1, 8, 441, 1.0}),
    [](const ::testing::TestParamInfo<Judged>& i) { return std::string(i.param.name); });
