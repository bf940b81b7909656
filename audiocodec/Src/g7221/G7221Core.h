// The G.722.1 frame decoder in its fixed-point form: one frame of bits to the
// MLT coefficients (envelope, categorisation with rate control, vector
// dequantisation with noise fill, error checks and concealment), then the
// inverse MLT to PCM. Both modes: 7 kHz (14 regions, 320 samples a frame) and
// the 14 kHz extension (28 regions, 640 samples a frame).
#pragma once

#include <cstdint>

namespace Tavemo {
namespace AudioCodec {
namespace G7221 {

constexpr int kRegionSize = 20;
constexpr int kMaxRegions = 28;
constexpr int kMaxSamples = 640;
constexpr int kMaxFrameBits = 960;

// What the decoder carries from one frame to the next.
struct State {
    int16_t seed[4];                       // noise generator
    int16_t oldCoefs[kMaxSamples];         // the last good frame's coefficients (a loss repeats them once)
    int16_t oldMagShift;
    int16_t overlap[kMaxSamples / 2];      // second half of the last inverse transform
};

// The state of a stream's start: seeds 1, nothing to repeat, no overlap.
void Reset(State* s);

// Decodes one frame of `bits` bits, taken from `words` most significant bit
// first, into the samples at `out`: 320 for 14 regions, 640 for 28. A frame
// marked lost is concealed.
void DecodeFrame(State* s, int regions, const uint16_t* words, int bits, bool lost, int16_t* out);

// The synthesis DCT type IV of 320 or 640 points.
void InverseDct(const int16_t* in, int16_t* out, int length);

}  // namespace G7221
}  // namespace AudioCodec
}  // namespace Tavemo
