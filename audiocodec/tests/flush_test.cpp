// The end of a stream: what the frame encoders still hold (the unfinished
// last frame, completed with silence, and the AAC encoder's three frames of
// look-ahead) comes out through Audio_Codec_Flush and AAC_Enc_Flush, so that
// the coded stream covers all of its input; ffmpeg decodes the result with
// one packet per frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "AudioCodec.h"
#include "AudioCodecTestConfig.h"
#include "TestSupport.h"
#include "aacenc/AacEnc.h"

using namespace Tavemo::AudioCodec;
using remuxel_test::TempDir;

namespace {

std::vector<uint8_t> ToneBytes(size_t samples, int32_t rate)
{
    std::vector<uint8_t> b(samples * 2);
    for (size_t i = 0; i < samples; ++i) {
        const auto v = static_cast<int16_t>(8000 * std::sin(2 * 3.14159265358979 * 440 * static_cast<double>(i) / rate));
        b[2 * i] = static_cast<uint8_t>(static_cast<uint16_t>(v) & 0xFF);
        b[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
    }
    return b;
}

int64_t PacketCount(const std::string& path)
{
    const auto j = remuxel_test::ffprobeJson({"-count_packets", "-show_streams", "-select_streams", "a:0", path});
    if (!j.contains("streams") || j["streams"].empty())
        return -1;
    return std::stoll(j["streams"][0].value("nb_read_packets", "-1"));
}

struct FlushCase {
    const char* name;
    int32_t id;
    int32_t rate;
    int32_t bitrate;
    int32_t frameSamples;
    int32_t heldFrames;  // frames the codec itself holds back
    int32_t delaySamples;  // decoded output trails the input by this much
    size_t samples;      // mono input, fed in calls of 1500 samples
    const char* extension;
};

void PrintTo(const FlushCase& c, std::ostream* os) { *os << c.name; }

class EncoderFlush : public ::testing::TestWithParam<FlushCase> {};

}  // namespace

TEST_P(EncoderFlush, GivesEveryFrameOfTheInputAndThenNothing)
{
    const FlushCase c = GetParam();
    Audio_Handle* h = nullptr;
    ASSERT_EQ(Audio_Codec_Create(&h), 0);
    AUDIO_CODEC_Config cfg = PcmConfig(c.id, c.rate, 1, c.bitrate, 3000);
    ASSERT_EQ(Audio_Codec_Config(&h, &cfg), 0);

    // A stream flushed before any input holds nothing.
    AudioOutBuf out{};
    ASSERT_EQ(Audio_Codec_Flush(&h, &out), 0);
    EXPECT_EQ(out.frameCount, 0);
    EXPECT_EQ(out.dataLen, 0);

    const std::vector<uint8_t> pcm = ToneBytes(c.samples, c.rate);
    std::vector<uint8_t> stream;
    int64_t frames = 0;
    auto take = [&](const AudioOutBuf& o) {
        int32_t sum = 0;
        for (int32_t i = 0; i < o.frameCount; ++i)
            sum += o.frameLen[i];
        EXPECT_EQ(sum, o.dataLen);
        frames += o.frameCount;
        stream.insert(stream.end(), o.data, o.data + o.dataLen);
    };
    for (size_t pos = 0; pos < pcm.size(); pos += 3000) {
        const size_t len = std::min<size_t>(3000, pcm.size() - pos);
        AudioInBuf in{const_cast<uint8_t*>(pcm.data()) + pos, c.rate, static_cast<int32_t>(len), 16, 2, 1};
        out = AudioOutBuf{};
        out.data = cfg.out_buf;
        ASSERT_EQ(Audio_Codec_Process(&h, &in, &out), 0);
        take(out);
    }
    const int64_t whole = static_cast<int64_t>(c.samples) / c.frameSamples;
    EXPECT_EQ(frames, std::max<int64_t>(whole - c.heldFrames, 0));

    // The flush gives the rest: the partial frame completed with silence and
    // the frames held back; a second flush gives nothing.
    out = AudioOutBuf{};
    ASSERT_EQ(Audio_Codec_Flush(&h, &out), 0);
    EXPECT_EQ(out.flag, 0);
    take(out);
    // Enough frames that the decoded output, which trails the input by the
    // codec's delay, holds every input sample.
    const int64_t all = (static_cast<int64_t>(c.samples) + c.delaySamples + c.frameSamples - 1) / c.frameSamples;
    EXPECT_EQ(frames, all);
    out = AudioOutBuf{};
    ASSERT_EQ(Audio_Codec_Flush(&h, &out), 0);
    EXPECT_EQ(out.frameCount, 0);
    EXPECT_EQ(Audio_Codec_Destroy(&h), 0);

    TempDir dir("flush");
    const std::string path = dir.file(std::string("out.") + c.extension);
    remuxel_test::writeFile(path, stream);
    EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(path, {"-xerror"}), "");
    EXPECT_EQ(PacketCount(path), all);
}

INSTANTIATE_TEST_SUITE_P(
    Encoders, EncoderFlush,
    ::testing::Values(FlushCase{"aac_long", AUDIO_TYPE_AAC_ENC, 8000, 24000, 1024, 3, 1024, 24000, "aac"},
                      FlushCase{"aac_short_stream", AUDIO_TYPE_AAC_ENC, 16000, 32000, 1024, 3, 1024, 1500, "aac"},
                      FlushCase{"aac_whole_frames", AUDIO_TYPE_AAC_ENC, 8000, 24000, 1024, 3, 1024, 4096, "aac"},
                      FlushCase{"mp2", AUDIO_TYPE_MP2_ENC, 16000, 64000, 1152, 0, 0, 16000, "mp2"}),
    [](const ::testing::TestParamInfo<FlushCase>& info) { return std::string(info.param.name); });

TEST(EncoderFlush, RefusesWhatIsNoEncoder)
{
    AudioOutBuf out{};
    Audio_Handle* h = nullptr;
    ASSERT_EQ(Audio_Codec_Create(&h), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Audio_Codec_Flush(nullptr, &out), AUDIO_CODEC_ERR_NULL);
    EXPECT_EQ(Audio_Codec_Flush(&h, nullptr), AUDIO_CODEC_ERR_NULL);
    // Not configured yet, then a decoder.
    EXPECT_EQ(Audio_Codec_Flush(&h, &out), AUDIO_CODEC_ERR_TYPE);
    AUDIO_CODEC_Config cfg = PcmConfig(AUDIO_TYPE_G711U_DEC, 8000, 1, 64000, 160);
    ASSERT_EQ(Audio_Codec_Config(&h, &cfg), 0);
    EXPECT_EQ(Audio_Codec_Flush(&h, &out), AUDIO_CODEC_ERR_TYPE);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(Audio_Codec_Destroy(&h), 0);
}

// The library interface on its own: samples it still holds in its frame
// buffer come out, completed with silence, before the look-ahead.
TEST(AacLibraryFlush, CodesThePartialFrameThenTheLookAhead)
{
    AAC_Enc_Handle* h = nullptr;
    ASSERT_EQ(AAC_Enc_Open(&h), 0);
    std::vector<uint8_t> out(768);
    int32_t written = -1;
    EXPECT_EQ(AAC_Enc_Flush(h, out.data(), &written), -8);  // not configured
    const AAC_Enc_Param param{8000, 1, 24000, 0};
    ASSERT_EQ(AAC_Enc_Config(&param, &h), 0);
    EXPECT_EQ(AAC_Enc_Flush(h, nullptr, &written), -2);

    const std::vector<uint8_t> pcm = ToneBytes(1500, 8000);
    AudioInBuf in{const_cast<uint8_t*>(pcm.data()), 8000, static_cast<int32_t>(pcm.size()), 16, 2, 1};
    ASSERT_EQ(AAC_Enc_Encode(h, &in, out.data(), &written), 0);
    EXPECT_EQ(written, 0);  // one frame in, held by the look-ahead; 476 samples buffered
    int frames = 0;
    for (int call = 0; call < 10; ++call) {
        ASSERT_EQ(AAC_Enc_Flush(h, out.data(), &written), 0);
        if (written == 0)
            break;
        EXPECT_GT(written, 7);
        EXPECT_LE(written, 768);
        ++frames;
    }
    // 1500 samples trailed by 1024 in the decoded output: three frames.
    EXPECT_EQ(frames, 3);
    EXPECT_EQ(AAC_Enc_Close(h), 0);
}
