// Opus codec library over libopus: round trips of a tone through our encoder
// and decoder (with and without the 8-byte packet header, the header stream
// split anywhere over calls), packets checked by libopus itself and by ffmpeg's
// Opus decoder, the stream parser's resynchronisation, the bounded output
// (a packet never decodes beyond the room the caller has), the argument and
// configuration rules, and both adapters through the framework.
#include <gtest/gtest.h>

#include <opus/opus.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "AudioCodec.h"
#include "AudioCodecTestConfig.h"
#include "TestSupport.h"
#include "opus/OpusCodec.h"

using namespace Tavemo::AudioCodec;
using remuxel_test::TempDir;

namespace {

constexpr double kPi = 3.14159265358979323846;

std::vector<uint8_t> Tone(int32_t rate, int32_t channels, int32_t samples, double hz = 440.0)
{
    std::vector<uint8_t> pcm;
    for (int32_t i = 0; i < samples; ++i) {
        for (int32_t ch = 0; ch < channels; ++ch) {
            const double v = 12000.0 * std::sin(2 * kPi * hz * (ch + 1) * i / rate);
            const uint16_t s = static_cast<uint16_t>(static_cast<int16_t>(std::lround(v)));
            pcm.push_back(static_cast<uint8_t>(s & 0xFF));
            pcm.push_back(static_cast<uint8_t>(s >> 8));
        }
    }
    return pcm;
}

OpusEncConfig EncConfig(int32_t rate, int32_t channels, int32_t header, int32_t frameSize = 200)
{
    OpusEncConfig c{};
    c.frequency = rate;
    c.channels = channels;
    c.bitrate = 32000;
    c.mode = 1;
    c.bitrate_Mode = 0;
    c.bandwidth = 5;
    c.frame_size = frameSize;
    c.max_payload = 1024;
    c.complexity = 5;
    c.packet_header = header;
    return c;
}

struct Packets {
    std::vector<uint8_t> stream;                // what the encoder wrote
    std::vector<std::vector<uint8_t>> payloads; // each packet without header
};

// Encodes the PCM in pieces of `piece` bytes.
Packets Encode(const OpusEncConfig& cfg, const std::vector<uint8_t>& pcm, size_t piece)
{
    OpusEncInstance* e = nullptr;
    EXPECT_EQ(OPUS_Enc_Open(&e), 0);
    EXPECT_EQ(OPUS_Enc_Config(&e, &cfg), 0);
    Packets p;
    std::vector<uint8_t> out(64 * 1024);
    for (size_t pos = 0; pos < pcm.size(); pos += piece) {
        std::vector<uint8_t> chunk(pcm.begin() + pos, pcm.begin() + std::min(pcm.size(), pos + piece));
        AudioInBuf in{chunk.data(), cfg.frequency, static_cast<int32_t>(chunk.size()), 16, 2 * cfg.channels,
                      cfg.channels};
        int32_t len = -1;
        EXPECT_EQ(OPUS_Enc_Encode(&e, &in, out.data(), &len), 0);
        p.stream.insert(p.stream.end(), out.begin(), out.begin() + len);
    }
    EXPECT_EQ(OPUS_Enc_Close(&e), 0);
    if (cfg.packet_header) {
        for (size_t pos = 0; pos + 8 <= p.stream.size();) {
            const uint32_t n = static_cast<uint32_t>(p.stream[pos] << 24 | p.stream[pos + 1] << 16 |
                                                     p.stream[pos + 2] << 8 | p.stream[pos + 3]);
            EXPECT_LE(pos + 8 + n, p.stream.size());
            p.payloads.emplace_back(p.stream.begin() + pos + 8, p.stream.begin() + pos + 8 + n);
            pos += 8 + n;
        }
    }
    return p;
}

// Decodes a header stream cut into the given pieces.
std::vector<int16_t> DecodeStream(int32_t rate, int32_t channels, const std::vector<uint8_t>& stream,
                                  const std::vector<size_t>& cuts)
{
    OpusDecInstance* d = nullptr;
    EXPECT_EQ(OPUS_Dec_Open(&d), 0);
    const OpusDecConfig cfg{rate, channels, 1};
    EXPECT_EQ(OPUS_Dec_Config(&d, &cfg), 0);
    std::vector<int16_t> pcm;
    size_t pos = 0;
    std::vector<size_t> ends = cuts;
    ends.push_back(stream.size());
    for (size_t end : ends) {
        if (end <= pos)
            continue;
        std::vector<uint8_t> out(64 * 1024);
        EXPECT_EQ(OPUS_Dec_SetOutCapacity(&d, static_cast<int32_t>(out.size())), 0);
        AudioOutBuf o{};
        o.data = out.data();
        EXPECT_EQ(OPUS_Dec_Decode(&d, stream.data() + pos, static_cast<int32_t>(end - pos), &o), 0);
        for (int32_t i = 0; i + 1 < o.dataLen; i += 2)
            pcm.push_back(static_cast<int16_t>(out[i] | out[i + 1] << 8));
        pos = end;
    }
    EXPECT_EQ(OPUS_Dec_Close(&d), 0);
    return pcm;
}

double Correlation(const std::vector<int16_t>& a, const std::vector<int16_t>& b, size_t from, size_t count)
{
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = from; i < from + count && i < a.size() && i < b.size(); ++i) {
        ab += static_cast<double>(a[i]) * b[i];
        aa += static_cast<double>(a[i]) * a[i];
        bb += static_cast<double>(b[i]) * b[i];
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

TEST(OpusLibrary, RoundTripsAtEveryRateWithHeadersSplitAnywhere)
{
    for (int32_t rate : {8000, 12000, 16000, 24000, 48000}) {
        for (int32_t channels : {1, 2}) {
            SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(channels) + " ch");
            const int32_t frame = rate / 50;  // 20 ms
            const std::vector<uint8_t> pcm = Tone(rate, channels, frame * 10);
            const Packets p = Encode(EncConfig(rate, channels, 1), pcm, 3000);
            ASSERT_EQ(p.payloads.size(), 10u);

            // The header's final range is libopus's for that packet: a
            // decoder of our own reaching the same range agrees bit for bit.
            OpusDecoder* ref = opus_decoder_create(rate, channels, nullptr);
            ASSERT_NE(ref, nullptr);
            std::vector<int16_t> whole;
            std::vector<int16_t> buf(5760 * 2);
            size_t pos = 0;
            for (const auto& payload : p.payloads) {
                const uint32_t headerRange = static_cast<uint32_t>(p.stream[pos + 4] << 24 | p.stream[pos + 5] << 16 |
                                                                   p.stream[pos + 6] << 8 | p.stream[pos + 7]);
                const int n = opus_decode(ref, payload.data(), static_cast<opus_int32>(payload.size()), buf.data(),
                                          5760, 0);
                ASSERT_EQ(n, frame);
                opus_uint32 range = 0;
                opus_decoder_ctl(ref, OPUS_GET_FINAL_RANGE(&range));
                EXPECT_EQ(range, headerRange);
                whole.insert(whole.end(), buf.begin(), buf.begin() + n * channels);
                pos += 8 + payload.size();
            }
            opus_decoder_destroy(ref);

            // Our decoder, in one call and split over calls (inside a header,
            // inside a payload, byte by byte for a stretch).
            EXPECT_EQ(DecodeStream(rate, channels, p.stream, {}), whole);
            EXPECT_EQ(DecodeStream(rate, channels, p.stream, {3, 5, 11, 60, 61, 62, 63, 64, 65, 200}), whole);
            // The tone survives coding.
            std::vector<int16_t> input;
            for (size_t i = 0; i + 1 < pcm.size(); i += 2)
                input.push_back(static_cast<int16_t>(pcm[i] | pcm[i + 1] << 8));
            // Compare with the input delayed by the codec's look-ahead: the
            // best lag within 10 ms must correlate strongly.
            double best = 0;
            for (int lag = 0; lag <= rate / 100; ++lag) {
                std::vector<int16_t> shifted(input.begin(), input.end() - lag * channels);
                std::vector<int16_t> out(whole.begin() + lag * channels, whole.end());
                best = std::max(best, Correlation(shifted, out, frame * channels * 3, frame * channels * 5));
            }
            EXPECT_GT(best, 0.9);
        }
    }
}

TEST(OpusLibrary, EncoderFramingAndHeader)
{
    // 48000 Hz mono 20 ms: 960 samples, 1920 bytes; 3000 bytes give one
    // packet and keep 1080.
    OpusEncInstance* e = nullptr;
    ASSERT_EQ(OPUS_Enc_Open(&e), 0);
    OpusEncConfig cfg = EncConfig(48000, 1, 1);
    ASSERT_EQ(OPUS_Enc_Config(&e, &cfg), 0);
    EXPECT_EQ(e->samplesPerFrame, 960);
    EXPECT_EQ(e->bytesPerFrame, 1920);
    std::vector<uint8_t> pcm = Tone(48000, 1, 1500);
    std::vector<uint8_t> out(8192);
    AudioInBuf in{pcm.data(), 48000, 3000, 16, 2, 1};
    int32_t len = 0;
    ASSERT_EQ(OPUS_Enc_Encode(&e, &in, out.data(), &len), 0);
    EXPECT_EQ(e->fill, 1080);
    ASSERT_GT(len, 8);
    const uint32_t payload = static_cast<uint32_t>(out[0] << 24 | out[1] << 16 | out[2] << 8 | out[3]);
    EXPECT_EQ(static_cast<int32_t>(payload) + 8, len);

    // Input checks, in order.
    struct Bad {
        AudioInBuf in;
        int answer;
    };
    const Bad bads[] = {
        {{nullptr, 48000, 10, 16, 2, 1}, -2}, {{pcm.data(), 48000, -1, 16, 2, 1}, -3},
        {{pcm.data(), 44100, 10, 16, 2, 1}, -5}, {{pcm.data(), 48000, 10, 16, 2, 2}, -4},
        {{pcm.data(), 48000, 10, 16, 1, 1}, -7},
    };
    for (const Bad& b : bads)
        EXPECT_EQ(OPUS_Enc_Encode(&e, &b.in, out.data(), &len), b.answer);
    EXPECT_EQ(OPUS_Enc_Encode(nullptr, &in, out.data(), &len), -2);

    // Configuration checks, in order.
    struct BadCfg {
        void (*change)(OpusEncConfig&);
        int answer;
    };
    const BadCfg badCfgs[] = {
        {[](OpusEncConfig& c) { c.frequency = 44100; }, -5},
        {[](OpusEncConfig& c) { c.channels = 3; }, -4},
        {[](OpusEncConfig& c) { c.mode = 3; }, -6},
        {[](OpusEncConfig& c) { c.packet_header = 2; }, -15},
        {[](OpusEncConfig& c) { c.frame_size = 300; }, -9},
        {[](OpusEncConfig& c) { c.bandwidth = 6; }, -10},
        {[](OpusEncConfig& c) { c.complexity = 11; }, -11},
        {[](OpusEncConfig& c) { c.packet_loss_perc = 101; }, -12},
        {[](OpusEncConfig& c) { c.frequency = 1; c.channels = 0; }, -5},
    };
    for (const BadCfg& b : badCfgs) {
        OpusEncConfig c = EncConfig(48000, 1, 1);
        b.change(c);
        EXPECT_EQ(OPUS_Enc_Config(&e, &c), b.answer);
    }
    // A refused configuration leaves nothing to encode with.
    EXPECT_EQ(OPUS_Enc_Encode(&e, &in, out.data(), &len), -5);
    EXPECT_EQ(OPUS_Enc_Close(&e), 0);
    EXPECT_EQ(OPUS_Enc_Close(nullptr), -2);
}

TEST(OpusLibrary, HeaderStreamResynchronisesAndBoundsItsOutput)
{
    const Packets p = Encode(EncConfig(16000, 1, 1), Tone(16000, 1, 320 * 4), 640);
    ASSERT_EQ(p.payloads.size(), 4u);
    const std::vector<int16_t> clean = DecodeStream(16000, 1, p.stream, {});
    ASSERT_EQ(clean.size(), 4u * 320);

    // Two garbage bytes whose window reads above 1500: the parser slides to
    // the real header and decodes every packet.
    std::vector<uint8_t> noisy = {0xFF, 0xEE};
    noisy.insert(noisy.end(), p.stream.begin(), p.stream.end());
    EXPECT_EQ(DecodeStream(16000, 1, noisy, {1, 5}), clean);

    // A new configuration drops a packet half read: the stream that follows
    // decodes as if it came first.
    {
        OpusDecInstance* r = nullptr;
        ASSERT_EQ(OPUS_Dec_Open(&r), 0);
        const OpusDecConfig headers{16000, 1, 1};
        ASSERT_EQ(OPUS_Dec_Config(&r, &headers), 0);
        std::vector<uint8_t> room(16384);
        ASSERT_EQ(OPUS_Dec_SetOutCapacity(&r, static_cast<int32_t>(room.size())), 0);
        AudioOutBuf half{};
        half.data = room.data();
        ASSERT_EQ(OPUS_Dec_Decode(&r, p.stream.data(), 12, &half), 0);  // header and 4 payload bytes
        EXPECT_EQ(half.dataLen, 0);
        ASSERT_EQ(OPUS_Dec_Config(&r, &headers), 0);
        ASSERT_EQ(OPUS_Dec_SetOutCapacity(&r, static_cast<int32_t>(room.size())), 0);
        AudioOutBuf whole{};
        whole.data = room.data();
        ASSERT_EQ(OPUS_Dec_Decode(&r, p.stream.data(), static_cast<int32_t>(p.stream.size()), &whole), 0);
        ASSERT_EQ(whole.dataLen, 4 * 640);
        std::vector<int16_t> again;
        for (int32_t i = 0; i < whole.dataLen; i += 2)
            again.push_back(static_cast<int16_t>(room[i] | room[i + 1] << 8));
        EXPECT_EQ(again, clean);
        EXPECT_EQ(OPUS_Dec_Close(&r), 0);
    }

    // Output room: a packet that does not fit in what is left is not decoded
    // (and nothing is written beyond the room).
    OpusDecInstance* d = nullptr;
    ASSERT_EQ(OPUS_Dec_Open(&d), 0);
    const OpusDecConfig cfg{16000, 1, 1};
    ASSERT_EQ(OPUS_Dec_Config(&d, &cfg), 0);
    std::vector<uint8_t> out(2000, 0xAB);
    ASSERT_EQ(OPUS_Dec_SetOutCapacity(&d, 1000), 0);  // room for one 640-byte packet
    AudioOutBuf o{};
    o.data = out.data();
    ASSERT_EQ(OPUS_Dec_Decode(&d, p.stream.data(), static_cast<int32_t>(p.stream.size()), &o), 0);
    EXPECT_EQ(o.dataLen, 640);
    EXPECT_EQ(out[1000], 0xAB);
    EXPECT_EQ(o.frequency, 16000);
    EXPECT_EQ(o.offset, 2);

    // GetOutSize: (1000 / 200 + 6) x 2048.
    int32_t size = 0;
    EXPECT_EQ(OPUS_Dec_GetOutSize(&d, 1000, &size), 0);
    EXPECT_EQ(size, 22528);
    EXPECT_EQ(OPUS_Dec_GetOutSize(&d, 0, &size), -3);

    // Frames by description without headers: each packet its own frame.
    const OpusDecConfig plain{16000, 1, 0};
    ASSERT_EQ(OPUS_Dec_Config(&d, &plain), 0);
    std::vector<uint8_t> joined;
    OpusPacketList list{};
    for (const auto& payload : p.payloads) {
        list.lengths[list.count++] = static_cast<int32_t>(payload.size());
        joined.insert(joined.end(), payload.begin(), payload.end());
    }
    list.data = joined.data();
    list.length = static_cast<int32_t>(joined.size());
    std::vector<uint8_t> big(64 * 1024);
    ASSERT_EQ(OPUS_Dec_SetOutCapacity(&d, static_cast<int32_t>(big.size())), 0);
    AudioOutBuf f{};
    f.data = big.data();
    ASSERT_EQ(OPUS_Dec_DecodeFrames(&d, &list, &f), 0);
    EXPECT_EQ(f.frameCount, 4);
    EXPECT_EQ(f.dataLen, 4 * 640);
    EXPECT_EQ(f.sampleCount, 4 * 320);
    EXPECT_EQ(f.frameLen[3], 640);
    EXPECT_EQ(f.flag, 0);
    std::vector<int16_t> framed;
    for (int32_t i = 0; i < f.dataLen; i += 2)
        framed.push_back(static_cast<int16_t>(big[i] | big[i + 1] << 8));
    EXPECT_EQ(framed, clean);

    // A packet longer than the 1500-byte buffer, without headers, is decoded
    // where it lies (libopus refuses it as a packet; nothing overflows).
    std::vector<uint8_t> longPacket(4000, 0x5A);
    o.data = out.data();
    ASSERT_EQ(OPUS_Dec_SetOutCapacity(&d, static_cast<int32_t>(out.size())), 0);
    EXPECT_EQ(OPUS_Dec_Decode(&d, longPacket.data(), static_cast<int32_t>(longPacket.size()), &o), 0);

    EXPECT_EQ(OPUS_Dec_Decode(&d, longPacket.data(), 0, &o), -3);
    EXPECT_EQ(OPUS_Dec_Decode(&d, nullptr, 4, &o), -2);
    const OpusDecConfig bad[] = {{44100, 1, 0}, {16000, 3, 0}, {16000, 1, 2}};
    const int answers[] = {-5, -4, -15};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(OPUS_Dec_Config(&d, &bad[i]), answers[i]);
    EXPECT_EQ(OPUS_Dec_Close(&d), 0);
}

// The packets of an Ogg Opus file (the payloads of its pages after the two
// header packets).
std::vector<std::vector<uint8_t>> OggPackets(const std::vector<uint8_t>& file)
{
    std::vector<std::vector<uint8_t>> packets;
    std::vector<uint8_t> current;
    size_t pos = 0;
    while (pos + 27 <= file.size() && std::equal(file.begin() + pos, file.begin() + pos + 4, "OggS")) {
        const size_t segments = file[pos + 26];
        size_t body = pos + 27 + segments;
        for (size_t i = 0; i < segments && body <= file.size(); ++i) {
            const size_t lace = file[pos + 27 + i];
            if (body + lace > file.size())
                return packets;
            current.insert(current.end(), file.begin() + body, file.begin() + body + lace);
            body += lace;
            if (lace < 255) {
                packets.push_back(current);
                current.clear();
            }
        }
        pos = body;
    }
    if (packets.size() >= 2)
        packets.erase(packets.begin(), packets.begin() + 2);
    return packets;
}

TEST(OpusLibrary, DecodesFfmpegsPacketsLikeFfmpegsOwnDecoder)
{
    if (!remuxel_test::haveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg missing";
    TempDir dir("opus");
    const std::string ogg = dir.file("tone.opus");
    ASSERT_TRUE(remuxel_test::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:duration=0.5",
                                      "-c:a", "libopus", "-b:a", "32k", "-frame_duration", "20", ogg}));
    // ffmpeg's native Opus decoder (not libopus) is the judge.
    const std::string raw = dir.file("ff.raw");
    ASSERT_TRUE(remuxel_test::ffmpeg({"-c:a", "opus", "-i", ogg, "-f", "s16le", "-ar", "48000", raw}));
    const std::vector<uint8_t> ffBytes = remuxel_test::readFile(raw);
    std::vector<int16_t> theirs;
    for (size_t i = 0; i + 1 < ffBytes.size(); i += 2)
        theirs.push_back(static_cast<int16_t>(ffBytes[i] | ffBytes[i + 1] << 8));

    const auto packets = OggPackets(remuxel_test::readFile(ogg));
    ASSERT_GE(packets.size(), 25u);
    OpusDecInstance* d = nullptr;
    ASSERT_EQ(OPUS_Dec_Open(&d), 0);
    const OpusDecConfig cfg{48000, 1, 0};
    ASSERT_EQ(OPUS_Dec_Config(&d, &cfg), 0);
    std::vector<int16_t> ours;
    std::vector<uint8_t> out(16384);
    for (const auto& packet : packets) {
        ASSERT_EQ(OPUS_Dec_SetOutCapacity(&d, static_cast<int32_t>(out.size())), 0);
        AudioOutBuf o{};
        o.data = out.data();
        ASSERT_EQ(OPUS_Dec_Decode(&d, packet.data(), static_cast<int32_t>(packet.size()), &o), 0);
        ASSERT_EQ(o.dataLen, 1920);
        for (int32_t i = 0; i < o.dataLen; i += 2)
            ours.push_back(static_cast<int16_t>(out[i] | out[i + 1] << 8));
    }
    EXPECT_EQ(OPUS_Dec_Close(&d), 0);
    // ffmpeg drops the encoder's pre-skip; find that lag, then the two
    // decodings must agree closely.
    double best = 0;
    for (size_t lag = 0; lag <= 960; ++lag) {
        if (ours.size() < lag + 4800)
            break;
        std::vector<int16_t> shifted(ours.begin() + lag, ours.end());
        best = std::max(best, Correlation(shifted, theirs, 2400, 9600));
    }
    EXPECT_GT(best, 0.99);
}

// Both adapters through the framework: encoder 68 frames and reports,
// decoder 69 with the framework's buffer and with the caller's.
TEST(OpusFramework, EncodeThenDecodeThroughHandles)
{
    Audio_Handle* enc = nullptr;
    ASSERT_EQ(Audio_Codec_Create(&enc), 0);
    AUDIO_CODEC_Config ecfg = PcmConfig(AUDIO_TYPE_OPUS_ENC, 48000, 1, 32000, 3840);
    ecfg.frame_size = 200;
    ecfg.mode = 1;
    ecfg.max_payload = 1024;
    ecfg.complexity = 5;
    ecfg.bandwidth = 5;
    ecfg.packet_loss_perc = 1;
    ecfg.packet_header = 1;
    testing::internal::CaptureStderr();
    ASSERT_EQ(Audio_Codec_Config(&enc, &ecfg), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "");
    EXPECT_EQ(ecfg.out_size, 3840 * 32000 / (48000 * 16) + 1024);

    std::vector<uint8_t> pcm = Tone(48000, 1, 960 * 5 + 100);
    AudioInBuf in{pcm.data(), 48000, static_cast<int32_t>(pcm.size()), 16, 2, 1};
    AudioOutBuf out{};
    out.data = ecfg.out_buf;
    ASSERT_EQ(Audio_Codec_Process(&enc, &in, &out), 0);
    ASSERT_EQ(out.frameCount, 5);
    EXPECT_EQ(out.sampleCount, 5 * 960);
    std::vector<uint8_t> stream(out.data, out.data + out.dataLen);
    int32_t sum = 0;
    for (int i = 0; i < out.frameCount; ++i)
        sum += out.frameLen[i];
    EXPECT_EQ(sum, out.dataLen);
    EXPECT_EQ(Audio_Codec_Destroy(&enc), 0);

    for (int32_t alloc : {1, 0}) {
        SCOPED_TRACE(alloc);
        Audio_Handle* dec = nullptr;
        ASSERT_EQ(Audio_Codec_Create(&dec), 0);
        AUDIO_CODEC_Config dcfg = PcmConfig(AUDIO_TYPE_OPUS_DEC, 48000, 1, 0, 200);
        dcfg.packet_header = 1;
        dcfg.alloc_flag = alloc;
        std::vector<uint8_t> own(64 * 1024);
        if (!alloc) {
            dcfg.out_size = static_cast<int32_t>(own.size());
        }
        ASSERT_EQ(Audio_Codec_Config(&dec, &dcfg), 0);
        if (alloc) {
            EXPECT_EQ(dcfg.out_size, (200 / 200 + 6) * 2048);
        }
        // The stream in pieces of 37 bytes: five packets of 960 samples.
        int32_t frames = 0;
        int32_t bytes = 0;
        for (size_t pos = 0; pos < stream.size(); pos += 37) {
            std::vector<uint8_t> piece(stream.begin() + pos, stream.begin() + std::min(stream.size(), pos + 37));
            AudioInBuf pin{piece.data(), 48000, static_cast<int32_t>(piece.size()), 16, 2, 1};
            AudioOutBuf pout{};
            pout.data = alloc ? dcfg.out_buf : own.data();
            ASSERT_EQ(Audio_Codec_Process(&dec, &pin, &pout), 0);
            frames += pout.frameCount;
            bytes += pout.dataLen;
            if (pout.dataLen > 0) {
                EXPECT_EQ(pout.frameLen[0], 1920);
            }
        }
        EXPECT_EQ(frames, 5);
        EXPECT_EQ(bytes, 5 * 1920);
        EXPECT_EQ(Audio_Codec_Destroy(&dec), 0);
    }
}

}  // namespace

namespace {

// Damaged input: random bytes, in both framings, cut anywhere, must decode to
// whatever libopus makes of them without writing beyond the room given.
TEST(OpusLibrary, RandomInputStaysInsideItsRoom)
{
    remuxel_test::Rng rng(38);
    for (int32_t header : {0, 1}) {
        for (int32_t channels : {1, 2}) {
            OpusDecInstance* d = nullptr;
            ASSERT_EQ(OPUS_Dec_Open(&d), 0);
            const OpusDecConfig cfg{48000, channels, header};
            ASSERT_EQ(OPUS_Dec_Config(&d, &cfg), 0);
            for (int round = 0; round < 200; ++round) {
                std::vector<uint8_t> in = rng.bytes(1 + rng.below(header ? 3000 : 400));
                if (header && rng.below(2)) {
                    // A plausible header in front of the noise.
                    in[0] = in[1] = 0;
                    in[2] = static_cast<uint8_t>(rng.below(6));
                }
                const int32_t room = static_cast<int32_t>(rng.below(30000));
                std::vector<uint8_t> out(static_cast<size_t>(room) + 64, 0xEE);
                ASSERT_EQ(OPUS_Dec_SetOutCapacity(&d, room), 0);
                AudioOutBuf o{};
                o.data = out.data();
                ASSERT_EQ(OPUS_Dec_Decode(&d, in.data(), static_cast<int32_t>(in.size()), &o), 0);
                ASSERT_GE(o.dataLen, 0);
                ASSERT_LE(o.dataLen, room);
                for (size_t i = static_cast<size_t>(room); i < out.size(); ++i)
                    ASSERT_EQ(out[i], 0xEE);
            }
            EXPECT_EQ(OPUS_Dec_Close(&d), 0);
        }
    }
}

}  // namespace
