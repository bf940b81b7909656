// The fixed-point basic operators on which ITU-T G.729 is defined: saturating
// 16- and 32-bit arithmetic, with the overflow flag that the decoder's
// synthesis filter reads. Each decoder owns its own flag.
#pragma once

#include <cstdint>

namespace Tavemo {
namespace AudioCodec {
namespace G729 {

class Arith {
public:
    bool overflow = false;

    int16_t Saturate(int32_t v)
    {
        if (v > 32767) {
            overflow = true;
            return 32767;
        }
        if (v < -32768) {
            overflow = true;
            return -32768;
        }
        return static_cast<int16_t>(v);
    }
    int16_t Add(int16_t a, int16_t b) { return Saturate(static_cast<int32_t>(a) + b); }
    int16_t Sub(int16_t a, int16_t b) { return Saturate(static_cast<int32_t>(a) - b); }
    static int16_t Abs(int16_t a) { return a == -32768 ? 32767 : static_cast<int16_t>(a < 0 ? -a : a); }
    static int16_t Negate(int16_t a) { return a == -32768 ? 32767 : static_cast<int16_t>(-a); }
    static int16_t ExtractHigh(int32_t v) { return static_cast<int16_t>(v >> 16); }
    static int16_t ExtractLow(int32_t v) { return static_cast<int16_t>(v); }
    static int32_t DepositHigh(int16_t a) { return static_cast<int32_t>(a) * 65536; }

    int16_t Shl(int16_t a, int n)
    {
        if (n < 0)
            return Shr(a, -n);
        if (n > 15)
            return a == 0 ? 0 : SaturateSign(a);
        const int32_t r = static_cast<int32_t>(a) * (1 << n);
        if (r != static_cast<int16_t>(r))
            return SaturateSign(a);
        return static_cast<int16_t>(r);
    }
    int16_t Shr(int16_t a, int n)
    {
        if (n < 0)
            return Shl(a, -n);
        if (n >= 15)
            return a < 0 ? -1 : 0;
        return static_cast<int16_t>(a >> n);
    }
    int16_t ShrRound(int16_t a, int n)
    {
        if (n > 15)
            return 0;
        int16_t out = Shr(a, n);
        if (n > 0 && (a & (1 << (n - 1))) != 0)
            ++out;
        return out;
    }
    int16_t Mult(int16_t a, int16_t b) { return Saturate((static_cast<int32_t>(a) * b) >> 15); }
    int16_t MultRound(int16_t a, int16_t b) { return Saturate((static_cast<int32_t>(a) * b + 16384) >> 15); }

    int32_t LMult(int16_t a, int16_t b)
    {
        const int32_t p = static_cast<int32_t>(a) * b;
        if (p == 0x40000000) {
            overflow = true;
            return INT32_MAX;
        }
        return p * 2;
    }
    int32_t LAdd(int32_t a, int32_t b) { return Saturate32(static_cast<int64_t>(a) + b); }
    int32_t LSub(int32_t a, int32_t b) { return Saturate32(static_cast<int64_t>(a) - b); }
    int32_t LMac(int32_t acc, int16_t a, int16_t b) { return LAdd(acc, LMult(a, b)); }
    int32_t LMsu(int32_t acc, int16_t a, int16_t b) { return LSub(acc, LMult(a, b)); }
    static int32_t LAbs(int32_t v) { return v == INT32_MIN ? INT32_MAX : (v < 0 ? -v : v); }
    int16_t Round(int32_t v) { return ExtractHigh(LAdd(v, 0x8000)); }

    int32_t LShl(int32_t v, int n)
    {
        if (n <= 0)
            return LShr(v, -n);
        for (; n > 0; --n) {
            if (v > 0x3fffffff) {
                overflow = true;
                return INT32_MAX;
            }
            if (v < -0x40000000) {
                overflow = true;
                return INT32_MIN;
            }
            v *= 2;
        }
        return v;
    }
    int32_t LShr(int32_t v, int n)
    {
        if (n < 0)
            return LShl(v, -n);
        if (n >= 31)
            return v < 0 ? -1 : 0;
        return v >> n;
    }
    int32_t LShrRound(int32_t v, int n)
    {
        if (n > 31)
            return 0;
        int32_t out = LShr(v, n);
        if (n > 0 && (v & (static_cast<int32_t>(1) << (n - 1))) != 0)
            ++out;
        return out;
    }

    static int16_t NormS(int16_t a)
    {
        if (a == 0)
            return 0;
        if (a == -1)
            return 15;
        int32_t v = a < 0 ? ~static_cast<int32_t>(a) : a;
        int16_t n = 0;
        while (v < 0x4000) {
            v <<= 1;
            ++n;
        }
        return n;
    }
    static int16_t NormL(int32_t a)
    {
        if (a == 0)
            return 0;
        if (a == -1)
            return 31;
        int64_t v = a < 0 ? ~static_cast<int64_t>(a) : a;
        int16_t n = 0;
        while (v < 0x40000000) {
            v <<= 1;
            ++n;
        }
        return n;
    }

    // Fractional division num/den for 0 <= num <= den, den > 0, in Q15.
    // Operands outside that range are reported on standard output and answer
    // 0 (or the largest quotient when only num > den): a damaged frame must
    // never end the process.
    int16_t DivS(int16_t num, int16_t den);

    // Double-precision format: v = hi * 2^16 + lo * 2.
    void LExtract(int32_t v, int16_t* hi, int16_t* lo)
    {
        *hi = ExtractHigh(v);
        *lo = ExtractLow(LMsu(LShr(v, 1), *hi, 16384));
    }
    int32_t LComp(int16_t hi, int16_t lo) { return LMac(DepositHigh(hi), lo, 1); }
    int32_t Mpy32x16(int16_t hi, int16_t lo, int16_t n) { return LMac(LMult(hi, n), Mult(lo, n), 1); }

    int32_t Pow2(int16_t exponent, int16_t fraction);
    void Log2(int32_t v, int16_t* exponent, int16_t* fraction);
    int32_t InvSqrt(int32_t v);

private:
    int16_t SaturateSign(int16_t a)
    {
        overflow = true;
        return a > 0 ? 32767 : -32768;
    }
    int32_t Saturate32(int64_t v)
    {
        if (v > INT32_MAX) {
            overflow = true;
            return INT32_MAX;
        }
        if (v < INT32_MIN) {
            overflow = true;
            return INT32_MIN;
        }
        return static_cast<int32_t>(v);
    }
};

}  // namespace G729
}  // namespace AudioCodec
}  // namespace Tavemo
