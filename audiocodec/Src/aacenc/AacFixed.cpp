#include "AacFixed.h"

namespace Tavemo {
namespace AudioCodec {
namespace Aac {
namespace {

// log2(1 + i/32) in Q15 and 2^(i/32) in Q14, the ITU-T G.729 tables.
const int16_t kLogTable[33] = {0,     1455,  2866,  4236,  5568,  6863,  8124,  9352,  10549, 11716, 12855,
                               13967, 15054, 16117, 17156, 18172, 19167, 20142, 21097, 22033, 22951, 23852,
                               24735, 25603, 26455, 27291, 28113, 28922, 29716, 30497, 31266, 32023, 32767};
const int16_t kPowTable[33] = {16384, 16743, 17109, 17484, 17867, 18258, 18658, 19066, 19484, 19911, 20347,
                               20792, 21247, 21713, 22188, 22674, 23170, 23678, 24196, 24726, 25268, 25821,
                               26386, 26964, 27554, 28158, 28774, 29405, 30048, 30706, 31379, 32066, 32767};

struct ByteLog {
    uint8_t v[256];
    constexpr ByteLog() : v()
    {
        for (int i = 2; i < 256; ++i)
            v[i] = static_cast<uint8_t>(v[i / 2] + 1);
    }
};
constexpr ByteLog kByteLog{};

}  // namespace

uint32_t IsqrtU32(uint32_t x)
{
    uint32_t bit = 1u << 30;
    while (bit > x)
        bit >>= 2;
    uint32_t root = 0;
    while (bit != 0) {
        if (x >= root + bit) {
            x -= root + bit;
            root = root / 2 + bit;
        } else {
            root /= 2;
        }
        bit /= 4;
    }
    return root;
}

int32_t WideBitLength(int64_t x)
{
    if (x <= 2)
        return 0;
    int32_t n = 0;
    while (n < 62 && (int64_t{1} << (n + 1)) < x)
        ++n;
    return n;
}

int64_t IsqrtS64(int64_t x)
{
    if (x <= 0)
        return 0;
    // The highest root bit: half the bit length rounded up (a power of four
    // would otherwise lose its top root bit, 4 giving 1).
    const int32_t s = (WideBitLength(x) + 1) / 2;
    int64_t root = 0;
    for (int32_t k = s; k >= 0; --k) {
        const int64_t t = 2 * root + (int64_t{1} << k);
        if ((x >> k) >= t) {
            root += int64_t{1} << k;
            x -= t << k;
        }
    }
    return root;
}

uint32_t Log2U32(uint32_t x)
{
    uint32_t n = 0;
    while (x > 255) {
        x >>= 8;
        n += 8;
    }
    return n + kByteLog.v[x];
}

int16_t saturate(int32_t L)
{
    if (L > 32767)
        return 32767;
    if (L < -32768)
        return -32768;
    return static_cast<int16_t>(L);
}

int16_t add(int16_t a, int16_t b) { return saturate(int32_t{a} + b); }
int16_t sub(int16_t a, int16_t b) { return saturate(int32_t{a} - b); }

int16_t shr(int16_t a, int16_t n)
{
    if (n < 0)
        return shl(a, static_cast<int16_t>(n <= -32768 ? 32767 : -n));
    if (n > 14)
        return a < 0 ? -1 : 0;
    return static_cast<int16_t>(a >> n);
}

int16_t shl(int16_t a, int16_t n)
{
    if (n < 0)
        return shr(a, static_cast<int16_t>(n <= -32768 ? 32767 : -n));
    if (a == 0)
        return 0;
    if (n < 16) {
        const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(int32_t{a}) << n);
        if (v == static_cast<int16_t>(v) && (v >> n) == a)
            return static_cast<int16_t>(v);
    }
    return a > 0 ? 32767 : -32768;
}

int16_t mult(int16_t a, int16_t b) { return saturate((int32_t{a} * b) >> 15); }

int32_t L_mult(int16_t a, int16_t b)
{
    const int32_t p = int32_t{a} * b;
    if (p == 0x40000000)
        return 0x7FFFFFFF;
    return p * 2;
}

int16_t negate(int16_t a) { return a == -32768 ? 32767 : static_cast<int16_t>(-a); }

int32_t L_add(int32_t a, int32_t b)
{
    const int64_t s = int64_t{a} + b;
    if (s > INT32_MAX)
        return INT32_MAX;
    if (s < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(s);
}

int32_t L_sub(int32_t a, int32_t b)
{
    const int64_t s = int64_t{a} - b;
    if (s > INT32_MAX)
        return INT32_MAX;
    if (s < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(s);
}

int32_t L_shr(int32_t L, int16_t n)
{
    if (n < 0)
        return L_shl(L, static_cast<int16_t>(n <= -32768 ? 32767 : -n));
    if (n > 30)
        return L < 0 ? -1 : 0;
    return L >> n;
}

int32_t L_shl(int32_t L, int16_t n)
{
    if (n <= 0)
        return L_shr(L, static_cast<int16_t>(n <= -32768 ? 32767 : -n));
    for (; n > 0; --n) {
        if (L > 0x3FFFFFFF)
            return INT32_MAX;
        if (L < -0x40000000)
            return INT32_MIN;
        L *= 2;
    }
    return L;
}

int32_t L_mac(int32_t L, int16_t a, int16_t b) { return L_add(L, L_mult(a, b)); }
int32_t L_msu(int32_t L, int16_t a, int16_t b) { return L_sub(L, L_mult(a, b)); }

int16_t norm_l(int32_t L)
{
    if (L == 0)
        return 0;
    if (L == -1)
        return 31;
    uint32_t v = static_cast<uint32_t>(L < 0 ? ~L : L);
    int16_t n = 0;
    while (v < 0x40000000u) {
        v <<= 1;
        ++n;
    }
    return n;
}

int16_t extract_l(int32_t L) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(L) & 0xFFFF)); }
int16_t extract_h(int32_t L) { return static_cast<int16_t>(L >> 16); }

void NaturalLog(int32_t x, int16_t* intPart, int16_t* fracQ15)
{
    if (x <= 0) {
        *intPart = 0;
        *fracQ15 = 0;
        return;
    }
    const int16_t n = norm_l(x);
    x = static_cast<int32_t>(static_cast<uint32_t>(x) << n);
    const int32_t e = 30 - n;
    const int32_t i = (x >> 25) - 32;
    const int16_t a = static_cast<int16_t>((x >> 10) & 0x7FFF);
    const int32_t y = L_msu(static_cast<int32_t>(static_cast<uint32_t>(int32_t{kLogTable[i]}) << 16),
                            static_cast<int16_t>(kLogTable[i] - kLogTable[i + 1]), a);
    const int32_t f = y >> 16;
    const int32_t E = e * 22713;
    int32_t I = E >> 15;
    const int32_t F = (f * 22713) >> 15;
    int32_t t = F + E - I * 32768;
    if (t >= 32768) {
        I += 1;
        t -= 32768;
    }
    *intPart = static_cast<int16_t>(I);
    *fracQ15 = static_cast<int16_t>(t);
}

int32_t PowerOfTwo(int16_t exponent, int16_t fraction)
{
    int32_t L = int32_t{fraction} << 6;
    const int32_t i = (L >> 16) & 31;
    const int32_t a = (L >> 1) & 0x7FFF;
    L = static_cast<int32_t>(static_cast<uint32_t>(int32_t{kPowTable[i]}) << 16) -
        2 * (kPowTable[i] - kPowTable[i + 1]) * a;
    const int32_t sh = 30 - exponent;
    if (sh >= 32)
        return L < 0 ? -1 : 0;
    if (sh <= 0)
        return static_cast<int32_t>(static_cast<uint32_t>(L) << (-sh > 31 ? 31 : -sh));
    return L >> sh;
}

void WindowMultiply(int32_t count, const int32_t* window, int32_t* values)
{
    for (int32_t i = 0; i < count; ++i)
        values[i] = MulShift14(values[i], window[i]);
}

int64_t SumOfSquares(const int16_t* values, int32_t start, int32_t end)
{
    int64_t sum = 0;
    for (int32_t i = start; i < end; ++i)
        sum += int64_t{values[i]} * values[i];
    return sum;
}

}  // namespace Aac
}  // namespace AudioCodec
}  // namespace Tavemo
