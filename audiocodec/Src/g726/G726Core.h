// The ADPCM decoder of ITU-T G.726 at 16, 24, 32 and 40 kbit/s, one code word
// at a time, in the recommendation's integer arithmetic (its block names are
// kept in the comments so that each step can be checked against the text).
#pragma once

#include <cstdint>

namespace Tavemo {
namespace AudioCodec {
namespace G726 {

struct State {
    int32_t yl;        // slow step size, 19 bits
    int32_t yu;        // fast step size, 13 bits
    int32_t dms;       // short-term average of F(I), 12 bits
    int32_t dml;       // long-term average of F(I), 14 bits
    int32_t ap;        // speed control, 10 bits
    int32_t a[2];      // pole coefficients, 16-bit two's complement
    int32_t b[6];      // zero coefficients, 16-bit two's complement
    int32_t dq[6];     // last quantised differences, 11-bit floating format
    int32_t sr[2];     // last reconstructed signals, 11-bit floating format
    int32_t pk[2];     // signs of the last partial signals
    int32_t td;        // tone detected
};

// What one code word gives besides the new state: the reconstructed signal
// (16-bit two's complement, 14-bit resolution), the signal estimate (15-bit
// two's complement) and the step size used, for those who re-encode the output
// (the synchronous coding adjustment of tandem codings).
struct Step {
    int32_t sr;
    int32_t se;
    int32_t y;
};

void Reset(State* s);

// Decodes one code word of `bits` bits (2 to 5).
Step Decode(State* s, int bits, int code);

// The quantiser of the encoder for a difference signal d (16-bit two's
// complement) at step size y: the code word the encoder would send.
int Quantize(int bits, int32_t d, int32_t y);

}  // namespace G726
}  // namespace AudioCodec
}  // namespace Tavemo
