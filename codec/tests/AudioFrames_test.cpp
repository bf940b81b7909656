// The one count of ADTS and MPEG audio frames and the one play time of an
// audio payload that the parsing, packaging and conversion libraries share.
// The libraries used to count ADTS three ways: one stopped at the first bytes
// that were no frame, one stepped two bytes over a zero length field and
// counted lengths shorter than a header as frames, one stepped one byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "MediaVocabulary.h"
#include "codec/AdtsHeader.h"
#include "codec/AudioFrames.h"

using namespace Tavemo::Codec;
namespace Audio = Tavemo::Media::Audio;

namespace {

using Bytes = std::vector<uint8_t>;

// One ADTS frame of `length` bytes (48 kHz, stereo), its raw data zero; a
// length field below the header's 7 bytes is written as it stands.
Bytes Adts(uint32_t length, bool crc = false)
{
    AdtsHeader h;
    h.profile = 1;
    h.samplingIndex = 3;
    h.channelConfig = 2;
    h.protectionAbsent = crc ? 0 : 1;
    h.frameLength = static_cast<uint16_t>(length);
    Bytes frame(length < kAdtsHeaderLength ? kAdtsHeaderLength : length, 0);
    EXPECT_TRUE(WriteAdtsHeader(h, frame.data()));
    return frame;
}

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes Cut(Bytes b, size_t length)
{
    b.resize(length);
    return b;
}

}  // namespace

// Every caller counts through this table's rules: a frame record's body
// counts a last frame cut short (it still plays), a PES only the frames it
// holds whole; bytes that start no frame are passed over to the next sync.
TEST(CodecAudioFrames, AdtsStreams)
{
    const Bytes frame = Adts(100);
    const Bytes three = Join({frame, frame, frame});
    struct Case {
        const char* name;
        Bytes data;
        int counted;           // CutFrame::kCounted
        int whole;             // CutFrame::kLeftOut
        uint64_t wholeBytes;   // where the last whole frame ends
    };
    const std::vector<Case> cases = {
        {"three whole", three, 3, 3, 300},
        {"with CRC", Join({Adts(120, true), Adts(90, true)}), 2, 2, 210},
        {"last cut after its header", Cut(three, 207), 3, 2, 200},
        {"last cut where its length is still readable", Cut(three, 206), 3, 2, 200},
        {"last cut before its length", Cut(three, 205), 2, 2, 200},
        {"first cut", Cut(three, 50), 1, 0, 0},
        {"bytes before the first frame", Join({Bytes{0x12, 0x34, 0xFF}, frame, frame}), 2, 2, 203},
        {"damage between frames", Join({frame, Bytes(10, 0x55), frame}), 2, 2, 210},
        {"zero length field", Join({Adts(0), Bytes(93, 0), frame}), 1, 1, 200},
        {"length field shorter than the header", Join({Adts(6), Bytes(93, 0), frame, frame}), 2, 2, 300},
        {"zero length", Bytes{}, 0, 0, 0},
        {"fewer bytes than a length field", Bytes{0xFF, 0xF1, 0x4C}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint64_t counted = 7, whole = 7;
        EXPECT_EQ(CountAdtsFrames(c.data.data(), c.data.size(), CutFrame::kCounted, &counted), c.counted);
        EXPECT_EQ(CountAdtsFrames(c.data.data(), c.data.size(), CutFrame::kLeftOut, &whole), c.whole);
        EXPECT_EQ(counted, c.wholeBytes) << "a cut frame's bytes are not whole";
        EXPECT_EQ(whole, c.wholeBytes);
        AudioPayload payload;
        payload.code = Audio::kAac;
        payload.data = c.data.data();
        payload.length = c.data.size();
        payload.sampleRate = 48000;
        EXPECT_DOUBLE_EQ(AudioPayloadDurationMs(payload), c.counted * 1024000.0 / 48000);
    }
    EXPECT_EQ(CountAdtsFrames(nullptr, 100, CutFrame::kCounted), 0);
}

// Sample codecs by their channels and width (unknown: one channel, the
// codec's own width); MPEG audio by its frames' own headers.
TEST(CodecAudioFrames, PayloadDurations)
{
    // MPEG-1 Layer II, 128 kbit/s, 48 kHz: 384 bytes of 1152 samples.
    Bytes mp2(384, 0);
    mp2[0] = 0xFF;
    mp2[1] = 0xFD;
    mp2[2] = 0x84;
    const Bytes twoMp2 = Join({mp2, mp2});
    const Bytes pcm(3200, 0);
    struct Case {
        const char* name;
        int32_t code;
        const Bytes* data;
        int32_t rate, channels, bits;
        double ms;
    };
    const Case cases[] = {
        {"PCM 16 stereo", Audio::kPcm16, &pcm, 8000, 2, 16, 100.0},
        {"PCM 16, width and channels unknown", Audio::kPcm16, &pcm, 8000, 0, 0, 200.0},
        {"PCM 8 mono", Audio::kPcm8, &pcm, 16000, 1, 8, 200.0},
        {"G.711 A-law stereo", Audio::kG711A, &pcm, 8000, 2, 8, 200.0},
        {"G.711 mu-law, channels unknown", Audio::kG711U, &pcm, 8000, 0, 0, 400.0},
        {"two Layer II frames", Audio::kMpegAudio, &twoMp2, 48000, 2, 16, 48.0},
        {"Layer II under a wrong rate", Audio::kMpegAudio, &twoMp2, 8000, 2, 16, 2 * 1152 * 1000.0 / 8000},
        {"no rate", Audio::kPcm16, &pcm, 0, 1, 16, 0.0},
        {"codec without a rule", Audio::kG7221, &pcm, 16000, 1, 16, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioPayload payload;
        payload.code = c.code;
        payload.data = c.data->data();
        payload.length = c.data->size();
        payload.sampleRate = c.rate;
        payload.channels = c.channels;
        payload.bitsPerSample = c.bits;
        EXPECT_DOUBLE_EQ(AudioPayloadDurationMs(payload), c.ms);
    }
    EXPECT_EQ(CountMpegAudioFrames(twoMp2.data(), twoMp2.size(), 0), 2) << "the header's rate measures the frame";
}
