#include "G729Arith.h"

#include "AudioCodecLog.h"
#include "G729Tables.h"

namespace Tavemo {
namespace AudioCodec {
namespace G729 {

int16_t Arith::DivS(int16_t num, int16_t den)
{
    if (num > den || num < 0 || den < 0) {
        ReportOutput("Division Error var1=%d  var2=%d\n", num, den);
        // The quotient saturates where only num > den is wrong.
        return (num > den && num >= 0 && den > 0) ? 32767 : 0;
    }
    if (den == 0) {
        ReportOutput("Division by 0, Fatal error \n");
        return 0;
    }
    if (num == 0)
        return 0;
    if (num == den)
        return 32767;
    int32_t rest = num;
    int16_t out = 0;
    for (int i = 0; i < 15; ++i) {
        out = static_cast<int16_t>(out << 1);
        rest <<= 1;
        if (rest >= den) {
            rest -= den;
            ++out;
        }
    }
    return out;
}

int32_t Arith::Pow2(int16_t exponent, int16_t fraction)
{
    int32_t x = LMult(fraction, 32);
    const int16_t i = ExtractHigh(x);
    x = LShr(x, 1);
    const int16_t a = static_cast<int16_t>(ExtractLow(x) & 0x7fff);
    x = DepositHigh(kPow2Table[i]);
    const int16_t tmp = Sub(kPow2Table[i], kPow2Table[i + 1]);
    x = LMsu(x, tmp, a);
    return LShrRound(x, Sub(30, exponent));
}

void Arith::Log2(int32_t v, int16_t* exponent, int16_t* fraction)
{
    if (v <= 0) {
        *exponent = 0;
        *fraction = 0;
        return;
    }
    const int16_t e = NormL(v);
    v = LShl(v, e);
    *exponent = Sub(30, e);
    v = LShr(v, 9);
    int16_t i = ExtractHigh(v);
    v = LShr(v, 1);
    const int16_t a = static_cast<int16_t>(ExtractLow(v) & 0x7fff);
    i = Sub(i, 32);
    int32_t y = DepositHigh(kLog2Table[i]);
    const int16_t tmp = Sub(kLog2Table[i], kLog2Table[i + 1]);
    y = LMsu(y, tmp, a);
    *fraction = ExtractHigh(y);
}

int32_t Arith::InvSqrt(int32_t v)
{
    if (v <= 0)
        return 0x3fffffff;
    int16_t e = NormL(v);
    v = LShl(v, e);
    e = Sub(30, e);
    if ((e & 1) == 0)
        v = LShr(v, 1);
    e = Add(Shr(e, 1), 1);
    v = LShr(v, 9);
    int16_t i = ExtractHigh(v);
    v = LShr(v, 1);
    const int16_t a = static_cast<int16_t>(ExtractLow(v) & 0x7fff);
    i = Sub(i, 16);
    int32_t y = DepositHigh(kInvSqrtTable[i]);
    const int16_t tmp = Sub(kInvSqrtTable[i], kInvSqrtTable[i + 1]);
    y = LMsu(y, tmp, a);
    return LShr(y, e);
}

}  // namespace G729
}  // namespace AudioCodec
}  // namespace Tavemo
