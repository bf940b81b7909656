// The synthesis DCT type IV of the G.722.1 decoder, in the standard's
// fixed-point form: sum/difference butterflies split the N-point transform
// into N/10 transforms of 10 points, a 10-point core transforms each, and
// rotation butterflies join them again. The first butterfly stage adds the
// synthesis dither and halves; the core rounds its sums (>> 15), the
// rotations theirs (>> 14). The 320-point transform adds a fixed bias to its
// output.
#include <algorithm>

#include "g7221/G7221Arith.h"
#include "g7221/G7221Core.h"
#include "g7221/G7221Tables.h"

namespace Tavemo {
namespace AudioCodec {
namespace G7221 {
namespace {

constexpr int kCoreSize = 10;

// Rotation tables of the stages, from sets of 20 points up to one set of the
// whole 640.
const int16_t (*RotationTable(int stage))[2]
{
    static const int16_t (*const kTables[6])[2] = {kRotation2, kRotation4, kRotation8,
                                                   kRotation16, kRotation32, kRotation64};
    return kTables[stage];
}

}  // namespace

void InverseDct(const int16_t* input, int16_t* output, int length)
{
    int16_t bufA[kMaxSamples];
    int16_t bufB[kMaxSamples];
    int16_t core[kMaxSamples];
    const int logLength = length == 320 ? 6 : 7;  // 10 << (log - 1) = length
    const int16_t* dither = length == 320 ? kDither320 : kDither640;

    // Sum/difference butterflies: every set of `span` points becomes two sets
    // of span / 2, sums in the lower half, differences reversed in the upper.
    const int16_t* in = input;
    int16_t* out = bufA;
    int ditherPos = 0;
    for (int stage = 0; stage <= logLength - 2; ++stage) {
        const int span = length >> stage;
        const int16_t* src = in;
        for (int set = 0; set < (1 << stage); ++set) {
            int16_t* low = out + set * span;
            int16_t* high = low + span;
            do {
                const int16_t a = *src++;
                const int16_t b = *src++;
                if (stage == 0) {
                    *low++ = static_cast<int16_t>((int32_t{Add(a, dither[ditherPos])} + b) >> 1);
                    *--high = static_cast<int16_t>((int32_t{Add(a, dither[ditherPos + 1])} - b) >> 1);
                    ditherPos += 2;
                } else {
                    *low++ = Add(a, b);
                    *--high = Add(a, Negate(b));
                }
            } while (low < high);
        }
        in = out;
        out = out == bufA ? bufB : bufA;
    }

    // The 10-point cores.
    for (int base = 0; base < length; base += kCoreSize) {
        for (int k = 0; k < kCoreSize; ++k) {
            int32_t sum = 0;
            for (int i = 0; i < kCoreSize; ++i)
                sum = Mac(sum, in[base + i], kDctCore[i][k]);
            core[base + k] = Round(sum);
        }
    }
    int16_t* cur = const_cast<int16_t*>(in);  // one of the two local buffers
    std::copy(core, core + length, cur);

    // Rotation butterflies: each set of `span` points is rotated from its two
    // halves, pairs of even and odd points at a time.
    int table = 0;
    for (int stage = logLength - 2; stage >= 0; --stage, ++table) {
        const int span = length >> stage;
        int16_t* dst = stage == 0 ? output : out;
        const int16_t (*rot)[2] = RotationTable(table);
        for (int set = 0; set < (1 << stage); ++set) {
            const int16_t* inLow = cur + set * span;
            const int16_t* inHigh = inLow + span / 2;
            int16_t* outLow = dst + set * span;
            int16_t* outHigh = outLow + span;
            const int16_t (*cs)[2] = rot;
            do {
                const int16_t lowEven = *inLow++;
                const int16_t lowOdd = *inLow++;
                const int16_t highEven = *inHigh++;
                const int16_t highOdd = *inHigh++;
                const int16_t cosEven = cs[0][0];
                const int16_t msinEven = cs[0][1];
                const int16_t cosOdd = cs[1][0];
                const int16_t msinOdd = cs[1][1];
                cs += 2;
                const int16_t outLowEven = Round(ShlAcc(Mac(Mac(0, cosEven, lowEven), Negate(msinEven), highEven), 1));
                const int16_t outHighEven = Round(ShlAcc(Mac(Mac(0, msinEven, lowEven), cosEven, highEven), 1));
                const int16_t outLowOdd = Round(ShlAcc(Mac(Mac(0, cosOdd, lowOdd), msinOdd, highOdd), 1));
                const int16_t outHighOdd = Round(ShlAcc(Mac(Mac(0, msinOdd, lowOdd), Negate(cosOdd), highOdd), 1));
                *outLow++ = outLowEven;
                *--outHigh = outHighEven;
                *outLow++ = outLowOdd;
                *--outHigh = outHighOdd;
            } while (outLow < outHigh);
        }
        if (stage != 0) {
            int16_t* done = out;
            out = cur;
            cur = done;
        }
    }

    if (length == 320) {
        for (int i = 0; i < 320; ++i)
            output[i] = Sat16(int32_t{output[i]} + kSynthesisBias320[i]);
    }
}

}  // namespace G7221
}  // namespace AudioCodec
}  // namespace Tavemo
