// The fixed-point operations of the G.722.1 decoder: 16-bit values and 32-bit
// accumulators that saturate where the standard's arithmetic saturates. The
// decoder must reproduce the reference output bit for bit, so every operation
// keeps the standard's exact rounding and overflow behaviour.
#pragma once

#include <cstdint>

namespace Tavemo {
namespace AudioCodec {
namespace G7221 {

inline int16_t Sat16(int32_t v)
{
    return v > INT16_MAX ? INT16_MAX : (v < INT16_MIN ? INT16_MIN : static_cast<int16_t>(v));
}

inline int32_t Sat32(int64_t v)
{
    return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v));
}

inline int16_t Add(int16_t a, int16_t b) { return Sat16(int32_t{a} + b); }
inline int16_t Sub(int16_t a, int16_t b) { return Sat16(int32_t{a} - b); }
// -32768 has no positive counterpart in 16 bits: it becomes 32767.
inline int16_t Negate(int16_t a) { return a == INT16_MIN ? INT16_MAX : static_cast<int16_t>(-a); }

// Arithmetic shift right; counts of 16 and more leave the sign.
inline int16_t Shr(int16_t a, int n) { return static_cast<int16_t>(n >= 15 ? (a < 0 ? -1 : 0) : a >> n); }

// Shift left that saturates on overflow.
inline int16_t Shl(int16_t a, int n)
{
    if (n <= 0)
        return Shr(a, -n);
    if (a == 0)
        return 0;
    if (n >= 15)
        return a > 0 ? INT16_MAX : INT16_MIN;
    return Sat16(int32_t{a} * (1 << n));
}

// Q15 product: (a * b) >> 15, where only -1 * -1 overflows.
inline int16_t MultQ15(int16_t a, int16_t b) { return Sat16((int32_t{a} * b) >> 15); }

// acc + 2ab, saturated; the doubled product of -32768 * -32768 saturates on its own.
inline int32_t Mac(int32_t acc, int16_t a, int16_t b)
{
    const int32_t p = int32_t{a} * b;
    const int32_t twice = p == 0x40000000 ? INT32_MAX : p * 2;
    return Sat32(int64_t{acc} + twice);
}

// Shift left of an accumulator that saturates on overflow.
inline int32_t ShlAcc(int32_t v, int n) { return Sat32(int64_t{v} * (int64_t{1} << n)); }

// The upper half of acc, rounded to nearest (half up), saturated.
inline int16_t Round(int32_t acc) { return static_cast<int16_t>(Sat32(int64_t{acc} + 0x8000) >> 16); }

}  // namespace G7221
}  // namespace AudioCodec
}  // namespace Tavemo
