// The codec framework: every AUDIO_TYPE of the table through create,
// configure, code and destroy (G.711 coded for real, the codecs not built yet
// refused as the interface says); output that outgrows the configured buffer;
// configurations that stop at -14 or -17 and run again without losing the
// codec instance; encoders that produce more frames than an output record
// lists; the capability check's corrections; and the answers and lines of the
// error paths. Codecs of the tests' own stand in where G.711 cannot show a
// behaviour (frame cutting, -17, failing open or close).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "AudioCodec.h"
#include "AudioCodecTestConfig.h"
#include "AudioCodecTable.h"
#include "AudioHandle.h"
#include "CAudioFrameEncoder.h"
#include "TestSupport.h"
#include "g711/G711Codec.h"
#include "g729/G729Arith.h"

using namespace Tavemo::AudioCodec;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

namespace {

AUDIO_CODEC_Config G711Config(int32_t id, int32_t inLen) { return PcmConfig(id, 8000, 1, 64000, inLen); }

std::vector<uint8_t> TonePcm(size_t samples)
{
    std::vector<uint8_t> pcm;
    for (size_t i = 0; i < samples; ++i) {
        const int16_t s = static_cast<int16_t>((i * 2654435761u >> 16) & 0xFFFF);
        pcm.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) & 0xFF));
        pcm.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
    }
    return pcm;
}

AudioInBuf InBuf(std::vector<uint8_t>& bytes, int32_t frequency = 8000)
{
    return AudioInBuf{bytes.data(), frequency, static_cast<int32_t>(bytes.size()), 16, 2, 1};
}

// A handle that is destroyed with the test.
class Handle {
public:
    Handle() { EXPECT_EQ(Audio_Codec_Create(&h), 0); }
    explicit Handle(AudioCodecTable table) { EXPECT_EQ(AudioCodec_CreateWithTable(&h, table), 0); }
    ~Handle()
    {
        if (h) {
            EXPECT_EQ(Audio_Codec_Destroy(&h), 0);
        }
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Audio_Handle* h = nullptr;
};

// ---------------------------------------------------------------------------
// The G.711 ids and ids without a codec (the other codecs' own tests
// configure theirs through the framework).

struct TypeCase {
    int32_t id;
    bool built;
};

const TypeCase kTypes[] = {
    {AUDIO_TYPE_G711A_ENC, true}, {AUDIO_TYPE_G711A_DEC, true}, {AUDIO_TYPE_G711U_ENC, true},
    {AUDIO_TYPE_G711U_DEC, true},
    {AUDIO_TYPE_G722_DEC, false}, {4, false},
    {70, false}, {-1, false}, {255, false},
};

class FrameworkType : public ::testing::TestWithParam<TypeCase> {};

TEST_P(FrameworkType, OpenCodeClose)
{
    const TypeCase c = GetParam();
    Handle handle;
    AUDIO_CODEC_Config cfg = G711Config(c.id, 320);
    CaptureStderr();
    const int rc = Audio_Codec_Config(&handle.h, &cfg);
    const std::string err = GetCapturedStderr();
    if (!c.built) {
        EXPECT_EQ(rc, AUDIO_CODEC_ERR_TYPE);
        EXPECT_EQ(err, "The AUDIO_TYPE:" + std::to_string(c.id) + " is not support!!!\n");
        EXPECT_EQ(cfg.out_buf, nullptr);
        std::vector<uint8_t> pcm = TonePcm(160);
        AudioInBuf in = InBuf(pcm);
        AudioOutBuf out{};
        CaptureStderr();
        EXPECT_EQ(Audio_Codec_Process(&handle.h, &in, &out), AUDIO_CODEC_ERR_TYPE);
        EXPECT_EQ(GetCapturedStderr(), "The Audio_Codec_Type is error:255!!!\n");
        const char* version = nullptr;
        CaptureStderr();
        EXPECT_EQ(Audio_Codec_Control(&handle.h, 0, &cfg, &version), AUDIO_CODEC_ERR_TYPE);
        GetCapturedStderr();
        return;  // the handle is destroyed (and freed) by the fixture: 0
    }
    ASSERT_EQ(rc, 0) << err;
    EXPECT_EQ(err, "");
    ASSERT_NE(cfg.out_buf, nullptr);
    const bool encoder = c.id % 2 == 0;
    EXPECT_EQ(cfg.out_size, encoder ? 320 / 2 + 10 : 320 * 2 + 10);

    // Encode 160 samples, or decode 320 codes, and compare with the library.
    const bool alaw = c.id < 2;
    std::vector<uint8_t> input = encoder ? TonePcm(160) : TonePcm(160);  // any bytes are codes
    std::vector<uint8_t> expected(encoder ? input.size() / 2 : input.size() * 2);
    int32_t n = 0;
    if (encoder)
        (alaw ? g711a_Enc_Encode : g711u_Enc_Encode)(input.data(), expected.data(), 320, &n);
    else
        (alaw ? g711a_Dec_Decode : g711u_Dec_Decode)(input.data(), expected.data(), 320, &n);

    AudioInBuf in = InBuf(input, 16000);  // encoders take 8000 Hz whatever it says
    in.channels = 2;
    AudioOutBuf out{};
    out.data = cfg.out_buf;
    out.flag = 7;
    ASSERT_EQ(Audio_Codec_Process(&handle.h, &in, &out), 0);
    ASSERT_EQ(out.dataLen, static_cast<int32_t>(expected.size()));
    EXPECT_EQ(std::vector<uint8_t>(out.data, out.data + out.dataLen), expected);
    EXPECT_EQ(out.frameCount, 1);
    EXPECT_EQ(out.frameLen[0], out.dataLen);
    EXPECT_EQ(out.frameLen[1], 0);
    EXPECT_EQ(out.flag, 0);
    EXPECT_EQ(out.frequency, 8000);
    EXPECT_EQ(out.channels, 1);
    EXPECT_EQ(out.depth, 16);
    EXPECT_EQ(out.offset, 2);
    EXPECT_EQ(out.sampleCount, encoder ? 160 : 320);
    if (encoder) {
        // The encoder states in the caller's record what it took the PCM for.
        EXPECT_EQ(in.frequency, 8000);
        EXPECT_EQ(in.channels, 1);
    }

    const char* version = nullptr;
    EXPECT_EQ(Audio_Codec_Control(&handle.h, 0, &cfg, &version), 0);
    EXPECT_STREQ(version, "187073");
}

INSTANTIATE_TEST_SUITE_P(Table, FrameworkType, ::testing::ValuesIn(kTypes),
                         [](const ::testing::TestParamInfo<TypeCase>& info) {
                             return "Id" + std::to_string(info.param.id < 0 ? 1000 : info.param.id);
                         });

TEST(FrameworkG711, EncodeThenDecodeGivesTheQuantisedSignal)
{
    for (int32_t enc : {AUDIO_TYPE_G711A_ENC, AUDIO_TYPE_G711U_ENC}) {
        SCOPED_TRACE(enc);
        Handle e, d;
        AUDIO_CODEC_Config ec = G711Config(enc, 640), dc = G711Config(enc + 1, 320);
        ASSERT_EQ(Audio_Codec_Config(&e.h, &ec), 0);
        ASSERT_EQ(Audio_Codec_Config(&d.h, &dc), 0);
        std::vector<uint8_t> pcm = TonePcm(320);
        AudioInBuf in = InBuf(pcm);
        AudioOutBuf coded{};
        coded.data = ec.out_buf;
        ASSERT_EQ(Audio_Codec_Process(&e.h, &in, &coded), 0);
        std::vector<uint8_t> codes(coded.data, coded.data + coded.dataLen);
        AudioInBuf cin = InBuf(codes);
        AudioOutBuf back{};
        back.data = dc.out_buf;
        ASSERT_EQ(Audio_Codec_Process(&d.h, &cin, &back), 0);
        ASSERT_EQ(back.dataLen, static_cast<int32_t>(pcm.size()));
        for (size_t i = 0; i < 320; ++i) {
            const int16_t s = static_cast<int16_t>(pcm[2 * i] | pcm[2 * i + 1] << 8);
            const int16_t v = static_cast<int16_t>(back.data[2 * i] | back.data[2 * i + 1] << 8);
            const int16_t want = enc == AUDIO_TYPE_G711A_ENC ? G711ALawExpand(G711ALawCompress(s))
                                                             : G711MuLawExpand(G711MuLawCompress(s));
            ASSERT_EQ(v, want) << i;
        }
    }
}

// ---------------------------------------------------------------------------
// Output larger than the configured input length promised.

TEST(FrameworkOutput, LargerFrameThanConfiguredGetsRoom)
{
    // The configuration announces room for 10 input bytes (2 x 30 = 60 bytes).
    Handle handle;
    AUDIO_CODEC_Config cfg = G711Config(AUDIO_TYPE_G711U_DEC, 10);
    ASSERT_EQ(Audio_Codec_Config(&handle.h, &cfg), 0);
    ASSERT_EQ(cfg.out_size, 30);
    uint8_t* const configured = cfg.out_buf;

    struct Step {
        size_t codes;
        bool inConfiguredBuffer;
    };
    const Step steps[] = {{10, true}, {4000, false}, {30, true}, {9000, false}, {4000, false}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.codes);
        std::vector<uint8_t> codes(s.codes);
        for (size_t i = 0; i < codes.size(); ++i)
            codes[i] = static_cast<uint8_t>(i * 37);
        AudioInBuf in = InBuf(codes);
        AudioOutBuf out{};
        out.data = configured;  // as a caller does with the configuration's buffer
        ASSERT_EQ(Audio_Codec_Process(&handle.h, &in, &out), 0);
        ASSERT_EQ(out.dataLen, static_cast<int32_t>(2 * s.codes));
        EXPECT_EQ(out.data == configured, s.inConfiguredBuffer);
        for (size_t i = 0; i < s.codes; ++i) {
            const int16_t v = static_cast<int16_t>(out.data[2 * i] | out.data[2 * i + 1] << 8);
            ASSERT_EQ(v, G711MuLawExpand(codes[i])) << i;
        }
    }
    // The configuration's buffer stays valid for the handle's life.
    EXPECT_EQ(configured[0], configured[0]);
}

TEST(FrameworkOutput, CallerBufferTooSmallFailsWithoutWriting)
{
    Handle handle;
    AUDIO_CODEC_Config cfg = G711Config(AUDIO_TYPE_G711A_DEC, 10);
    cfg.alloc_flag = 0;
    ASSERT_EQ(Audio_Codec_Config(&handle.h, &cfg), 0);
    EXPECT_EQ(cfg.out_buf, nullptr);
    // The caller provides exactly the announced size.
    std::vector<uint8_t> buffer(static_cast<size_t>(cfg.out_size), 0xAA);

    std::vector<uint8_t> big(100, 0x12);
    AudioInBuf in = InBuf(big);
    AudioOutBuf out{};
    out.data = buffer.data();
    CaptureStderr();
    EXPECT_EQ(Audio_Codec_Process(&handle.h, &in, &out), AUDIO_CODEC_ERR_MAIN);
    EXPECT_NE(GetCapturedStderr(), "");
    EXPECT_EQ(buffer, std::vector<uint8_t>(buffer.size(), 0xAA));

    std::vector<uint8_t> fits(15, 0x12);  // 30 bytes of PCM in 30
    in = InBuf(fits);
    ASSERT_EQ(Audio_Codec_Process(&handle.h, &in, &out), 0);
    EXPECT_EQ(out.data, buffer.data());
    EXPECT_EQ(out.dataLen, 30);

    // No buffer at all.
    out.data = nullptr;
    CaptureStderr();
    EXPECT_EQ(Audio_Codec_Process(&handle.h, &in, &out), AUDIO_CODEC_ERR_NULL);
    EXPECT_EQ(GetCapturedStderr(), "The AudioOutBuf is NULL!!!\n");
}

// ---------------------------------------------------------------------------
// Codecs of the tests' own.

struct FakeLog {
    int live = 0;          // adapters alive
    int made = 0;          // adapters made
    int configAnswer = 0;  // what the next Configure answers
    int openAnswer = 0;
    int closeAnswer = 0;
    bool holdFirstFrame = false;
    int framesCoded = 0;
};
FakeLog g_fake;

class CFakeDecoder : public CAudioCodecAdapter {
public:
    CFakeDecoder() { ++g_fake.live, ++g_fake.made; }
    ~CFakeDecoder() override { --g_fake.live; }
    int Open() override { return g_fake.openAnswer; }
    const char* Version() const override { return "fake"; }
    int Configure(AUDIO_CODEC_Config* cfg) override
    {
        cfg->out_size = cfg->in_len;
        return g_fake.configAnswer;
    }
    int64_t OutputBound(int64_t inputBytes) const override { return inputBytes; }
    int Decode(const uint8_t* data, int32_t length, AudioOutBuf* out, int64_t capacity) override
    {
        if (length > capacity)
            return -3;
        std::memcpy(out->data, data, static_cast<size_t>(length));
        out->dataLen = length;
        return 0;
    }
    int Close() override
    {
        const int rc = g_fake.closeAnswer;
        g_fake.closeAnswer = 0;  // refuses once
        return rc;
    }
};

// A frame encoder whose frames are 2 mono samples (4 bytes); a coded frame is
// the frame's first 3 bytes.
class CFakeFrameEncoder : public CAudioFrameEncoder {
public:
    CFakeFrameEncoder() { ++g_fake.live, ++g_fake.made; }
    ~CFakeFrameEncoder() override { --g_fake.live; }
    const char* Version() const override { return "fake-frames"; }
    int Configure(AUDIO_CODEC_Config* cfg) override
    {
        DropPending();
        cfg->out_size = cfg->in_len;
        return g_fake.configAnswer;
    }

protected:
    int64_t FrameBytes() const override { return 4; }
    int64_t MaxCodedFrameBytes() const override { return 3; }
    int EncodeFrame(AudioInBuf* frame, uint8_t* dst, int64_t capacity, int32_t* written) override
    {
        EXPECT_EQ(frame->dataLen, 4);
        EXPECT_GE(capacity, 3);
        if (g_fake.holdFirstFrame && g_fake.framesCoded++ == 0) {
            *written = 0;
            return 0;
        }
        std::memcpy(dst, frame->data, 3);
        *written = 3;
        return 0;
    }
    const char* Tag() const override { return "fake_Enc"; }
    const char* FailureLine(int) const override { return "The fake encoder failed!!!\n"; }
};

CAudioCodecAdapter* MakeFakeDecoder() { return new CFakeDecoder(); }
CAudioCodecAdapter* MakeFakeFrameEncoder() { return new CFakeFrameEncoder(); }

constexpr int32_t kFakeEncoder = 4;
constexpr int32_t kFakeDecoder = 5;
constexpr int32_t kOtherFakeDecoder = 7;

const AudioCodecRow kFakeRows[] = {
    {kFakeEncoder, MakeFakeFrameEncoder},
    {kFakeDecoder, MakeFakeDecoder},
    {kOtherFakeDecoder, MakeFakeDecoder},
};
const AudioCodecTable kFakeTable{kFakeRows, 3};

class FrameworkFake : public ::testing::Test {
protected:
    void SetUp() override { g_fake = FakeLog(); }
    void TearDown() override { EXPECT_EQ(g_fake.live, 0) << "an adapter was lost"; }
};

AUDIO_CODEC_Config FakeConfig(int32_t id, int32_t inLen)
{
    AUDIO_CODEC_Config cfg{};
    cfg.AUDIO_TYPE = id;
    cfg.alloc_flag = 1;
    cfg.in_len = inLen;
    return cfg;
}

// ---------------------------------------------------------------------------
// Configurations that stop at -14 or -17 and are run again.

TEST_F(FrameworkFake, ConfigurationAfterRefusalReusesTheInstance)
{
    struct Case {
        const char* name;
        int32_t id;
        int answer;  // of the codec's configuration step, the first times
        const char* line;
    };
    const Case cases[] = {
        {"encoder -14", kFakeEncoder, AUDIO_CODEC_ERR_RESAMPLE, "The inputting raw-pcm should resampled:-14!!!\n"},
        {"decoder -17", kFakeDecoder, AUDIO_CODEC_ERR_CONFIG, "The Config is error:-17!!!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_fake = FakeLog();
        {
            Handle handle(kFakeTable);
            AUDIO_CODEC_Config cfg = FakeConfig(c.id, 8);
            g_fake.configAnswer = c.answer;
            for (int i = 0; i < 3; ++i) {
                CaptureStderr();
                EXPECT_EQ(Audio_Codec_Config(&handle.h, &cfg), c.answer);
                EXPECT_EQ(GetCapturedStderr(), c.line);
                EXPECT_FALSE(handle.h->configured);
            }
            g_fake.configAnswer = 0;
            ASSERT_EQ(Audio_Codec_Config(&handle.h, &cfg), 0);
            EXPECT_EQ(g_fake.made, 1);
            EXPECT_EQ(g_fake.live, 1);
        }
        EXPECT_EQ(g_fake.live, 0);
    }
}

TEST_F(FrameworkFake, RefusedInstanceOfAnotherIdIsClosed)
{
    Handle handle(kFakeTable);
    AUDIO_CODEC_Config cfg = FakeConfig(kFakeDecoder, 8);
    g_fake.configAnswer = AUDIO_CODEC_ERR_CONFIG;
    CaptureStderr();
    EXPECT_EQ(Audio_Codec_Config(&handle.h, &cfg), AUDIO_CODEC_ERR_CONFIG);
    GetCapturedStderr();
    g_fake.configAnswer = 0;
    cfg.AUDIO_TYPE = kOtherFakeDecoder;
    ASSERT_EQ(Audio_Codec_Config(&handle.h, &cfg), 0);
    EXPECT_EQ(g_fake.made, 2);
    EXPECT_EQ(g_fake.live, 1);
    // And an id without a codec leaves nothing open.
    Handle other(kFakeTable);
    g_fake.configAnswer = AUDIO_CODEC_ERR_CONFIG;
    CaptureStderr();
    EXPECT_EQ(Audio_Codec_Config(&other.h, &cfg), AUDIO_CODEC_ERR_CONFIG);
    cfg.AUDIO_TYPE = 9;
    EXPECT_EQ(Audio_Codec_Config(&other.h, &cfg), AUDIO_CODEC_ERR_TYPE);
    GetCapturedStderr();
    EXPECT_EQ(g_fake.live, 1);
}

TEST(FrameworkRefusal, G711EncoderAt16kHzThenAgain)
{
    // The conversion of 8 kHz G.711 to TS/PS targets runs this path per
    // conversion; under LeakSanitizer a lost codec instance fails the run.
    Handle handle;
    AUDIO_CODEC_Config cfg = G711Config(AUDIO_TYPE_G711A_ENC, 640);
    cfg.frequency = 16000;
    cfg.channels = 2;
    cfg.offset = 4;
    CaptureStderr();
    EXPECT_EQ(Audio_Codec_Config(&handle.h, &cfg), AUDIO_CODEC_ERR_RESAMPLE);
    const std::string err = GetCapturedStderr();
    EXPECT_NE(err.find("The channels seted by yourself is not support!!!; So we has setted channels to 1 \n"),
              std::string::npos);
    EXPECT_NE(err.find("So we has setted offset to 2 \n"), std::string::npos);
    EXPECT_NE(err.find("So we has setted frequency to 8000 \n"), std::string::npos);
    EXPECT_NE(err.find("The inputting raw-pcm should resampled:-14!!!\n"), std::string::npos);
    EXPECT_EQ(cfg.frequency, 8000);
    EXPECT_EQ(cfg.channels, 1);
    EXPECT_EQ(cfg.offset, 2);
    EXPECT_EQ(cfg.out_buf, nullptr);
    ASSERT_EQ(Audio_Codec_Config(&handle.h, &cfg), 0);
    ASSERT_NE(cfg.out_buf, nullptr);
    std::vector<uint8_t> pcm = TonePcm(320);
    AudioInBuf in = InBuf(pcm);
    AudioOutBuf out{};
    out.data = cfg.out_buf;
    EXPECT_EQ(Audio_Codec_Process(&handle.h, &in, &out), 0);
    EXPECT_EQ(out.dataLen, 320);
}

// A program that owns its terminal takes the diagnostics through a report
// procedure: the same texts, none of them on standard error or output; a
// null procedure gives them back to the streams.
std::vector<std::string> g_reported;
void CollectReport(const char* text) { g_reported.push_back(text); }

TEST(FrameworkReports, ReportProcedureTakesTheTextsInsteadOfTheStreams)
{
    g_reported.clear();
    Audio_Codec_SetReportProc(CollectReport);
    {
        Handle handle;
        AUDIO_CODEC_Config cfg = G711Config(AUDIO_TYPE_G711A_ENC, 640);
        cfg.frequency = 16000;
        CaptureStderr();
        testing::internal::CaptureStdout();
        EXPECT_EQ(Audio_Codec_Config(&handle.h, &cfg), AUDIO_CODEC_ERR_RESAMPLE);
        G729::Arith arith;
        EXPECT_EQ(arith.DivS(0, 0), 0);
        EXPECT_EQ(GetCapturedStderr(), "");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
    const std::vector<std::string> expected = {
        "The frequency seted by yourself is not support!!!; So we has setted frequency to 8000 \n",
        "The inputting raw-pcm should resampled:-14!!!\n", "Division by 0, Fatal error \n"};
    EXPECT_EQ(g_reported, expected);

    Audio_Codec_SetReportProc(nullptr);
    Handle handle;
    AUDIO_CODEC_Config cfg = G711Config(AUDIO_TYPE_G711A_ENC, 640);
    cfg.frequency = 16000;
    CaptureStderr();
    EXPECT_EQ(Audio_Codec_Config(&handle.h, &cfg), AUDIO_CODEC_ERR_RESAMPLE);
    EXPECT_NE(GetCapturedStderr().find("The inputting raw-pcm should resampled:-14!!!\n"), std::string::npos);
    EXPECT_EQ(g_reported.size(), expected.size());
}

// ---------------------------------------------------------------------------
// Encoders producing more frames than the output record lists.

std::vector<uint8_t> Ramp(size_t n, uint8_t seed)
{
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(seed + i * 7);
    return b;
}

std::vector<uint8_t> CodedFrames(const std::vector<uint8_t>& pcm)
{
    std::vector<uint8_t> coded;
    for (size_t at = 0; at + 4 <= pcm.size(); at += 4)
        coded.insert(coded.end(), pcm.begin() + static_cast<std::ptrdiff_t>(at),
                     pcm.begin() + static_cast<std::ptrdiff_t>(at + 3));
    return coded;
}

TEST_F(FrameworkFake, MoreThanHundredFramesStopAtHundredAndKeepTheRest)
{
    Handle handle(kFakeTable);
    // Configured for 8 bytes: the framework's buffer is far too small for this.
    AUDIO_CODEC_Config cfg = FakeConfig(kFakeEncoder, 8);
    ASSERT_EQ(Audio_Codec_Config(&handle.h, &cfg), 0);

    // 252 frames of 4 bytes, fed as 250 1/2 frames, one frame, half a frame.
    const std::vector<uint8_t> stream = Ramp(4 * 252, 3);
    struct Call {
        size_t bytes;
        int32_t frames;  // coded frames reported
    };
    const Call calls[] = {{4 * 250 + 2, 100}, {4, 100}, {2, 52}};
    std::vector<uint8_t> coded;
    size_t fed = 0;
    for (const Call& c : calls) {
        SCOPED_TRACE(fed);
        std::vector<uint8_t> piece(stream.begin() + static_cast<std::ptrdiff_t>(fed),
                                   stream.begin() + static_cast<std::ptrdiff_t>(fed + c.bytes));
        fed += c.bytes;
        AudioInBuf in{piece.data(), 8000, static_cast<int32_t>(piece.size()), 16, 2, 1};
        AudioOutBuf out{};
        out.data = cfg.out_buf;
        ASSERT_EQ(Audio_Codec_Process(&handle.h, &in, &out), 0);
        ASSERT_EQ(out.frameCount, c.frames);
        for (int32_t f = 0; f < out.frameCount; ++f)
            EXPECT_EQ(out.frameLen[f], 3);
        EXPECT_EQ(out.dataLen, 3 * c.frames);
        EXPECT_EQ(out.sampleCount, 2 * c.frames);
        EXPECT_EQ(in.data, piece.data()) << "the caller's record is restored";
        EXPECT_EQ(in.dataLen, static_cast<int32_t>(piece.size()));
        coded.insert(coded.end(), out.data, out.data + out.dataLen);
    }
    // Every frame came out once, in order.
    const std::vector<uint8_t> expected = CodedFrames(stream);
    ASSERT_EQ(coded.size(), expected.size());
    EXPECT_TRUE(coded == expected);
}

TEST_F(FrameworkFake, FramesHeldBackByTheCodecAreNotCounted)
{
    g_fake.holdFirstFrame = true;
    Handle handle(kFakeTable);
    AUDIO_CODEC_Config cfg = FakeConfig(kFakeEncoder, 64);
    ASSERT_EQ(Audio_Codec_Config(&handle.h, &cfg), 0);
    std::vector<uint8_t> pcm = Ramp(4 * 3 + 3, 1);  // three frames and a remainder
    AudioInBuf in{pcm.data(), 8000, static_cast<int32_t>(pcm.size()), 16, 2, 1};
    AudioOutBuf out{};
    ASSERT_EQ(Audio_Codec_Process(&handle.h, &in, &out), 0);
    EXPECT_EQ(out.frameCount, 2);
    EXPECT_EQ(out.dataLen, 6);
    EXPECT_EQ(out.sampleCount, 4);
    // The remainder completes with the next call's first byte.
    std::vector<uint8_t> more = {0xEE, 0, 0, 0};
    in = AudioInBuf{more.data(), 8000, 4, 16, 2, 1};
    ASSERT_EQ(Audio_Codec_Process(&handle.h, &in, &out), 0);
    EXPECT_EQ(out.frameCount, 1);
    EXPECT_EQ(std::vector<uint8_t>(out.data, out.data + 3), (std::vector<uint8_t>{pcm[12], pcm[13], pcm[14]}));
}

// ---------------------------------------------------------------------------
// Handle life and the answers of the error paths.

TEST_F(FrameworkFake, AnotherIdOnAConfiguredHandleReplacesIt)
{
    Handle handle(kFakeTable);
    AUDIO_CODEC_Config cfg = FakeConfig(kFakeDecoder, 8);
    ASSERT_EQ(Audio_Codec_Config(&handle.h, &cfg), 0);
    Audio_Handle* const first = handle.h;
    cfg.in_len = 16;
    ASSERT_EQ(Audio_Codec_Config(&handle.h, &cfg), 0);  // same id: same handle, same instance
    EXPECT_EQ(handle.h, first);
    EXPECT_EQ(g_fake.made, 1);
    cfg.AUDIO_TYPE = kFakeEncoder;
    ASSERT_EQ(Audio_Codec_Config(&handle.h, &cfg), 0);
    EXPECT_EQ(handle.h->codecType, AUDIO_CODEC_ENCODER);
    EXPECT_EQ(g_fake.live, 1);
    EXPECT_EQ(g_fake.made, 2);
}

TEST_F(FrameworkFake, OpenAndConfigurationFailures)
{
    {
        g_fake.openAnswer = 1;
        Handle handle(kFakeTable);
        AUDIO_CODEC_Config cfg = FakeConfig(kFakeDecoder, 8);
        CaptureStderr();
        EXPECT_EQ(Audio_Codec_Config(&handle.h, &cfg), AUDIO_CODEC_ERR_INIT);
        EXPECT_EQ(GetCapturedStderr(), "When initing the inside handle,the Audio_Codec_Init is error:1!!!\n");
        EXPECT_EQ(g_fake.live, 0);
        std::vector<uint8_t> bytes(8, 1);
        AudioInBuf in = InBuf(bytes);
        AudioOutBuf out{};
        CaptureStderr();
        EXPECT_EQ(Audio_Codec_Process(&handle.h, &in, &out), AUDIO_CODEC_ERR_TYPE);
        GetCapturedStderr();
        g_fake.openAnswer = 0;
    }
    {
        // A step answer the framework does not know is -6; 1 to 3 count as done.
        struct Case {
            int step;
            int answer;
        };
        const Case cases[] = {{-5, AUDIO_CODEC_ERR_INIT}, {-1, AUDIO_CODEC_ERR_INIT}, {3, 0},
                              {AUDIO_CODEC_ERR_RESAMPLE, 0}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.step);
            Handle handle(kFakeTable);
            AUDIO_CODEC_Config cfg = FakeConfig(kFakeDecoder, 8);
            g_fake.configAnswer = c.step;
            CaptureStderr();
            EXPECT_EQ(Audio_Codec_Config(&handle.h, &cfg), c.answer);
            const std::string err = GetCapturedStderr();
            EXPECT_EQ(err, c.answer ? "The Config is error:" + std::to_string(c.step) + "!!!\n" : "");
            EXPECT_EQ(handle.h->configured, c.answer == 0);
        }
    }
}

TEST_F(FrameworkFake, CodecThatCannotCloseKeepsItsHandle)
{
    Audio_Handle* h = nullptr;
    ASSERT_EQ(AudioCodec_CreateWithTable(&h, kFakeTable), 0);
    AUDIO_CODEC_Config cfg = FakeConfig(kFakeDecoder, 8);
    ASSERT_EQ(Audio_Codec_Config(&h, &cfg), 0);
    g_fake.closeAnswer = 5;
    CaptureStderr();
    EXPECT_EQ(Audio_Codec_Destroy(&h), AUDIO_CODEC_ERR_DEINIT);
    EXPECT_EQ(GetCapturedStderr(), "The Audio_Codec_DeInit is error:5!!!\n");
    EXPECT_EQ(g_fake.live, 1);
    EXPECT_EQ(Audio_Codec_Destroy(&h), 0);  // it closes the second time
}

TEST(FrameworkAnswers, NullsEmptyInputAndUnconfiguredHandles)
{
    Handle handle;
    std::vector<uint8_t> bytes(8, 1);
    AudioInBuf in = InBuf(bytes);
    AudioOutBuf out{};
    AUDIO_CODEC_Config cfg = G711Config(AUDIO_TYPE_G711A_DEC, 8);
    Audio_Handle* none = nullptr;

    struct Case {
        const char* name;
        int (*call)(Audio_Handle**, AudioInBuf*, AudioOutBuf*, AUDIO_CODEC_Config*);
        Audio_Handle** h;
        int answer;
        const char* line;
    };
    auto process = [](Audio_Handle** h, AudioInBuf* i, AudioOutBuf* o, AUDIO_CODEC_Config*) {
        return Audio_Codec_Process(h, i, o);
    };
    auto processNoIn = [](Audio_Handle** h, AudioInBuf*, AudioOutBuf* o, AUDIO_CODEC_Config*) {
        return Audio_Codec_Process(h, nullptr, o);
    };
    auto processNoOut = [](Audio_Handle** h, AudioInBuf* i, AudioOutBuf*, AUDIO_CODEC_Config*) {
        return Audio_Codec_Process(h, i, nullptr);
    };
    auto config = [](Audio_Handle** h, AudioInBuf*, AudioOutBuf*, AUDIO_CODEC_Config* c) {
        return Audio_Codec_Config(h, c);
    };
    auto configNoCfg = [](Audio_Handle** h, AudioInBuf*, AudioOutBuf*, AUDIO_CODEC_Config*) {
        return Audio_Codec_Config(h, nullptr);
    };
    auto destroy = [](Audio_Handle** h, AudioInBuf*, AudioOutBuf*, AUDIO_CODEC_Config*) {
        return Audio_Codec_Destroy(h);
    };
    auto create = [](Audio_Handle**, AudioInBuf*, AudioOutBuf*, AUDIO_CODEC_Config*) {
        return Audio_Codec_Create(nullptr);
    };
    const Case cases[] = {
        {"process, null handle pointer", process, nullptr, -2, "The Audio_Handle is NULL!!!\n"},
        {"process, null handle", process, &none, -2, "The Audio_Handle is NULL!!!\n"},
        {"process, null input", processNoIn, &handle.h, -2, "The AudioInBuf is NULL!!!\n"},
        {"process, null output", processNoOut, &handle.h, -2, "The AudioOutBuf is NULL!!!\n"},
        {"process, no codec yet", process, &handle.h, -12, "The Audio_Codec_Type is error:255!!!\n"},
        {"config, null handle", config, &none, -2, "The Audio_Handle is NULL!!!\n"},
        {"config, null configuration", configNoCfg, &handle.h, -2, "The AUDIO_CODEC_Config is NULL!!!\n"},
        {"destroy, null handle", destroy, &none, -2, "The Audio_Handle is NULL!!!\n"},
        {"create, null", create, nullptr, -2, "The Audio_Handle is NULL!!!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureStderr();
        EXPECT_EQ(c.call(c.h, &in, &out, &cfg), c.answer);
        EXPECT_EQ(GetCapturedStderr(), c.line);
    }

    ASSERT_EQ(Audio_Codec_Config(&handle.h, &cfg), 0);
    // An empty input does nothing and leaves the output as it was.
    in.dataLen = 0;
    out.dataLen = 1234;
    out.frameCount = 77;
    CaptureStderr();
    EXPECT_EQ(Audio_Codec_Process(&handle.h, &in, &out), 1);
    EXPECT_EQ(GetCapturedStderr(), "The AudioInBuf->dataLen:0 is  less than zero!!!\n");
    EXPECT_EQ(out.dataLen, 1234);
    EXPECT_EQ(out.frameCount, 77);
}

TEST(FrameworkAnswers, CodecFailureIsMinusFour)
{
    // A-law needs whole samples.
    Handle handle;
    AUDIO_CODEC_Config cfg = G711Config(AUDIO_TYPE_G711A_ENC, 320);
    ASSERT_EQ(Audio_Codec_Config(&handle.h, &cfg), 0);
    std::vector<uint8_t> odd(3, 0);
    AudioInBuf in = InBuf(odd);
    AudioOutBuf out{};
    CaptureStderr();
    EXPECT_EQ(Audio_Codec_Process(&handle.h, &in, &out), AUDIO_CODEC_ERR_MAIN);
    EXPECT_EQ(GetCapturedStderr(), "[g711a_Enc] [error]:\nThe inLen is error!!!\nThe Audio_Codec_Main is error:-2!!!\n");
}

TEST(FrameworkAnswers, RefusedHandleIsFreedByDestroy)
{
    // A refused id leaves a handle without a codec; destroying it frees it
    // (LeakSanitizer judges) and answers 0.
    Audio_Handle* h = nullptr;
    ASSERT_EQ(Audio_Codec_Create(&h), 0);
    AUDIO_CODEC_Config cfg = G711Config(AUDIO_TYPE_G722_DEC, 8);
    CaptureStderr();
    EXPECT_EQ(Audio_Codec_Config(&h, &cfg), AUDIO_CODEC_ERR_TYPE);
    GetCapturedStderr();
    EXPECT_EQ(Audio_Codec_Destroy(&h), 0);
    Audio_Handle* unused = nullptr;
    ASSERT_EQ(Audio_Codec_Create(&unused), 0);
    EXPECT_EQ(Audio_Codec_Destroy(&unused), 0);
}

TEST(FrameworkControl, Commands)
{
    Handle handle;
    AUDIO_CODEC_Config cfg = G711Config(AUDIO_TYPE_G711U_ENC, 320);
    cfg.frequency = 44100;
    CaptureStderr();
    EXPECT_EQ(Audio_Codec_Control(&handle.h, 1, &cfg, nullptr), AUDIO_CODEC_ERR_RESAMPLE);
    const std::string err = GetCapturedStderr();
    // Reported by the configuration and once more by the command.
    size_t first = err.find("The inputting raw-pcm should resampled:-14!!!\n");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(err.find("The inputting raw-pcm should resampled:-14!!!\n", first + 1), std::string::npos);
    EXPECT_EQ(Audio_Codec_Control(&handle.h, 1, &cfg, nullptr), 0);
    const char* version = nullptr;
    EXPECT_EQ(Audio_Codec_Control(&handle.h, 0, &cfg, &version), 0);
    EXPECT_STREQ(version, "187073");
    EXPECT_EQ(Audio_Codec_Control(&handle.h, 0, &cfg, nullptr), AUDIO_CODEC_ERR_NULL);
    EXPECT_EQ(Audio_Codec_Control(&handle.h, 0, nullptr, &version), AUDIO_CODEC_ERR_NULL);
    EXPECT_EQ(Audio_Codec_Control(&handle.h, 7, nullptr, nullptr), 0);
    CaptureStderr();
    EXPECT_EQ(Audio_Codec_Control(&handle.h, 1, nullptr, nullptr), AUDIO_CODEC_ERR_NULL);
    GetCapturedStderr();
    // A refused id reports -6 through the command.
    Handle other;
    AUDIO_CODEC_Config bad = G711Config(4, 320);
    CaptureStderr();
    EXPECT_EQ(Audio_Codec_Control(&other.h, 1, &bad, nullptr), AUDIO_CODEC_ERR_INIT);
    EXPECT_EQ(GetCapturedStderr(), "The AUDIO_TYPE:4 is not support!!!\nThe Config is error:-12!!!\n");

    const std::string v = Audio_Codec_GetVersion();
    EXPECT_EQ(v.rfind("206191.\n", 0), 0u);
}

// ---------------------------------------------------------------------------
// The capability check.

struct CheckCase {
    const char* name;
    AUDIO_CODEC_Config cfg;
    int answer;
    std::string lines;
    int32_t AUDIO_CODEC_Config::*field;  // a field to look at afterwards
    int32_t value;
};

AUDIO_CODEC_Config With(AUDIO_CODEC_Config c, int32_t AUDIO_CODEC_Config::*field, int32_t value)
{
    c.*field = value;
    return c;
}

std::string Line(const char* field, int value)
{
    return std::string("The ") + field + " seted by yourself is not support!!!; So we has setted " + field + " to " +
           std::to_string(value) + " \n";
}

TEST(FrameworkCheck, CorrectionsTable)
{
    AUDIO_CODEC_Config opus = PcmConfig(AUDIO_TYPE_OPUS_ENC, 48000, 2, 64000);
    opus.frame_size = 200;
    opus.max_payload = 1024;
    opus.complexity = 10;
    opus.packet_loss_perc = 5;
    opus.bandwidth = 4;

    const std::string aacRate = Line("bitrate", 88200);
    const std::string aacLow = Line("bitrate", 44100);
    const std::string mp2 = Line("frequency", 16000);
    const std::string depth = Line("depth", 16);
    const std::string loss = Line("packet_loss_perc", 0);
    const std::string chan = Line("channels", 1) + Line("offset", 2);
    const std::string mp2Rate = Line("bitrate", 64000);
    const std::string g7221 = Line("bitrate", 32000);
    const std::string frameSize = Line("frame_size", 200);

    const CheckCase cases[] = {
        {"AAC 44100 Hz at 500000 bit/s", PcmConfig(AUDIO_TYPE_AAC_ENC, 44100, 2, 500000), -1, aacRate,
         &AUDIO_CODEC_Config::bitrate, 88200},
        {"AAC 22050 Hz at 9000 bit/s, below one bit per sample", PcmConfig(AUDIO_TYPE_AAC_ENC, 22050, 1, 9000), -1,
         aacLow, &AUDIO_CODEC_Config::bitrate, 44100},
        {"AAC fits", PcmConfig(AUDIO_TYPE_AAC_ENC, 48000, 2, 128000), 0, "", &AUDIO_CODEC_Config::bitrate, 128000},
        {"MP2 at 8000 Hz", PcmConfig(AUDIO_TYPE_MP2_ENC, 8000, 1, 32000), -14, mp2, &AUDIO_CODEC_Config::frequency,
         16000},
        {"MP2 48000 Hz with a low-rate bit rate", PcmConfig(AUDIO_TYPE_MP2_ENC, 48000, 2, 8000), -1, mp2Rate,
         &AUDIO_CODEC_Config::bitrate, 64000},
        {"G.711 zeros pass, depth 0 does not",
         With(PcmConfig(AUDIO_TYPE_G711A_ENC, 0, 0, 0), &AUDIO_CODEC_Config::depth, 0), -1, depth,
         &AUDIO_CODEC_Config::depth, 16},
        {"Opus loss 0 is at the excluded bound", With(opus, &AUDIO_CODEC_Config::packet_loss_perc, 0), -1,
         loss, &AUDIO_CODEC_Config::packet_loss_perc, 0},
        {"Opus loss 100 too", With(opus, &AUDIO_CODEC_Config::packet_loss_perc, 100), -1, loss,
         &AUDIO_CODEC_Config::packet_loss_perc, 0},
        {"Opus frame size 0 has no spare place", With(opus, &AUDIO_CODEC_Config::frame_size, 0), -1,
         frameSize, &AUDIO_CODEC_Config::frame_size, 200},
        {"Opus fits", opus, 0, "", &AUDIO_CODEC_Config::bitrate, 64000},
        {"Opus decoder, 3 channels: corrected without -14", PcmConfig(AUDIO_TYPE_OPUS_DEC, 48000, 3, 0), 0, chan,
         &AUDIO_CODEC_Config::channels, 1},
        {"G.722.1 at 32000 Hz", PcmConfig(AUDIO_TYPE_G7221_DEC, 32000, 1, 16000), -1, Line("bitrate", 48000),
         &AUDIO_CODEC_Config::bitrate, 48000},
        {"G.722.1 at 16000 Hz", PcmConfig(AUDIO_TYPE_G7221_DEC, 16000, 1, 48000), -1, g7221,
         &AUDIO_CODEC_Config::bitrate, 32000},
        {"a decoder without constraints", PcmConfig(AUDIO_TYPE_G711A_DEC, 12345, 7, 1), 0, "",
         &AUDIO_CODEC_Config::channels, 7},
        {"an id outside the table", PcmConfig(90, 1, 1, 1), 0, "", &AUDIO_CODEC_Config::frequency, 1},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        AUDIO_CODEC_Config cfg = c.cfg;
        CaptureStderr();
        EXPECT_EQ(Audio_Codec_CheckConfig(&cfg), c.answer);
        EXPECT_EQ(GetCapturedStderr(), c.lines);
        EXPECT_EQ(cfg.*c.field, c.value);
    }
}

TEST(FrameworkCheck, ValueCorrectionStillConfigures)
{
    Handle handle;
    AUDIO_CODEC_Config cfg = G711Config(AUDIO_TYPE_G711A_ENC, 320);
    cfg.bitrate = 128000;
    CaptureStderr();
    EXPECT_EQ(Audio_Codec_Config(&handle.h, &cfg), 0);
    EXPECT_EQ(GetCapturedStderr(),
              Line("bitrate", 64000) + "The Coefs you seted has mistake, we are already fixed it!!!");
    EXPECT_EQ(cfg.bitrate, 64000);
}

}  // namespace
