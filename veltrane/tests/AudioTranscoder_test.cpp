// The audio transcoder over the codec framework: which codec and rate come
// out for each kind of input, 8-bit PCM centring, frames whose resample size
// passes 32 bits, a rate of 0, AAC (the default encoder) from PCM and G.711
// with its look-ahead (nothing may be sent as coded audio before the encoder
// answers frames) and the flush at the end that gives the rest, Layer II frames from PCM and G.711 judged by ffprobe,
// G.722.1 at the bit rate its frames state, and the audio frame durations.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <opus/opus.h>

#include "CAudioTranscoder.h"
#include "CCalcuTime.h"
#include "TestSupport.h"
#include "VeltraneTypes.h"

using Tavemo::Lindqual::LQFrameInfo;
using Tavemo::Veltrane::CAudioTranscoder;
using Tavemo::Veltrane::CCalcuTime;
using Tavemo::Veltrane::TranscodeOutput;

namespace {

// Little-endian 16-bit mono tone.
std::vector<uint8_t> Tone(int rate, int samples, double hz = 440.0)
{
    std::vector<uint8_t> pcm;
    for (int i = 0; i < samples; ++i) {
        const int16_t s = static_cast<int16_t>(8000.0 * std::sin(2 * M_PI * hz * i / rate));
        pcm.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) & 0xFF));
        pcm.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
    }
    return pcm;
}

LQFrameInfo AudioFrame(int32_t encodeType, int rate, std::vector<uint8_t>& payload, int channels = 1, int bits = 16)
{
    LQFrameInfo f;
    std::memset(&f, 0, sizeof f);
    f.frameType = 2;
    f.encodeType = encodeType;
    f.samplespersec = rate;
    f.channels = channels;
    f.bitspersample = bits;
    f.body = payload.data();
    f.bodyLength = static_cast<int32_t>(payload.size());
    return f;
}

void SetG711(CAudioTranscoder& t, bool muLaw)
{
    t.SetParam("audio_encode_G711A", 1);
    t.SetParam("audio_frequency", 8000);
    t.SetParam("audio_channels", 1);
    t.SetParam("audio_depth", 16);
    t.SetParam("audio_bitrate", 64000);
    if (muLaw)
        t.SetParam("audio_encode_G711U", 1);
}

int Sum(const TranscodeOutput& out)
{
    int total = 0;
    for (int i = 0; i < out.frameCount; ++i)
        total += out.frameLengths[i];
    return total;
}

enum class Call { EncodePcm, Transcode };

struct Case {
    const char* name;
    bool g711Settings;
    bool muLaw;
    Call call;
    int32_t inType;
    int inRate;
    int inBytes;  // payload length
    int channels;
    int answer;
    int32_t outType;  // when answer is 0
    int outRate;
    int outBytes;
};

// G.711 payloads are arbitrary code bytes; PCM payloads a tone.
std::vector<uint8_t> Payload(const Case& c)
{
    if (c.inType == 16)
        return Tone(c.inRate > 0 ? c.inRate : 8000, c.inBytes / 2);
    std::vector<uint8_t> bytes(static_cast<size_t>(c.inBytes));
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 37 + 5);
    return bytes;
}

}  // namespace

TEST(AudioTranscoder, OutputCodecAndRateForEachInput)
{
    const std::vector<Case> cases = {
        // G.711 kept in its law at 8000 Hz mono (FLV, ASF, MP4 settings).
        {"A-law 8000 stays A-law", true, false, Call::Transcode, 14, 8000, 160, 1, 0, 14, 8000, 160},
        {"mu-law 8000 stays mu-law", true, true, Call::Transcode, 22, 8000, 160, 1, 0, 22, 8000, 160},
        {"A-law 16000 to A-law 8000", true, false, Call::Transcode, 14, 16000, 320, 1, 0, 14, 8000, 160},
        {"mu-law 16000 to mu-law 8000", true, true, Call::Transcode, 22, 16000, 320, 1, 0, 22, 8000, 160},
        {"PCM 16000 to A-law 8000", true, false, Call::EncodePcm, 16, 16000, 640, 1, 0, 14, 8000, 160},
        {"PCM 8000 to mu-law", true, true, Call::EncodePcm, 16, 8000, 320, 1, 0, 22, 8000, 160},
        // A PCM frame at 48 kHz whose resample size (target x offset x length)
        // passes 32 bits: 8000 x 2 x 288000.
        {"large PCM 48000 to A-law", true, false, Call::EncodePcm, 16, 48000, 288000, 1, 0, 14, 8000, 24000},
        // G.726: the encode type names the rate (27 40, 28 32, 29 24, 30 16
        // kbit/s), so 20 ms of any of them is 160 samples.
        {"G.726 40 kbit/s to A-law", true, false, Call::Transcode, 27, 8000, 100, 1, 0, 14, 8000, 160},
        {"G.726 32 kbit/s to A-law", true, false, Call::Transcode, 28, 8000, 80, 1, 0, 14, 8000, 160},
        {"G.726 24 kbit/s to A-law", true, false, Call::Transcode, 29, 8000, 60, 1, 0, 14, 8000, 160},
        {"G.726 16 kbit/s to mu-law", true, true, Call::Transcode, 30, 8000, 40, 1, 0, 22, 8000, 160},
        // Decoders: none for the code, or the framework has no codec.
        {"unknown code", true, false, Call::Transcode, 99, 8000, 160, 1, 2, 0, 0, 0},
        {"G.722 has no codec", true, false, Call::Transcode, 35, 16000, 160, 1, 2, 0, 0, 0},
        // The resampler takes mono only; a rate of 0 cannot be converted.
        {"stereo PCM needing resampling", true, false, Call::EncodePcm, 16, 16000, 640, 2, 2, 0, 0, 0},
        {"PCM at rate 0", true, false, Call::EncodePcm, 16, 0, 320, 1, 2, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CAudioTranscoder t;
        if (c.g711Settings)
            SetG711(t, c.muLaw);
        std::vector<uint8_t> payload = Payload(c);
        LQFrameInfo f = AudioFrame(c.inType, c.inRate, payload, c.channels);
        TranscodeOutput out;
        std::memset(&out, 0, sizeof out);
        const int r = c.call == Call::EncodePcm ? t.EncodePcm(&f, &out) : t.Transcode(&f, &out);
        ASSERT_EQ(r, c.answer);
        if (c.answer != 0) {
            // Nothing is listed, so a caller sends nothing (never the
            // decoded PCM labelled as coded audio).
            EXPECT_EQ(out.frameCount, 0);
            continue;
        }
        EXPECT_EQ(f.encodeType, c.outType);
        EXPECT_EQ(f.samplespersec, c.outRate);
        EXPECT_EQ(f.channels, 1);
        EXPECT_NEAR(f.bodyLength, c.outBytes, 2);
        EXPECT_GE(out.frameCount, 1);
        EXPECT_EQ(Sum(out), f.bodyLength);
    }
}

// G.722.1 frames are decoded at the bit rate the recording states with them
// (encode types 41, 42 and 34 stand for 16000, 24000 and 32000 bit/s in MVQ
// recordings), in the mode their sample rate names: 20 ms each. Without a
// stated rate the mode's highest is taken: 60-byte frames then give a decoded
// frame only every 80 bytes.
TEST(AudioTranscoder, G7221DecodesAtTheFramesBitRate)
{
    struct Row {
        const char* name;
        int32_t encodeType;
        int rate;
        int32_t bitrate;  // stated with the frame
        size_t bytes;     // of one frame
        std::vector<int> frames;  // A-law frames out, per call
    };
    const Row rows[] = {
        {"7 kHz, 16000 bit/s", 41, 16000, 16000, 40, {1, 1, 1}},
        {"7 kHz, 24000 bit/s", 42, 16000, 24000, 60, {1, 1, 1}},
        {"7 kHz, 32000 bit/s", 34, 16000, 32000, 80, {1, 1, 1}},
        {"14 kHz, 24000 bit/s", 42, 32000, 24000, 60, {1, 1, 1}},
        {"14 kHz, 32000 bit/s", 34, 32000, 32000, 80, {1, 1, 1}},
        {"14 kHz, 48000 bit/s", 34, 32000, 48000, 120, {1, 1, 1}},
        {"7 kHz, no rate stated: 32000 bit/s", 34, 16000, 0, 80, {1, 1, 1}},
        {"7 kHz, no rate stated, 24000 bit/s frames", 42, 16000, 0, 60, {0, 1, 1, 1, 0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        CAudioTranscoder t;
        SetG711(t, false);
        testing::internal::CaptureStderr();  // the check's corrections
        for (size_t n = 0; n < r.frames.size(); ++n) {
            std::vector<uint8_t> payload(r.bytes);
            for (size_t i = 0; i < payload.size(); ++i)
                payload[i] = static_cast<uint8_t>(i * 37 + 5 + n);
            LQFrameInfo f = AudioFrame(r.encodeType, r.rate, payload);
            f.bitspersec = r.bitrate;
            TranscodeOutput out;
            std::memset(&out, 0, sizeof out);
            ASSERT_EQ(t.Transcode(&f, &out), 0);
            EXPECT_EQ(out.frameCount, r.frames[n]) << "frame " << n;
            if (r.frames[n] == 0)
                continue;
            EXPECT_EQ(f.encodeType, 14);
            EXPECT_EQ(f.samplespersec, 8000);
            EXPECT_EQ(Sum(out), 160);
        }
        testing::internal::GetCapturedStderr();
    }
}

// Opus frames (one packet each, made by libopus from a tone) decode to PCM at
// the packet's rate and reach the encoder; a frame that names a rate Opus
// does not have is decoded at the decoder's rate and resampled from there.
TEST(AudioTranscoder, OpusFramesReachTheEncoder)
{
    for (int frameRate : {16000, 44100}) {
        SCOPED_TRACE(frameRate);
        OpusEncoder* enc = opus_encoder_create(16000, 1, OPUS_APPLICATION_AUDIO, nullptr);
        ASSERT_NE(enc, nullptr);
        CAudioTranscoder t;
        SetG711(t, false);
        const std::vector<uint8_t> pcm = Tone(16000, 320 * 10);
        int produced = 0;
        for (int n = 0; n < 10; ++n) {
            std::vector<int16_t> samples(320);
            std::memcpy(samples.data(), pcm.data() + n * 640, 640);
            std::vector<uint8_t> packet(1500);
            const int len = opus_encode(enc, samples.data(), 320, packet.data(), 1500);
            ASSERT_GT(len, 0);
            packet.resize(static_cast<size_t>(len));
            LQFrameInfo f = AudioFrame(38, frameRate, packet);
            TranscodeOutput out;
            std::memset(&out, 0, sizeof out);
            ASSERT_EQ(t.Transcode(&f, &out), 0);
            EXPECT_EQ(f.encodeType, 14);
            EXPECT_EQ(f.samplespersec, 8000);
            // 20 ms at 16000 Hz, brought to 8000 Hz.
            EXPECT_NEAR(f.bodyLength, 160, 2);
            produced += f.bodyLength;
        }
        EXPECT_NEAR(produced, 1600, 10);
        opus_encoder_destroy(enc);
    }
}

TEST(AudioTranscoder, G711RoundTripKeepsTheSignal)
{
    // A tone through A-law at 8000 Hz, then decoded and re-encoded in the
    // same law: G.711 decoding and encoding are exact inverses on codes.
    CAudioTranscoder enc;
    SetG711(enc, false);
    std::vector<uint8_t> pcm = Tone(8000, 800);
    LQFrameInfo f = AudioFrame(16, 8000, pcm);
    TranscodeOutput out{};
    ASSERT_EQ(enc.EncodePcm(&f, &out), 0);
    std::vector<uint8_t> codes(f.body, f.body + f.bodyLength);
    ASSERT_EQ(codes.size(), 800u);

    CAudioTranscoder again;
    SetG711(again, false);
    std::vector<uint8_t> copy = codes;
    LQFrameInfo g = AudioFrame(14, 8000, copy);
    TranscodeOutput out2{};
    ASSERT_EQ(again.Transcode(&g, &out2), 0);
    EXPECT_EQ(std::vector<uint8_t>(g.body, g.body + g.bodyLength), codes);
}

TEST(AudioTranscoder, WidenPcm8CentresUnsignedSamples)
{
    CAudioTranscoder t;
    std::vector<uint8_t> bytes = {0, 1, 127, 128, 200, 255};
    LQFrameInfo f = AudioFrame(7, 8000, bytes, 1, 8);
    ASSERT_EQ(t.WidenPcm8(&f), 0);
    ASSERT_EQ(f.bodyLength, 12);
    EXPECT_EQ(f.encodeType, 16);
    EXPECT_EQ(f.bitspersample, 16);
    const int16_t expected[] = {-32768, -32512, -256, 0, 18432, 32512};
    for (int i = 0; i < 6; ++i) {
        const int16_t v = static_cast<int16_t>(f.body[2 * i] | (f.body[2 * i + 1] << 8));
        EXPECT_EQ(v, expected[i]) << "byte " << int(bytes[i]);
    }
    // Twice the samples of a frame this large cannot be held: the answer is
    // the conversion's no-memory error, and the frame stays as it was.
    std::vector<uint8_t> one = {128};
    LQFrameInfo huge = AudioFrame(7, 8000, one, 1, 8);
    huge.bodyLength = INT32_MAX / 2 + 1;
    EXPECT_EQ(t.WidenPcm8(&huge), Tavemo::Veltrane::ConvErrorNoMemory);
    EXPECT_EQ(huge.encodeType, 7);
    EXPECT_EQ(huge.body, one.data());
}

TEST(AudioTranscoder, EightBitPcmIsWidenedBeforeEncoding)
{
    // Silence in unsigned 8-bit PCM (128) must encode as G.711 silence, not
    // as a loud DC level.
    CAudioTranscoder t;
    SetG711(t, false);
    std::vector<uint8_t> silence(160, 128);
    LQFrameInfo f = AudioFrame(7, 8000, silence, 1, 8);
    TranscodeOutput out{};
    ASSERT_EQ(t.EncodePcm(&f, &out), 0);
    ASSERT_EQ(f.bodyLength, 160);
    for (int i = 0; i < f.bodyLength; ++i)
        ASSERT_EQ(f.body[i], 0xD5) << "A-law code of 0 at " << i;
}

TEST(AudioTranscoder, OptionNames)
{
    CAudioTranscoder t;
    EXPECT_EQ(t.SetParam("audio_frequency", 16000), 0);
    EXPECT_EQ(t.SetParam("audio_encode_mp2", 0), 0);
    EXPECT_EQ(t.encoder(), 60);
    EXPECT_EQ(t.SetParam("audio_offset", 2), 15);
    EXPECT_EQ(t.SetParam("nonsense", 2), 15);
    EXPECT_EQ(t.frequency(), 16000);
    // Layer II takes 1152 samples a frame: 320 make none yet, and nothing is
    // listed; the 832 after them complete one frame of 24 kbit/s.
    std::vector<uint8_t> pcm = Tone(16000, 320);
    LQFrameInfo f = AudioFrame(16, 16000, pcm);
    TranscodeOutput out{};
    EXPECT_EQ(t.EncodePcm(&f, &out), 0);
    EXPECT_EQ(out.frameCount, 0);
    std::vector<uint8_t> more = Tone(16000, 832);
    LQFrameInfo g = AudioFrame(16, 16000, more);
    EXPECT_EQ(t.EncodePcm(&g, &out), 0);
    ASSERT_EQ(out.frameCount, 1);
    EXPECT_EQ(out.frameLengths[0], 216);
    EXPECT_EQ(g.encodeType, 31);
}

TEST(AudioTranscoder, LayerTwoFromPcmAndG711)
{
    // Frames of a recording in 20 ms pieces, coded to Layer II as the TS and
    // PS targets ask; the frames listed, laid end to end, must be a stream
    // that ffmpeg decodes at the encoder's rate.
    struct Case {
        const char* name;
        int32_t inType;
        int inRate;
        int channels;
        int32_t bitrate;  // 0: the transcoder's default
        int outRate;
        int frameBytes;
    };
    const Case cases[] = {
        // 8000 Hz is no Layer II rate: the encoder asks for 16000 Hz.
        {"A-law 8000 Hz", 14, 8000, 1, 0, 16000, 216},
        {"mu-law 8000 Hz", 22, 8000, 1, 0, 16000, 216},
        {"PCM 16000 Hz", 16, 16000, 1, 0, 16000, 216},
        // 24 kbit/s is no MPEG-1 rate: corrected to 64 kbit/s.
        {"stereo PCM 48000 Hz", 16, 48000, 2, 0, 48000, 192},
        {"PCM 44100 Hz at 128 kbit/s", 16, 44100, 1, 128000, 44100, 417},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CAudioTranscoder t;
        t.SetParam("audio_encode_mp2", 1);
        if (c.bitrate)
            t.SetParam("audio_bitrate", c.bitrate);
        std::vector<uint8_t> stream;
        int frames = 0;
        const int samples = c.inRate / 50;
        for (int call = 0; call < 100; ++call) {
            std::vector<uint8_t> payload;
            if (c.inType == 16) {
                const std::vector<uint8_t> mono = Tone(c.inRate, samples * c.channels, 1000.0 / c.channels);
                payload = mono;
            } else {
                // Any bytes are G.711 codes.
                for (int i = 0; i < samples; ++i)
                    payload.push_back(static_cast<uint8_t>(i * 37 + 5));
            }
            LQFrameInfo f = AudioFrame(c.inType, c.inRate, payload, c.channels);
            TranscodeOutput out{};
            const int r = c.inType == 16 ? t.EncodePcm(&f, &out) : t.Transcode(&f, &out);
            ASSERT_EQ(r, 0) << "call " << call;
            if (out.frameCount == 0)
                continue;
            EXPECT_EQ(f.encodeType, 31);
            EXPECT_EQ(f.samplespersec, c.outRate);
            EXPECT_EQ(f.channels, c.channels);
            for (int i = 0; i < out.frameCount; ++i)
                EXPECT_EQ(out.frameLengths[i], c.frameBytes);
            ASSERT_EQ(Sum(out), f.bodyLength);
            stream.insert(stream.end(), f.body, f.body + f.bodyLength);
            frames += out.frameCount;
        }
        // Two seconds at the encoder's rate, less what is still buffered.
        EXPECT_EQ(frames, 2 * c.outRate / 1152);
        remuxel_test::TempDir dir;
        const std::string path = dir.file("a.mp2");
        ASSERT_TRUE(remuxel_test::writeFile(path, stream));
        EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(path, {"-f", "mp3"}), "");
        const nlohmann::json j = remuxel_test::ffprobeJson({"-count_frames", "-show_streams", "-f", "mp3", path});
        ASSERT_TRUE(j.contains("streams") && j["streams"].size() == 1) << j.dump();
        EXPECT_EQ(j["streams"][0].value("codec_name", ""), "mp2");
        EXPECT_EQ(j["streams"][0].value("sample_rate", ""), std::to_string(c.outRate));
        EXPECT_EQ(j["streams"][0].value("channels", 0), c.channels);
        EXPECT_EQ(j["streams"][0].value("nb_read_frames", ""), std::to_string(frames));
    }
}

TEST(AudioTranscoder, CodecChangeAfterEncoding)
{
    // A-law first, then mu-law: the encoder is made anew for the new law.
    CAudioTranscoder t;
    SetG711(t, false);
    for (int32_t law : {14, 22, 14}) {
        SCOPED_TRACE(law);
        if (law == 22)
            t.SetParam("audio_encode_G711U", 1);
        else
            t.SetParam("audio_encode_G711A", 1);
        std::vector<uint8_t> pcm = Tone(8000, 160);
        LQFrameInfo f = AudioFrame(16, 8000, pcm);
        TranscodeOutput out{};
        ASSERT_EQ(t.EncodePcm(&f, &out), 0);
        EXPECT_EQ(f.encodeType, law);
        EXPECT_EQ(f.bodyLength, 160);
    }
}

// ---------------------------------------------------------------------------
// Audio frame durations.

namespace {

std::vector<uint8_t> AdtsFrames(int count, int length)
{
    std::vector<uint8_t> out;
    for (int n = 0; n < count; ++n) {
        std::vector<uint8_t> f(static_cast<size_t>(length), 0);
        f[0] = 0xFF;
        f[1] = 0xF1;
        f[3] = static_cast<uint8_t>((length >> 11) & 0x03);
        f[4] = static_cast<uint8_t>((length >> 3) & 0xFF);
        f[5] = static_cast<uint8_t>((length & 0x07) << 5);
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

// MPEG-1 layer II, 192 kbit/s (index 10), 48000 Hz (index 1).
std::vector<uint8_t> Mp2Frame(bool padding)
{
    std::vector<uint8_t> f(padding ? 577 : 576, 0);
    f[0] = 0xFF;
    f[1] = 0xFD;
    f[2] = static_cast<uint8_t>(0xA4 | (padding ? 0x02 : 0));
    return f;
}

}  // namespace

TEST(CalcuTime, Durations)
{
    struct D {
        const char* name;
        int32_t type;
        int rate;
        std::vector<uint8_t> payload;
        double ms;
    };
    std::vector<uint8_t> mp2 = Mp2Frame(false);
    std::vector<uint8_t> padded = Mp2Frame(true);
    std::vector<uint8_t> two = mp2;
    two.insert(two.end(), padded.begin(), padded.end());
    // The MPEG-2 ID, the second frame with a CRC: ADTS all the same.
    std::vector<uint8_t> mpeg2Adts = AdtsFrames(2, 200);
    mpeg2Adts[1] = 0xF9;
    mpeg2Adts[200 + 1] = 0xF8;
    // MPEG-2.5 Layer III, 16 kbit/s (index 2), 8000 Hz (index 2): 144 bytes
    // of 576 samples each; two of them.
    std::vector<uint8_t> mp3(288, 0);
    for (size_t at : {size_t(0), size_t(144)}) {
        mp3[at] = 0xFF;
        mp3[at + 1] = 0xE3;
        mp3[at + 2] = 0x28;
    }
    const std::vector<D> cases = {
        {"two ADTS frames", 26, 8000, AdtsFrames(2, 200), 256.0},
        {"two MPEG-2 ADTS frames", 26, 8000, mpeg2Adts, 256.0},
        {"16-bit PCM", 16, 8000, std::vector<uint8_t>(320), 20.0},
        {"G.711", 14, 8000, std::vector<uint8_t>(160), 20.0},
        {"8-bit PCM", 7, 8000, std::vector<uint8_t>(160), 20.0},
        {"layer II", 31, 48000, mp2, 24.0},
        {"layer II, padded after plain", 31, 48000, two, 48.0},
        {"MPEG-2.5 layer III", 31, 8000, mp3, 144.0},
        {"rate 0", 16, 0, std::vector<uint8_t>(320), 0.0},
        {"no rule", 99, 8000, std::vector<uint8_t>(320), 0.0},
        {"truncated ADTS header", 26, 8000, std::vector<uint8_t>{0xFF, 0xF1, 0}, 0.0},
    };
    CCalcuTime calc;
    for (D c : cases) {
        SCOPED_TRACE(c.name);
        LQFrameInfo f;
        std::memset(&f, 0, sizeof f);
        f.encodeType = c.type;
        f.samplespersec = c.rate;
        f.body = c.payload.data();
        f.bodyLength = static_cast<int32_t>(c.payload.size());
        EXPECT_DOUBLE_EQ(calc.AudioFrameDuration(f), c.ms);
    }
    EXPECT_EQ(CCalcuTime::MpegSamplesPerFrame(2, 1), 576);
    EXPECT_EQ(CCalcuTime::MpegSamplesPerFrame(3, 3), 384);
    EXPECT_EQ(CCalcuTime::MpegBitrate(3, 2, 14), 384);
    EXPECT_EQ(CCalcuTime::MpegBitrate(2, 2, 14), 160);
    EXPECT_EQ(CCalcuTime::MpegBitrate(3, 2, 15), 0);
}

// The two counters as the class states them: ADTS only at 0xFF 0xF1 (the
// MPEG-4 ID without CRC), MPEG audio only layer II of MPEG-1 and MPEG-2, each
// frame as long as the caller's rate makes it, with the codes of the last
// header seen. -1 in a version or layer column: not reported.
TEST(CalcuTime, CountsFramesAsStated)
{
    struct C {
        const char* name;
        bool mpeg;
        std::vector<uint8_t> payload;
        int rate;
        int frames;
        int version;
        int layer;
    };
    auto cat = [](std::vector<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> out;
        for (const std::vector<uint8_t>& part : parts)
            out.insert(out.end(), part.begin(), part.end());
        return out;
    };
    auto cut = [](std::vector<uint8_t> v, size_t n) {
        v.resize(n);
        return v;
    };
    auto header = [](uint8_t b1, uint8_t b2, size_t length) {
        std::vector<uint8_t> f(length, 0);
        f[0] = 0xFF;
        f[1] = b1;
        f[2] = b2;
        return f;
    };
    std::vector<uint8_t> mpeg2Adts = AdtsFrames(1, 200);
    mpeg2Adts[1] = 0xF9;
    std::vector<uint8_t> crcAdts = AdtsFrames(1, 200);
    crcAdts[1] = 0xF0;
    const std::vector<uint8_t> mp2 = Mp2Frame(false);
    // MPEG-2 layer II, 160 kbit/s (index 14), 24000 Hz (index 1): 960 bytes.
    const std::vector<uint8_t> lowRate = header(0xF5, 0xE4, 960);
    const std::vector<uint8_t> mp3 = header(0xFB, 0x90, 418);   // MPEG-1 layer III, 128 kbit/s, 44100 Hz
    const std::vector<C> cases = {
        {"two ADTS frames", false, AdtsFrames(2, 200), 0, 2, -1, -1},
        {"MPEG-2 ID and CRC are not counted", false, cat({mpeg2Adts, crcAdts}), 0, 0, -1, -1},
        {"length 0 moves on by one", false, cat({{0xFF, 0xF1, 0, 0, 0, 0}, AdtsFrames(1, 200)}), 0, 1, -1, -1},
        {"bytes before a frame", false, cat({{0x00, 0x12, 0xFF}, AdtsFrames(1, 50)}), 0, 1, -1, -1},
        {"a length shorter than the header counts", false, {0xFF, 0xF1, 0, 0, 0, 0xC0, 0xFF, 0xF1, 0, 0, 0, 0xC0}, 0, 2, -1, -1},
        {"a frame running past the end counts", false, cut(AdtsFrames(1, 200), 100), 0, 1, -1, -1},
        {"five bytes", false, cut(AdtsFrames(1, 200), 5), 0, 0, -1, -1},
        {"no ADTS data", false, {}, 0, 0, -1, -1},
        {"MPEG-1 layer II, plain and padded", true, cat({mp2, Mp2Frame(true)}), 48000, 2, 3, 2},
        {"MPEG-2 layer II", true, cat({lowRate, lowRate}), 24000, 2, 2, 2},
        {"the caller's rate sets the length", true, cat({mp2, mp2}), 32000, 1, 3, 2},
        {"MPEG-1 layer III is not counted", true, cat({mp3, mp3}), 44100, 0, 3, 1},
        {"MPEG-2.5 layer III is not counted", true, header(0xE3, 0x28, 144), 8000, 0, 0, 1},
        {"MPEG-2.5 layer II is not counted", true, header(0xE5, 0x28, 144), 8000, 0, 0, 2},
        {"bit-rate index 0 and 15", true, cat({header(0xFD, 0x04, 8), header(0xFD, 0xF4, 8)}), 48000, 0, 3, 2},
        {"the last header seen is reported", true, cat({mp2, mp3}), 48000, 1, 3, 1},
        {"a frame running past the end counts", true, cut(mp2, 300), 48000, 1, 3, 2},
        {"rate 0 counts none", true, mp2, 0, 0, 3, 2},
        {"no MPEG data", true, {}, 48000, 0, -1, -1},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.name);
        const uint8_t* data = c.payload.empty() ? nullptr : c.payload.data();
        const int length = static_cast<int>(c.payload.size());
        int version = -1;
        int layer = -1;
        EXPECT_EQ(c.mpeg ? CCalcuTime::CountMpegFrames(data, length, c.rate, &version, &layer)
                         : CCalcuTime::CountAdtsFrames(data, length),
                  c.frames);
        EXPECT_EQ(version, c.version);
        EXPECT_EQ(layer, c.layer);
    }
}

TEST(CalcuTime, TimestampDeltaWraps)
{
    LQFrameInfo f;
    std::memset(&f, 0, sizeof f);
    f.timestamp = 100;
    EXPECT_EQ(CCalcuTime::TimestampDelta(f, 65000), 635);
    EXPECT_EQ(CCalcuTime::TimestampDelta(f, 40), 60);
    EXPECT_EQ(CCalcuTime::TimestampDelta(f, 100000), 100 + 0x7FFFFFFFLL - 100000);
}

// AAC, the default encoder: PCM and G.711 in 20 ms frames come out as ADTS
// frames once the encoder's look-ahead is filled; until then nothing is
// listed. ffmpeg decodes the collected frames silently as AAC at the rate.
TEST(AudioTranscoder, PcmAndG711BecomeAacFrames)
{
    struct AacCase {
        const char* name;
        Call call;
        int32_t inType;
        int rate;
    };
    for (const AacCase& c : {AacCase{"PCM 16000", Call::EncodePcm, 16, 16000}, AacCase{"A-law 8000", Call::Transcode, 14, 8000},
                             AacCase{"mu-law 8000", Call::Transcode, 22, 8000}}) {
        SCOPED_TRACE(c.name);
        CAudioTranscoder t;
        std::vector<uint8_t> adts;
        int framesOut = 0;
        const int frameSamples = c.rate / 50;
        const std::vector<uint8_t> tone = Tone(c.rate, c.rate * 2);
        for (int k = 0; k < 100; ++k) {
            std::vector<uint8_t> payload;
            if (c.inType == 16) {
                payload.assign(tone.begin() + 2 * k * frameSamples, tone.begin() + 2 * (k + 1) * frameSamples);
            } else {
                for (int i = 0; i < frameSamples; ++i)
                    payload.push_back(static_cast<uint8_t>((i * 37 + k) & 0xFF));
            }
            LQFrameInfo f = AudioFrame(c.inType, c.rate, payload);
            TranscodeOutput out;
            std::memset(&out, 0, sizeof out);
            const int r = c.call == Call::EncodePcm ? t.EncodePcm(&f, &out) : t.Transcode(&f, &out);
            ASSERT_EQ(r, 0) << "frame " << k;
            if (out.frameCount == 0)
                continue;
            EXPECT_EQ(f.encodeType, 26);
            EXPECT_EQ(f.samplespersec, c.rate);
            EXPECT_EQ(Sum(out), f.bodyLength);
            EXPECT_EQ(f.body[0], 0xFF);
            framesOut += out.frameCount;
            adts.insert(adts.end(), f.body, f.body + f.bodyLength);
        }
        // Two seconds: every whole frame of 1024 samples but the three of
        // the look-ahead.
        EXPECT_EQ(framesOut, c.rate * 2 / 1024 - 3);
        // The end of the stream: the look-ahead and the last frame,
        // completed with silence, described as the encoded frames were.
        for (int call = 0; call < 10; ++call) {
            LQFrameInfo f;
            std::memset(&f, 0, sizeof f);
            TranscodeOutput out;
            std::memset(&out, 0, sizeof out);
            ASSERT_EQ(t.Flush(&f, &out), 0);
            if (out.frameCount == 0)
                break;
            EXPECT_EQ(f.encodeType, 26);
            EXPECT_EQ(f.samplespersec, c.rate);
            EXPECT_EQ(f.channels, 1);
            EXPECT_EQ(Sum(out), f.bodyLength);
            framesOut += out.frameCount;
            adts.insert(adts.end(), f.body, f.body + f.bodyLength);
        }
        // Frames that cover the input trailed by the encoder's delay of 1024
        // samples (the decoded output holds every input sample).
        EXPECT_EQ(framesOut, (c.rate * 2 + 1024 + 1023) / 1024);
        // A frame after the flush starts a new stream, with a new look-ahead.
        {
            std::vector<uint8_t> payload = c.inType == 16 ? Tone(c.rate, c.rate / 50)
                                                          : std::vector<uint8_t>(static_cast<size_t>(c.rate / 50), 0xD5);
            LQFrameInfo f = AudioFrame(c.inType, c.rate, payload);
            TranscodeOutput out;
            std::memset(&out, 0, sizeof out);
            ASSERT_EQ(c.call == Call::EncodePcm ? t.EncodePcm(&f, &out) : t.Transcode(&f, &out), 0);
            EXPECT_EQ(out.frameCount, 0);
            std::memset(&out, 0, sizeof out);
            ASSERT_EQ(t.Flush(&f, &out), 0);
            EXPECT_EQ(out.frameCount, 2) << "the short frame and the frame that completes it";
        }
        remuxel_test::TempDir dir("aac");
        const std::string path = dir.file("t.aac");
        remuxel_test::writeFile(path, adts);
        EXPECT_EQ(remuxel_test::ffmpegDecodeErrors(path, {"-xerror"}), "");
        const auto j = remuxel_test::ffprobeJson({"-show_streams", path});
        ASSERT_FALSE(j["streams"].empty());
        EXPECT_EQ(j["streams"][0].value("codec_name", ""), "aac");
        EXPECT_EQ(j["streams"][0].value("sample_rate", ""), std::to_string(c.rate));
    }
}
