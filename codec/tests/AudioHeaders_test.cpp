// ADTS and MPEG audio frame headers, where the parsing, packaging and
// conversion libraries used to read them differently: MPEG-2.5 frames, the
// 7350 Hz sampling index, sample rates outside the handful a writer knew and
// the MPEG-2 and CRC variants of ADTS. Checked against ffprobe on files that
// ffmpeg makes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "BitBuilder.h"
#include "TestSupport.h"
#include "codec/AacRawBlock.h"
#include "codec/Ac3Header.h"
#include "codec/AdtsHeader.h"
#include "codec/MpegAudioHeader.h"

using namespace Tavemo::Codec;

namespace {

struct Probed {
    std::vector<int> sizes;
    int sampleRate = 0;
    int channels = 0;
};

Probed ProbeAudio(const std::string& path)
{
    Probed p;
    const nlohmann::json j = remuxel_test::ffprobeJson({"-show_packets", "-show_streams", path});
    if (!j.contains("packets") || !j.contains("streams") || j["streams"].empty())
        return p;
    for (const auto& packet : j["packets"])
        p.sizes.push_back(std::stoi(packet["size"].get<std::string>()));
    p.sampleRate = std::stoi(j["streams"][0]["sample_rate"].get<std::string>());
    p.channels = j["streams"][0]["channels"].get<int>();
    return p;
}

std::vector<std::string> Sine(int rate, int channels)
{
    return {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=" + std::to_string(rate) + ":duration=1", "-ac",
            std::to_string(channels), "-fflags", "+bitexact", "-flags:a", "+bitexact", "-map_metadata", "-1"};
}

std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Every version and layer: the frames that the header reader measures are
// the packets ffprobe finds, at its sample rate and channel count. MPEG-2.5
// (8000 and 11025 Hz) was not recognised by the packaging library's frame
// cutter.
TEST(CodecMpegAudioHeader, FrameLengthsMatchFfprobe)
{
    struct Case {
        const char* name;
        int rate;
        int channels;
        std::vector<std::string> codec;
        int version;
        int layer;
        int samplesPerFrame;
    };
    const std::vector<std::string> mp2 = {"-c:a", "mp2", "-f", "mp2"};
    const std::vector<std::string> mp3 = {"-c:a", "libmp3lame", "-write_xing", "0", "-id3v2_version", "0", "-f", "mp3"};
    const std::vector<Case> cases = {
        {"mpeg1_layer2_48000", 48000, 2, With({"-b:a", "192k"}, mp2), kMpegAudio1, kMpegAudioLayer2, 1152},
        {"mpeg2_layer2_22050", 22050, 1, With({"-b:a", "64k"}, mp2), kMpegAudio2, kMpegAudioLayer2, 1152},
        {"mpeg1_layer3_44100", 44100, 2, With({"-b:a", "128k"}, mp3), kMpegAudio1, kMpegAudioLayer3, 1152},
        {"mpeg2_layer3_16000", 16000, 1, With({"-b:a", "32k"}, mp3), kMpegAudio2, kMpegAudioLayer3, 576},
        {"mpeg25_layer3_8000", 8000, 1, With({"-b:a", "16k"}, mp3), kMpegAudio25, kMpegAudioLayer3, 576},
        {"mpeg25_layer3_11025", 11025, 2, With({"-b:a", "24k"}, mp3), kMpegAudio25, kMpegAudioLayer3, 576},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = remuxel_test::cachedFixture(std::string("codec-") + c.name + ".bin",
                                                             With(Sine(c.rate, c.channels), c.codec));
        ASSERT_FALSE(path.empty());
        const Probed probe = ProbeAudio(path);
        ASSERT_GT(probe.sizes.size(), 5u);
        EXPECT_EQ(probe.sampleRate, c.rate);
        const std::vector<uint8_t> bytes = remuxel_test::readFile(path);
        std::vector<int> sizes;
        size_t at = 0;
        MpegAudioHeader h;
        while (at < bytes.size() && ReadMpegAudioHeader(bytes.data() + at, bytes.size() - at, &h) &&
               h.frameLength > 0) {
            EXPECT_EQ(h.version, c.version);
            EXPECT_EQ(h.layer, c.layer);
            EXPECT_EQ(h.sampleRate, probe.sampleRate);
            EXPECT_EQ(h.channels, probe.channels);
            EXPECT_EQ(h.samplesPerFrame, c.samplesPerFrame);
            sizes.push_back(h.frameLength);
            at += static_cast<size_t>(h.frameLength);
        }
        EXPECT_EQ(at, bytes.size());
        EXPECT_EQ(sizes, probe.sizes);
    }
}

// The header checks: what is not a frame header, and free format, which is
// one without a length.
TEST(CodecMpegAudioHeader, ReservedCodesAndFreeFormat)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> header;
        bool valid;
        int frameLength;
    };
    const std::vector<Case> cases = {
        {"layer1_mpeg1_448k_44100_padded", {0xFF, 0xFF, 0xE2, 0x00}, true, 488},
        {"layer1_mpeg2_256k_22050", {0xFF, 0xF7, 0xE0, 0x00}, true, 556},
        {"layer2_mpeg25_160k_8000", {0xFF, 0xE5, 0xE8, 0x00}, true, 2880},
        {"free_format", {0xFF, 0xFD, 0x00, 0x00}, true, 0},
        {"bit_rate_index_15", {0xFF, 0xFD, 0xF0, 0x00}, false, 0},
        {"sample_rate_index_3", {0xFF, 0xFD, 0x8C, 0x00}, false, 0},
        {"reserved_version", {0xFF, 0xEB, 0x80, 0x00}, false, 0},
        {"reserved_layer", {0xFF, 0xF9, 0x80, 0x00}, false, 0},
        {"short", {0xFF, 0xFD, 0x80}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MpegAudioHeader h;
        EXPECT_EQ(ReadMpegAudioHeader(c.header.data(), c.header.size(), &h), c.valid);
        EXPECT_EQ(h.frameLength, c.frameLength);
    }
}

// ADTS at every sampling index ffmpeg's encoder offers that the old readers
// disagreed on (7350 Hz, index 12, was refused by two of them), and headers
// written by WriteAdtsHeader in front of the raw frames open in ffprobe at
// the same rate: the RTP parser used to write index 11 (8000 Hz) for 24000,
// 12000, 64000, 88200 and 96000 Hz.
TEST(CodecAdtsHeader, SampleRatesMatchFfprobeBothWays)
{
    for (const int rate : {7350, 12000, 24000, 96000}) {
        SCOPED_TRACE(rate);
        const std::string path =
            remuxel_test::cachedFixture("codec-adts-" + std::to_string(rate) + ".aac",
                                        With(Sine(rate, 1), {"-c:a", "aac", "-b:a", "32k", "-f", "adts"}));
        ASSERT_FALSE(path.empty());
        const Probed probe = ProbeAudio(path);
        ASSERT_GT(probe.sizes.size(), 3u);
        ASSERT_EQ(probe.sampleRate, rate);
        const std::vector<uint8_t> bytes = remuxel_test::readFile(path);

        // Read, then write each frame again with a header of our own.
        std::vector<uint8_t> rewritten;
        std::vector<int> sizes;
        size_t at = 0;
        AdtsHeader h;
        while (ReadAdtsHeader(bytes.data() + at, bytes.size() - at, &h) && h.frameLength > h.HeaderLength() &&
               at + h.frameLength <= bytes.size()) {
            EXPECT_EQ(AacSampleRate(h.samplingIndex), static_cast<uint32_t>(rate));
            EXPECT_EQ(h.channelConfig, probe.channels);
            sizes.push_back(h.frameLength);
            AdtsHeader ours;
            ours.profile = 1;
            const int index = AacSamplingIndex(static_cast<uint32_t>(rate));
            ASSERT_GE(index, 0);
            ours.samplingIndex = static_cast<uint8_t>(index);
            ours.channelConfig = h.channelConfig;
            ours.frameLength = static_cast<uint16_t>(h.frameLength - h.HeaderLength() + kAdtsHeaderLength);
            uint8_t out[kAdtsHeaderLength];
            ASSERT_TRUE(WriteAdtsHeader(ours, out));
            rewritten.insert(rewritten.end(), out, out + kAdtsHeaderLength);
            rewritten.insert(rewritten.end(), bytes.begin() + static_cast<long>(at + h.HeaderLength()),
                             bytes.begin() + static_cast<long>(at + h.frameLength));
            at += h.frameLength;
        }
        EXPECT_EQ(at, bytes.size());
        EXPECT_EQ(sizes, probe.sizes);

        remuxel_test::TempDir dir("codec-adts");
        const std::string ours = dir.path() + "/ours.aac";
        ASSERT_TRUE(remuxel_test::writeFile(ours, rewritten));
        const Probed again = ProbeAudio(ours);
        EXPECT_EQ(again.sampleRate, rate);
        EXPECT_EQ(again.sizes.size(), sizes.size());
        EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(ours), "");
    }
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(AacSamplingIndex(AacSampleRate(i)), i < kAacSamplingIndexCount ? static_cast<int>(i) : -1) << i;
}

// The variants of the header: MPEG-2 ID and a CRC (the conversion library
// counted only MPEG-4 headers without CRC, so their frames lasted nothing),
// layers other than 00 (MPEG audio, not ADTS) and a rewritten frame length.
TEST(CodecAdtsHeader, VariantsAndFields)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> header;
        bool sync;
        uint8_t id;
        uint32_t headerLength;
        uint32_t frameLength;
    };
    const std::vector<Case> cases = {
        {"mpeg4_no_crc", {0xFF, 0xF1, 0x50, 0x80, 0x19, 0x3F, 0xFC}, true, 0, 7, 201},
        {"mpeg2_no_crc", {0xFF, 0xF9, 0x50, 0x80, 0x19, 0x3F, 0xFC}, true, 1, 7, 201},
        {"mpeg4_crc", {0xFF, 0xF0, 0x50, 0x80, 0x19, 0x5F, 0xFC}, true, 0, 9, 202},
        {"mpeg2_crc", {0xFF, 0xF8, 0x50, 0x80, 0x19, 0x5F, 0xFC}, true, 1, 9, 202},
        {"layer_01_is_mpeg_audio", {0xFF, 0xF3, 0x50, 0x80, 0x19, 0x3F, 0xFC}, false, 0, 7, 201},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsAdtsSync(c.header.data()), c.sync);
        AdtsHeader h;
        ASSERT_TRUE(ReadAdtsHeader(c.header.data(), c.header.size(), &h));
        EXPECT_EQ(h.id, c.id);
        EXPECT_EQ(h.HeaderLength(), c.headerLength);
        EXPECT_EQ(h.frameLength, c.frameLength);
        EXPECT_EQ(h.samplingIndex, 4);   // 44100 Hz
        EXPECT_EQ(h.channelConfig, 2);
        EXPECT_EQ(h.bufferFullness, 0x7FF);
        std::vector<uint8_t> written(kAdtsHeaderLength);
        ASSERT_TRUE(WriteAdtsHeader(h, written.data()));
        EXPECT_EQ(written, c.header);
        SetAdtsFrameLength(written.data(), kAdtsMaxFrameLength);
        ASSERT_TRUE(ReadAdtsHeader(written.data(), written.size(), &h));
        EXPECT_EQ(h.frameLength, kAdtsMaxFrameLength);
        EXPECT_EQ(h.bufferFullness, 0x7FF) << "the neighbouring fields stay";
        EXPECT_EQ(h.channelConfig, 2);
    }
    AdtsHeader h;
    const uint8_t noSync[7] = {0xFF, 0xE1, 0x50, 0x80, 0x19, 0x3F, 0xFC};
    EXPECT_FALSE(ReadAdtsHeader(noSync, sizeof noSync, &h));
    EXPECT_FALSE(ReadAdtsHeader(noSync, 6, &h));
    h.channelConfig = 8;
    uint8_t out[kAdtsHeaderLength];
    EXPECT_FALSE(WriteAdtsHeader(h, out)) << "a field wider than its bits";
}

}  // namespace

// AC-3 and E-AC-3 at the three sample rates of AC-3 (44.1 kHz frames differ
// in length by one word): the sync frames walked by their headers are the
// packets ffprobe finds, and the frame count of a payload holding several of
// them (as a broadcast PES does) is theirs.
TEST(CodecAc3Header, FrameLengthsMatchFfprobe)
{
    struct Case {
        const char* name;
        int rate;
        const char* codec;
        const char* bitRate;
        bool enhanced;
    };
    const Case cases[] = {
        {"ac3_48000", 48000, "ac3", "192k", false},
        {"ac3_44100", 44100, "ac3", "128k", false},
        {"ac3_32000", 32000, "ac3", "96k", false},
        {"eac3_48000", 48000, "eac3", "96k", true},
        {"eac3_44100", 44100, "eac3", "64k", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = remuxel_test::cachedFixture(
            std::string("codec-") + c.name + ".bin",
            With(Sine(c.rate, 2), {"-c:a", c.codec, "-b:a", c.bitRate, "-f", c.enhanced ? "eac3" : "ac3"}));
        ASSERT_FALSE(path.empty());
        const Probed probe = ProbeAudio(path);
        ASSERT_GT(probe.sizes.size(), 5u);
        const std::vector<uint8_t> bytes = remuxel_test::readFile(path);
        std::vector<int> sizes;
        size_t at = 0;
        Ac3Frame frame;
        while (ReadAc3Frame(bytes.data() + at, bytes.size() - at, &frame)) {
            EXPECT_EQ(frame.enhanced, c.enhanced);
            EXPECT_FALSE(frame.dependent);
            // ffmpeg's encoders write six blocks of 256 samples a frame.
            EXPECT_EQ(frame.sampleRate, static_cast<uint32_t>(c.rate));
            EXPECT_EQ(frame.samples, 1536u);
            sizes.push_back(static_cast<int>(frame.length));
            at += frame.length;
        }
        EXPECT_EQ(at, bytes.size());
        EXPECT_EQ(sizes, probe.sizes);
        EXPECT_EQ(CountAc3Frames(bytes.data(), bytes.size()), static_cast<int64_t>(probe.sizes.size()));
        // Bytes before the first frame are passed over; a frame cut short
        // still counts.
        std::vector<uint8_t> padded = {0x00, 0x0B, 0x00};
        padded.insert(padded.end(), bytes.begin(), bytes.end() - 10);
        EXPECT_EQ(CountAc3Frames(padded.data(), padded.size()), static_cast<int64_t>(probe.sizes.size()));
    }
    const uint8_t notAFrame[] = {0x0B, 0x77, 0x00, 0x00, 0xC0, 0x40};   // fscod 3
    Ac3Frame frame;
    EXPECT_FALSE(ReadAc3Frame(notAFrame, sizeof notAFrame, &frame));
    EXPECT_FALSE(ReadAc3Frame(notAFrame, 5, &frame));
}

// Every raw data block ffmpeg's encoder writes (mono and stereo, long and
// short windows of a tone that starts after silence) passes the check of its
// format; bytes of the same length taken from elsewhere in the stream, zeros,
// a block without its END element and blocks that break the window or
// section syntax fail it.
TEST(CodecAacRawBlock, FfmpegBlocksPassAndBytesFromElsewhereFail)
{
    for (const auto& [rate, channels] : {std::pair<int, int>{24000, 1}, std::pair<int, int>{48000, 2}}) {
        SCOPED_TRACE(channels);
        const std::string path = remuxel_test::cachedFixture(
            "codec-adts-raw-" + std::to_string(rate) + "-" + std::to_string(channels) + ".aac",
            With(Sine(rate, channels), {"-af", "volume=enable='lt(t,0.5)':volume=0", "-c:a", "aac", "-b:a", "64k",
                                        "-f", "adts"}));
        ASSERT_FALSE(path.empty());
        const std::vector<uint8_t> bytes = remuxel_test::readFile(path);
        size_t at = 0;
        int frames = 0;
        int misplacedPassing = 0;
        AdtsHeader h;
        while (ReadAdtsHeader(bytes.data() + at, bytes.size() - at, &h) && at + h.frameLength <= bytes.size()) {
            AacStreamFormat format;
            ASSERT_TRUE(AacFormatOfAdts(bytes.data() + at, bytes.size() - at, &format));
            EXPECT_EQ(format.objectType, 2u);
            EXPECT_EQ(format.channelConfig, static_cast<uint32_t>(channels));
            const uint8_t* raw = bytes.data() + at + h.HeaderLength();
            const size_t length = h.frameLength - h.HeaderLength();
            EXPECT_TRUE(AacRawBlockPlausible(raw, length, format)) << frames;
            const size_t elsewhere = (at * 7 + 13) % (bytes.size() - length);
            if (AacRawBlockPlausible(bytes.data() + elsewhere, length, format))
                ++misplacedPassing;
            at += h.frameLength;
            ++frames;
        }
        EXPECT_EQ(at, bytes.size());
        ASSERT_GT(frames, 20);
        EXPECT_LE(misplacedPassing * 20, frames) << misplacedPassing << " of " << frames;
    }
    AacStreamFormat mono;
    mono.channelConfig = 1;
    const std::vector<uint8_t> zeros(200, 0);
    EXPECT_FALSE(AacRawBlockPlausible(zeros.data(), zeros.size(), mono));
    // A single channel element: global gain, a long window of maxSfb bands in
    // one section, some bits, then END.
    const auto block = [](unsigned reserved, unsigned maxSfb, unsigned codebook, unsigned sectionLength) {
        return lqbits::Bits()
            .u(3, 0).u(4, 0).u(8, 100)
            .u(1, reserved).u(2, 0).u(1, 0).u(6, maxSfb).u(1, 0)
            .u(4, codebook).u(5, sectionLength)
            .u(16, 0x5A5A).u(3, 7).align().out();
    };
    const std::vector<uint8_t> good = block(0, 3, 1, 3);
    EXPECT_TRUE(AacRawBlockPlausible(good.data(), good.size(), mono));
    std::vector<uint8_t> padded = good;
    padded.resize(padded.size() + 3, 0);
    EXPECT_TRUE(AacRawBlockPlausible(padded.data(), padded.size(), mono)) << "zero padding after the block";
    const std::vector<std::vector<uint8_t>> bad = {block(1, 3, 1, 3), block(0, 50, 1, 50), block(0, 3, 12, 3),
                                                   block(0, 3, 1, 4)};
    for (const auto& b : bad)
        EXPECT_FALSE(AacRawBlockPlausible(b.data(), b.size(), mono));
    std::vector<uint8_t> noEnd = good;
    noEnd.back() = 0x10;
    EXPECT_FALSE(AacRawBlockPlausible(noEnd.data(), noEnd.size(), mono));
}
