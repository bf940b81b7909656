// G.722.1 decoder library: 7 kHz audio at 16000 Hz (16000, 24000 and
// 32000 bit/s) and its 14 kHz extension at 32000 Hz (24000, 32000 and
// 48000 bit/s), to 16-bit PCM in 20-ms frames. Input framings: packed
// (bitrate / 400 bytes a frame, read as 16-bit words, little-endian or, with
// byte swapping, big-endian) or G.192 soft bits (sync word 0x6B21, a length
// word, one word per bit). Words of an unfinished frame wait for the next call.
#pragma once

#include <cstdint>

#include "AudioCodec.h"
#include "g7221/G7221Core.h"

namespace Tavemo {
namespace AudioCodec {

struct G7221DecConfig {
    int32_t bitrate;    // bit/s
    int32_t bandwidth;  // 7000 or 14000 Hz
    int32_t flags;      // low four bits: 0 packed, 1 G.192; high four bits: 1 swaps the bytes of every word
};

constexpr int32_t kG7221MaxFrameWords = G7221::kMaxFrameBits + 2;

struct G7221Decoder {
    G7221::State state;
    int32_t frameError;     // of the current frame (G.192 framing)
    int32_t bitsPerFrame;
    int32_t wordsPerFrame;  // packed 16-bit words of a frame's bits
    int32_t regions;
    int32_t samples;        // per frame
    int32_t outBytes;       // per frame
    int32_t frameWords;     // input words per frame; 0 while unconfigured
    bool g192;
    bool swapBytes;
    uint16_t frame[kG7221MaxFrameWords];
    int32_t fill;           // words of `frame` in use
};

const char* g7221_Dec_GetVersion();
// 0; -2 for a null out; -1 when no memory.
int g7221_Dec_Open(G7221Decoder** out);
// Clears the decoder (every configuration starts a new stream). 0; -2 null,
// -4 a bit rate the bandwidth does not have, -5 another bandwidth, -3 another
// framing, -8 other high flag bits. A refused configuration leaves the
// decoder unconfigured: it then decodes nothing.
int g7221_Dec_Config(G7221Decoder* h, const G7221DecConfig* cfg);
// Appends the PCM of every frame that the input completes at out->data (room
// for g7221_Dec_OutputBytes(h, len) bytes) and sets out->dataLen to its
// bytes. With byte swapping the input's bytes are swapped in place. An odd
// last byte is ignored. 0; -2 null; -7 len below 1 (or an output beyond
// 32 bits).
int g7221_Dec_Decode(G7221Decoder* h, uint8_t* data, int32_t len, AudioOutBuf* out);
// Bytes a call with len input bytes writes (0 while unconfigured).
int64_t g7221_Dec_OutputBytes(const G7221Decoder* h, int64_t len);
// Frees the instance and clears *h; -2 for null.
int g7221_Dec_Close(G7221Decoder** h);

}  // namespace AudioCodec
}  // namespace Tavemo
