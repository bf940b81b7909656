// The decoder's adaptive post-filter (long-term harmonic filter, short-term
// filter A(z/g2)/A(z/g1), tilt compensation, gain control) and the output
// high-pass filter.
#include <cstring>

#include "G729Core.h"

namespace Tavemo {
namespace AudioCodec {
namespace G729 {
namespace {

constexpr int16_t kGamma1 = 22938;      // denominator weighting, Q15
constexpr int16_t kGamma2 = 18022;      // numerator weighting, Q15
constexpr int kImpulseLen = 20;
constexpr int16_t kTiltPlus = 6554;     // Q15
constexpr int16_t kTiltMinus = 29491;   // Q15
constexpr int kUpsample = 8;            // resolution of fractional delays
constexpr int kShortTaps = 4;
constexpr int kLongTaps = 16;
constexpr int kLongTapsLog2 = 4;
constexpr int16_t kMinLtpGain = 21845;  // Q15
constexpr int16_t kAgcFactor = 32358;   // 0.9875 in Q15
constexpr int16_t kAgcFactor1 = 32768 - 32358;
constexpr int kSubframe1 = kSubframe + 1;

}  // namespace

void Decoder::PostFilter(int16_t t0, const int16_t* signal, const int16_t* coeff, int16_t* out, int16_t* vo,
                         int16_t vad)
{
    int16_t apond1[kOrder + 1];
    int16_t sigLtp[kSubframe1];
    int16_t* sigLtpPtr = sigLtp + 1;
    int16_t* res2 = m_res2 + kRes2Memory;

    WeightLpc(coeff, kGamma1, apond1);
    WeightLpc(coeff, kGamma2, m_apond2);
    Residual(m_apond2, signal, res2, kSubframe);

    // A second-subframe pitch index of 30 or 31, which no encoder sends,
    // decodes to a delay of 144; the harmonic filter's history ends at 143
    // (plus its interpolation taps).
    if (t0 > kPitchMax)
        t0 = kPitchMax;
    // Comfort noise has no pitch: the harmonic filter serves speech only.
    if (vad == kSpeech) {
        LongTermPostFilter(t0, res2, sigLtpPtr, vo);
    } else {
        *vo = 0;
        std::memcpy(sigLtpPtr, res2, kSubframe * sizeof(int16_t));
    }
    sigLtp[0] = m_memStp[kOrder - 1];
    int16_t parcor0;
    ShortTermGain(apond1, &parcor0, sigLtpPtr);
    Synthesise(apond1, sigLtpPtr, sigLtpPtr, kSubframe, m_memStp, true);
    TiltFilter(sigLtp, out, parcor0);
    ScaleGain(signal, out);
    std::memmove(m_res2, m_res2 + kSubframe, kRes2Memory * sizeof(int16_t));
}

void Decoder::LongTermPostFilter(int16_t t0, int16_t* sigIn, int16_t* sigOut, int16_t* vo)
{
    const int16_t* sig = sigIn - kRes2Memory;
    int16_t temp = 0;
    for (int i = 0; i < kRes2Size; ++i)
        temp = static_cast<int16_t>(temp | Abs(sig[i]));
    const int16_t shSig = Sub(3, NormS(temp));
    int16_t cadr[kRes2Size];
    for (int i = 0; i < kRes2Size; ++i)
        cadr[i] = Shr(sig[i], shSig);
    const int16_t* cadrIn = cadr + kRes2Memory;

    int16_t ltpdel;
    int16_t phase;
    int16_t num;
    int16_t den;
    int16_t shNum = 0;
    int16_t shDen = 0;
    int16_t yUp[(kUpsample - 1) * kSubframe1];
    int16_t offYup = 0;
    SearchDelay(t0, cadrIn, &ltpdel, &phase, &num, &den, &shNum, &shDen, yUp, &offYup);
    *vo = ltpdel;
    if (num == 0) {
        std::memcpy(sigOut, sigIn, kSubframe * sizeof(int16_t));
        return;
    }
    const int16_t* yPtr;
    if (phase == 0) {
        yPtr = sigIn - ltpdel;
    } else {
        int16_t num2;
        int16_t den2;
        int16_t shNum2;
        int16_t shDen2;
        LongInterpolation(cadrIn, ltpdel, phase, sigOut, &num2, &den2, &shNum2, &shDen2);
        int16_t* chosen;
        if (SelectLtp(num, den, shNum, shDen, num2, den2, shNum2, shDen2) == 1) {
            temp = Sub(phase, 1);
            int32_t t = LMult(temp, kSubframe1);
            t = LShr(t, 1);
            temp = Add(ExtractLow(t), offYup);
            chosen = yUp + temp;
        } else {
            num = num2;
            den = den2;
            shNum = shNum2;
            shDen = shDen2;
            chosen = sigOut;
        }
        for (int i = 0; i < kSubframe; ++i)
            chosen[i] = Shl(chosen[i], shSig);
        yPtr = chosen;
    }
    temp = Sub(shNum, shDen);
    if (temp >= 0)
        den = Shr(den, temp);
    else
        num = Shl(num, temp);
    int16_t gain;
    if (Sub(num, den) >= 0) {
        gain = kMinLtpGain;
    } else {
        num = Shr(num, 2);
        den = Shr(den, 1);
        temp = Add(den, num);
        gain = DivS(den, temp);
    }
    FilterLongTerm(sigIn, yPtr, sigOut, gain);
}

void Decoder::SearchDelay(int16_t t0, const int16_t* sigIn, int16_t* ltpdel, int16_t* phase, int16_t* numGltp,
                          int16_t* denGltp, int16_t* shNumGltp, int16_t* shDenGltp, int16_t* yUp, int16_t* offYup)
{
    const auto unvoiced = [&] {
        *numGltp = 0;
        *denGltp = 1;
        *ltpdel = 0;
        *phase = 0;
    };
    int32_t acc = 0;
    for (int i = 0; i < kSubframe; ++i)
        acc = LMac(acc, sigIn[i], sigIn[i]);
    if (acc == 0) {
        unvoiced();
        return;
    }
    int16_t shEner = Sub(16, NormL(acc));
    int16_t ener;
    if (shEner > 0) {
        ener = ExtractLow(LShr(acc, shEner));
    } else {
        shEner = 0;
        ener = ExtractLow(acc);
    }

    // Best of three integer delays around t0.
    int16_t lambda = Sub(t0, 1);
    const int16_t* past = sigIn - lambda;
    int32_t numInt = -1;
    int16_t iMax = 0;
    for (int i = 0; i < 3; ++i) {
        acc = 0;
        for (int n = 0; n < kSubframe; ++n)
            acc = LMac(acc, sigIn[n], past[n]);
        if (acc < 0)
            acc = 0;
        if (LSub(acc, numInt) > 0) {
            numInt = acc;
            iMax = static_cast<int16_t>(i);
        }
        --past;
    }
    if (numInt == 0) {
        unvoiced();
        return;
    }
    lambda = Add(lambda, iMax);
    past = sigIn - lambda;
    acc = 0;
    for (int i = 0; i < kSubframe; ++i)
        acc = LMac(acc, past[i], past[i]);
    if (acc == 0) {
        unvoiced();
        return;
    }
    const int32_t denInt = acc;

    // Upsampled signals and their energies for every fractional phase.
    int32_t den0[kUpsample - 1];
    int32_t den1[kUpsample - 1];
    int32_t denMaxL = denInt;
    const int16_t* h = kPostUpsampleShort;
    const int16_t* past0 = sigIn - Sub(lambda, 1);
    int16_t* y = yUp;
    for (int phi = 1; phi < kUpsample; ++phi) {
        const int16_t* p = past0;
        for (int n = 0; n <= kSubframe; ++n) {
            const int16_t* p1 = p++;
            acc = 0;
            for (int i = 0; i < kShortTaps; ++i)
                acc = LMac(acc, h[i], p1[-i]);
            y[n] = Round(acc);
        }
        acc = 0;
        for (int n = 1; n < kSubframe; ++n)
            acc = LMac(acc, y[n], y[n]);
        const int32_t common = acc;
        den0[phi - 1] = LMac(common, y[0], y[0]);
        den1[phi - 1] = LMac(common, y[kSubframe], y[kSubframe]);
        if (Sub(Abs(y[0]), Abs(y[kSubframe])) > 0) {
            if (LSub(den0[phi - 1], denMaxL) > 0)
                denMaxL = den0[phi - 1];
        } else if (LSub(den1[phi - 1], denMaxL) > 0) {
            denMaxL = den1[phi - 1];
        }
        y += kSubframe1;
        h += kShortTaps;
    }
    if (denMaxL == 0) {
        unvoiced();
        return;
    }
    const int16_t shDen = Sub(16, NormL(denMaxL));
    if (shDen <= 0) {
        unvoiced();
        return;
    }
    const int16_t shNum = Sub(shDen, shEner) >= 0 ? shDen : shEner;

    int16_t denMax = ExtractLow(LShr(denInt, shDen));
    int16_t numMax = ExtractLow(LShr(numInt, shNum));
    int16_t hiMax;
    int16_t loMax;
    LExtract(LMult(numMax, numMax), &hiMax, &loMax);
    int16_t phiMax = 0;
    int16_t ioff = 1;
    y = yUp;
    for (int phi = 1; phi < kUpsample; ++phi) {
        for (int side = 0; side < 2; ++side) {
            // side 0: lambda + 1 - phi/8; side 1: lambda - phi/8.
            if (side == 1)
                ++y;
            acc = 0;
            for (int n = 0; n < kSubframe; ++n)
                acc = LMac(acc, sigIn[n], y[n]);
            acc = LShr(acc, shNum);
            const int16_t num = acc < 0 ? 0 : ExtractLow(acc);
            int16_t hi;
            int16_t lo;
            LExtract(LMult(num, num), &hi, &lo);
            const int32_t t0v = Mpy32x16(hi, lo, denMax);
            const int16_t den = ExtractLow(LShr(side == 0 ? den0[phi - 1] : den1[phi - 1], shDen));
            const int32_t t1v = Mpy32x16(hiMax, loMax, den);
            if (LSub(t0v, t1v) > 0) {
                numMax = num;
                hiMax = hi;
                loMax = lo;
                denMax = den;
                ioff = static_cast<int16_t>(side == 0 ? 0 : 1);
                phiMax = static_cast<int16_t>(phi);
            }
        }
        y += kSubframe;
    }
    if (numMax == 0 || Sub(denMax, 1) <= 0) {
        unvoiced();
        return;
    }
    // Voiced when num^2 >= 0.5 ener den.
    int32_t t1v = LMult(denMax, ener);
    int32_t t0v = LComp(hiMax, loMax);
    int16_t temp = Shl(shNum, 1);
    temp = Sub(temp, shDen);
    temp = Sub(temp, shEner);
    temp = Add(temp, 1);
    if (temp < 0)
        t0v = LShr(t0v, Negate(temp));
    else if (temp > 0)
        t1v = LShr(t1v, temp);
    if (LSub(t0v, t1v) >= 0) {
        *ltpdel = Sub(Add(lambda, 1), ioff);
        *offYup = ioff;
        *phase = phiMax;
        *numGltp = numMax;
        *denGltp = denMax;
        *shDenGltp = shDen;
        *shNumGltp = shNum;
    } else {
        unvoiced();
    }
}

void Decoder::FilterLongTerm(const int16_t* sIn, const int16_t* sLtp, int16_t* sOut, int16_t gain)
{
    const int16_t gain1 = Add(Sub(32767, gain), 1);
    for (int n = 0; n < kSubframe; ++n) {
        int32_t acc = LMult(gain, sIn[n]);
        acc = LMac(acc, gain1, sLtp[n]);
        sOut[n] = Round(acc);
    }
}

void Decoder::LongInterpolation(const int16_t* sIn, int16_t ltpdel, int16_t phase, int16_t* yUp, int16_t* num,
                                int16_t* den, int16_t* shNum, int16_t* shDen)
{
    const int16_t* h = kPostUpsampleLong + Shl(Sub(phase, 1), kLongTapsLog2);
    const int16_t* p2 = sIn + Sub(kLongTaps / 2, ltpdel);
    for (int n = 0; n < kSubframe; ++n) {
        int32_t acc = 0;
        for (int i = 0; i < kLongTaps; ++i)
            acc = LMac(acc, h[i], *p2--);
        yUp[n] = Round(acc);
        p2 += kLongTaps + 1;
    }
    int32_t acc = 0;
    for (int n = 0; n < kSubframe; ++n)
        acc = LMac(acc, yUp[n], sIn[n]);
    if (acc < 0) {
        *num = 0;
        *shNum = 0;
    } else {
        int16_t temp = Sub(16, NormL(acc));
        if (temp < 0)
            temp = 0;
        *num = ExtractLow(LShr(acc, temp));
        *shNum = temp;
    }
    acc = 0;
    for (int n = 0; n < kSubframe; ++n)
        acc = LMac(acc, yUp[n], yUp[n]);
    int16_t temp = Sub(16, NormL(acc));
    if (temp < 0)
        temp = 0;
    *den = ExtractLow(LShr(acc, temp));
    *shDen = temp;
}

int16_t Decoder::SelectLtp(int16_t num1, int16_t den1, int16_t shNum1, int16_t shDen1, int16_t num2, int16_t den2,
                           int16_t shNum2, int16_t shDen2)
{
    if (den2 == 0)
        return 1;
    int16_t hi;
    int16_t lo;
    LExtract(LMult(num1, num1), &hi, &lo);
    int32_t t1 = Mpy32x16(hi, lo, den2);
    LExtract(LMult(num2, num2), &hi, &lo);
    int32_t t2 = Mpy32x16(hi, lo, den1);
    int16_t temp1 = Add(Shl(shNum1, 1), shDen2);
    int16_t temp2 = Add(Shl(shNum2, 1), shDen1);
    if (Sub(temp2, temp1) > 0) {
        t1 = LShr(t1, Sub(temp2, temp1));
    } else if (Sub(temp1, temp2) > 0) {
        t2 = LShr(t2, Sub(temp1, temp2));
    }
    return LSub(t2, t1) > 0 ? 2 : 1;
}

void Decoder::ShortTermGain(const int16_t* apond1, int16_t* parcor0, int16_t* sig)
{
    int16_t h[kImpulseLen];
    Synthesise(apond1, m_apond2, h, kImpulseLen, m_memZero, false);
    FirstParcor(h, parcor0);
    int32_t g0 = 0;
    for (int i = 0; i < kImpulseLen; ++i)
        g0 = LAdd(g0, Abs(h[i]));
    const int16_t g = ExtractHigh(LShl(g0, 14));
    if (Sub(g, 1024) > 0) {
        const int16_t temp = DivS(1024, g);
        for (int i = 0; i < kSubframe; ++i)
            sig[i] = MultRound(sig[i], temp);
    }
}

void Decoder::FirstParcor(const int16_t* h, int16_t* rc0)
{
    int32_t acc = 0;
    for (int i = 0; i < kImpulseLen; ++i)
        acc = LMac(acc, h[i], h[i]);
    const int16_t sh = NormL(acc);
    acc = LShl(acc, sh);
    const int16_t acf0 = ExtractHigh(acc);
    acc = 0;
    for (int i = 0; i < kImpulseLen - 1; ++i)
        acc = LMac(acc, h[i], h[i + 1]);
    acc = LShl(acc, sh);
    const int16_t acf1 = ExtractHigh(acc);
    if (Sub(acf0, Abs(acf1)) < 0) {
        *rc0 = 0;
        return;
    }
    *rc0 = DivS(Abs(acf1), acf0);
    if (acf1 > 0)
        *rc0 = Negate(*rc0);
}

void Decoder::TiltFilter(const int16_t* sigIn, int16_t* sigOut, int16_t parcor0)
{
    int16_t mu;
    int16_t shFact1;
    int16_t fact;
    int32_t lFact;
    if (parcor0 > 0) {
        mu = MultRound(parcor0, kTiltPlus);
        shFact1 = 15;
        fact = 0x4000;
        lFact = 0x4000;
    } else {
        mu = MultRound(parcor0, kTiltMinus);
        shFact1 = 12;
        fact = 0x0800;
        lFact = 0x0800;
    }
    const int16_t temp0 = Sub(1, Abs(mu));
    const int16_t mu2 = Add(32767, temp0);
    const int16_t ga = DivS(fact, mu2);
    mu = Shr(mu, 1);
    for (int n = 0; n < kSubframe; ++n) {
        const int16_t prev = sigIn[n];
        int32_t t = LShl(sigIn[n + 1], 15);
        t = LMac(t, mu, prev);
        t = LAdd(t, 0x4000);
        const int16_t temp = ExtractLow(LShr(t, 15));
        t = LAdd(LMult(temp, ga), lFact);
        t = LShr(t, shFact1);
        sigOut[n] = Saturate(t);
    }
}

void Decoder::ScaleGain(const int16_t* sigIn, int16_t* sigOut)
{
    int32_t acc = 0;
    for (int i = 0; i < kSubframe; ++i)
        acc = LAdd(acc, LAbs(sigIn[i]));
    int16_t g0;
    if (acc == 0) {
        g0 = 0;
    } else {
        const int16_t scalIn = NormL(acc);
        acc = LShl(acc, scalIn);
        const int16_t gIn = ExtractHigh(acc);
        acc = 0;
        for (int i = 0; i < kSubframe; ++i)
            acc = LAdd(acc, LAbs(sigOut[i]));
        if (acc == 0) {
            m_gainPrec = 0;
            return;
        }
        const int16_t scalOut = NormL(acc);
        acc = LShl(acc, scalOut);
        const int16_t gOut = ExtractHigh(acc);
        int16_t shG0 = Sub(Add(scalIn, 1), scalOut);
        if (Sub(gIn, gOut) < 0) {
            g0 = DivS(gIn, gOut);
        } else {
            const int16_t temp = Sub(gIn, gOut);
            g0 = Shr(DivS(temp, gOut), 1);
            g0 = Add(g0, 0x4000);
            shG0 = Sub(shG0, 1);
        }
        g0 = Shr(g0, shG0);
        g0 = MultRound(g0, kAgcFactor1);
    }
    int16_t gain = m_gainPrec;
    for (int i = 0; i < kSubframe; ++i) {
        gain = Add(MultRound(kAgcFactor, gain), g0);
        int32_t t = LMult(gain, sigOut[i]);
        t = LShl(t, 1);
        sigOut[i] = Round(t);
    }
    m_gainPrec = gain;
}

void Decoder::PostProcess(int16_t* signal, int len)
{
    for (int i = 0; i < len; ++i) {
        const int16_t x2 = m_x1;
        m_x1 = m_x0;
        m_x0 = signal[i];
        int32_t t = Mpy32x16(m_y1Hi, m_y1Lo, kHighPassA[1]);
        t = LAdd(t, Mpy32x16(m_y2Hi, m_y2Lo, kHighPassA[2]));
        t = LMac(t, m_x0, kHighPassB[0]);
        t = LMac(t, m_x1, kHighPassB[1]);
        t = LMac(t, x2, kHighPassB[2]);
        t = LShl(t, 2);
        signal[i] = Round(LShl(t, 1));  // doubles the level, saturating
        m_y2Hi = m_y1Hi;
        m_y2Lo = m_y1Lo;
        LExtract(t, &m_y1Hi, &m_y1Lo);
    }
}

}  // namespace G729
}  // namespace AudioCodec
}  // namespace Tavemo
