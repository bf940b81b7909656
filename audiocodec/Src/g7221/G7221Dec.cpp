/*
 * Turns a byte stream of coded audio into 16-bit little-endian PCM, one fixed-size frame at a
 * time. Configuration checks the settings and derives the frame sizes that every later call relies
 * on. Decoding gathers input words in the handle's frame buffer, so a frame may span calls; each
 * time the buffer fills, the frame is unpacked if it holds soft bits, passed to the core decoder
 * and written out as bytes. The handle also carries the core's state between frames, so the input
 * must arrive in stream order.
 */
#include "g7221/G7221Dec.h"

#include <cstdint>

#include "LibraryInstance.h"

namespace Tavemo {
namespace AudioCodec {
namespace {

constexpr int kNoMemory = -1;
constexpr int kNull = -2;
constexpr int kBadRate = -4;
constexpr int kBadBandwidth = -5;
constexpr int kBadFraming = -3;
constexpr int kBadByteOrder = -8;
constexpr int kBadLength = -7;

constexpr uint16_t kSyncWord = 0x6B21;
constexpr uint16_t kSoftZero = 0x007F;
constexpr uint16_t kSoftOne = 0x0081;

// Configuration sets frameWords only after its last check, so a non-zero value means that every
// other size is set too.
bool Configured(const G7221Decoder* h) { return h->frameWords > 0; }

// A G.192 frame's bits packed into words, most significant bit first. A
// wrong sync word or a soft bit of another value marks the frame lost.
void UnpackSoftBits(G7221Decoder* h, uint16_t* packed)
{
    if (h->frame[0] != kSyncWord) {
        // The packed words stay zero here, which is harmless: the core does not read the bits of a
        // lost frame.
        h->frameError = 1;
        return;
    }
    h->frameError = 0;
    // Skips the sync word and the length word; the length is not compared with the configured
    // frame size.
    const uint16_t* soft = h->frame + 2;
    for (int32_t w = 0; w < h->wordsPerFrame; ++w) {
        uint16_t word = 0;
        for (int b = 0; b < 16; ++b) {
            const uint16_t s = *soft++;
            if (s != kSoftZero && s != kSoftOne)
                h->frameError = 1;
            word = static_cast<uint16_t>(word << 1 | (s == kSoftOne ? 1 : 0));
        }
        packed[w] = word;
    }
}

void DecodeBufferedFrame(G7221Decoder* h, uint8_t* dst)
{
    uint16_t packed[G7221::kMaxFrameBits / 16] = {};
    const uint16_t* words = h->frame;
    // Packed framing has no loss mark: frameError keeps the 0 that configuration gave it.
    if (h->g192) {
        UnpackSoftBits(h, packed);
        words = packed;
    }
    int16_t pcm[G7221::kMaxSamples];
    G7221::DecodeFrame(&h->state, h->regions, words, h->bitsPerFrame, h->frameError != 0, pcm);
    for (int32_t i = 0; i < h->samples; ++i) {
        const uint16_t v = static_cast<uint16_t>(pcm[i]);
        dst[2 * i] = static_cast<uint8_t>(v & 0xFF);
        dst[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
}

}  // namespace

const char* g7221_Dec_GetVersion() { return "187433"; }

int g7221_Dec_Open(G7221Decoder** out) { return NewLibraryInstance(out, kNull, kNoMemory); }

int g7221_Dec_Config(G7221Decoder* h, const G7221DecConfig* cfg)
{
    if (!h || !cfg)
        return kNull;
    *h = G7221Decoder{};
    G7221::Reset(&h->state);
    // 50 frames a second: 24000 bit/s gives 480 bits, or 30 words, a frame.
    const int32_t bits = cfg->bitrate / 50;
    int32_t regions = 0;
    int32_t samples = 0;
    if (cfg->bandwidth == 7000) {
        if (cfg->bitrate != 16000 && cfg->bitrate != 24000 && cfg->bitrate != 32000)
            return kBadRate;
        regions = 14;
        samples = 320;
    } else if (cfg->bandwidth == 14000) {
        if (cfg->bitrate != 24000 && cfg->bitrate != 32000 && cfg->bitrate != 48000)
            return kBadRate;
        regions = 28;
        samples = 640;
    } else {
        return kBadBandwidth;
    }
    const int32_t framing = cfg->flags & 0x0F;
    // Takes all the bits above the low four, so a flag set beyond bit 4 is refused as well.
    const int32_t order = cfg->flags >> 4;
    if (framing != 0 && framing != 1)
        return kBadFraming;
    if (order != 0 && order != 1)
        return kBadByteOrder;
    h->bitsPerFrame = bits;
    h->wordsPerFrame = bits / 16;
    h->regions = regions;
    h->samples = samples;
    h->outBytes = samples * 2;
    h->g192 = framing == 1;
    h->swapBytes = order == 1;
    // At 32000 bit/s a frame is 40 words packed, but 640 + 2 = 642 as soft bits.
    h->frameWords = h->g192 ? h->wordsPerFrame * 16 + 2 : h->wordsPerFrame;
    return 0;
}

int64_t g7221_Dec_OutputBytes(const G7221Decoder* h, int64_t len)
{
    if (!h || !Configured(h) || len < 0)
        return 0;
    // Counts the words already waiting. With 20-word frames, 10 waiting and 50 new bytes make 35
    // words: one frame, 640 bytes at 14 regions.
    return (h->fill + len / 2) / h->frameWords * h->outBytes;
}

int g7221_Dec_Decode(G7221Decoder* h, uint8_t* data, int32_t len, AudioOutBuf* out)
{
    if (!h || !data || !out || !out->data)
        return kNull;
    if (len < 1 || g7221_Dec_OutputBytes(h, len) > INT32_MAX)
        return kBadLength;
    out->dataLen = 0;
    if (!Configured(h))
        return 0;
    const int32_t words = len / 2;
    if (h->swapBytes) {
        // The caller's buffer is changed: its words are little-endian afterwards.
        for (int32_t w = 0; w < words; ++w) {
            const uint8_t t = data[2 * w];
            data[2 * w] = data[2 * w + 1];
            data[2 * w + 1] = t;
        }
    }
    int64_t written = 0;
    for (int32_t w = 0; w < words; ++w) {
        // fill outlives the call, so the next input continues a partial frame.
        h->frame[h->fill++] = static_cast<uint16_t>(data[2 * w] | data[2 * w + 1] << 8);
        if (h->fill < h->frameWords)
            continue;
        h->fill = 0;
        DecodeBufferedFrame(h, out->data + written);
        written += h->outBytes;
    }
    out->dataLen = static_cast<int32_t>(written);
    return 0;
}

int g7221_Dec_Close(G7221Decoder** h) { return DeleteLibraryInstance(h, kNull); }

}  // namespace AudioCodec
}  // namespace Tavemo
