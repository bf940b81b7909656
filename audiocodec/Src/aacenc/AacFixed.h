// Integer arithmetic of the AAC encoder: square roots, logarithms, multiply
// and shift with 64-bit products, and the saturating 16/32-bit basic
// operators of the ITU-T fixed-point reference code.
#pragma once

#include <cstdint>

namespace Tavemo {
namespace AudioCodec {
namespace Aac {

uint32_t IsqrtU32(uint32_t x);
int64_t IsqrtS64(int64_t x);          // floor(sqrt(x)) for x >= 0; 0 for x < 0
int32_t WideBitLength(int64_t x);     // 0 for x <= 2, else the largest n with 2^n < x
uint32_t Log2U32(uint32_t x);         // floor(log2 x); 0 for 0
// ln x as *intPart + *fracQ15 / 32768; (0, 0) for x <= 0.
void NaturalLog(int32_t x, int16_t* intPart, int16_t* fracQ15);
int32_t PowerOfTwo(int16_t exponent, int16_t fraction);

template <int N>
inline int32_t MulShift(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>((static_cast<int64_t>(a) * b) >> N)));
}
inline int32_t MulShift24(int32_t a, int32_t b) { return MulShift<24>(a, b); }
inline int32_t MulShift14(int32_t a, int32_t b) { return MulShift<14>(a, b); }
inline int32_t MulShift12(int32_t a, int32_t b) { return MulShift<12>(a, b); }
inline int32_t MulShift7(int32_t a, int32_t b) { return MulShift<7>(a, b); }
inline int32_t MulShift6(int32_t a, int32_t b) { return MulShift<6>(a, b); }

void WindowMultiply(int32_t count, const int32_t* window, int32_t* values);
int64_t SumOfSquares(const int16_t* values, int32_t start, int32_t end);

// Basic operators; 16-bit arguments are the low halves of their carriers.
int16_t saturate(int32_t L);
int16_t add(int16_t a, int16_t b);
int16_t sub(int16_t a, int16_t b);
int16_t shl(int16_t a, int16_t n);
int16_t shr(int16_t a, int16_t n);
int16_t mult(int16_t a, int16_t b);
int32_t L_mult(int16_t a, int16_t b);
int16_t negate(int16_t a);
int32_t L_add(int32_t a, int32_t b);
int32_t L_sub(int32_t a, int32_t b);
int32_t L_shl(int32_t L, int16_t n);
int32_t L_shr(int32_t L, int16_t n);
int32_t L_mac(int32_t L, int16_t a, int16_t b);
int32_t L_msu(int32_t L, int16_t a, int16_t b);
int16_t norm_l(int32_t L);
int16_t extract_l(int32_t L);
int16_t extract_h(int32_t L);

}  // namespace Aac
}  // namespace AudioCodec
}  // namespace Tavemo
