// Optional coding tools of the AAC encoder, in double precision: temporal
// noise shaping (one filter over the upper bands of a long window), the
// backward-adaptive prediction of the MAIN object type and the long-term
// prediction of the LTP object type. Both predictions must follow what a
// decoder reconstructs, so the encoder runs the decoder's side too: the
// predictors are updated from the requantised spectrum, and the long-term
// history from the inverse transform of it.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "AacEncInternal.h"

namespace Tavemo {
namespace AudioCodec {
namespace Aac {
namespace {

constexpr double kPi = 3.14159265358979323846;

// TNS limits by sampling-frequency index: the lowest band a long or short
// filter starts at, and the standard's TNS band limits.
const int32_t kTnsMinStartLong[12] = {11, 12, 15, 16, 17, 20, 25, 26, 24, 28, 30, 31};
const int32_t kTnsMinStartShort[12] = {2, 2, 2, 3, 3, 4, 6, 6, 8, 10, 10, 12};
const int32_t kTnsMaxBandsLong[12] = {31, 31, 34, 40, 42, 51, 46, 46, 42, 42, 42, 39};
const int32_t kTnsMaxBandsShort[12] = {9, 9, 10, 14, 14, 14, 14, 14, 14, 14, 14, 14};

// The LTP coefficient table of ISO/IEC 14496-3.
const double kLtpCoef[8] = {0.570829, 0.696616, 0.813004, 0.911304, 0.984900, 1.067894, 1.194601, 1.369533};

inline int32_t RoundToInt(double v)
{
    if (v >= 2147483647.0)
        return INT32_MAX;
    if (v <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(std::lround(v));
}

// Float rounding of the predictor, which keeps the upper 16 bits of the
// single-precision value so that encoder and decoder agree.
inline float FltBits(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
inline uint32_t BitsOf(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}
inline float FltRound(float f) { return FltBits((BitsOf(f) + 0x8000u) & 0xFFFF0000u); }
inline float FltRoundEven(float f)
{
    const uint32_t b = BitsOf(f);
    return FltBits((b + 0x7FFFu + ((b >> 16) & 1u)) & 0xFFFF0000u);
}
inline float FltTrunc(float f) { return FltBits(BitsOf(f) & 0xFFFF0000u); }

constexpr float kPredA = 0.953125f;
constexpr float kPredAlpha = 0.90625f;

void ResetLine(AacPredLine& p)
{
    p.r0 = p.r1 = 0.0f;
    p.cor0 = p.cor1 = 0.0f;
    p.var0 = p.var1 = 1.0f;
}

void PredictorGains(const AacPredLine& p, float* k1, float* k2)
{
    *k1 = p.var0 > 1.0f ? p.cor0 * FltRoundEven(kPredA / p.var0) : 0.0f;
    *k2 = p.var1 > 1.0f ? p.cor1 * FltRoundEven(kPredA / p.var1) : 0.0f;
}

float PredictLine(const AacPredLine& p)
{
    float k1, k2;
    PredictorGains(p, &k1, &k2);
    return FltRound(k1 * p.r0 + k2 * p.r1);
}

void UpdateLine(AacPredLine& p, float e0)
{
    float k1, k2;
    PredictorGains(p, &k1, &k2);
    const float e1 = e0 - k1 * p.r0;
    p.cor1 = FltTrunc(kPredAlpha * p.cor1 + p.r1 * e1);
    p.var1 = FltTrunc(kPredAlpha * p.var1 + 0.5f * (p.r1 * p.r1 + e1 * e1));
    p.cor0 = FltTrunc(kPredAlpha * p.cor0 + p.r0 * e0);
    p.var0 = FltTrunc(kPredAlpha * p.var0 + 0.5f * (p.r0 * p.r0 + e0 * e0));
    p.r1 = FltTrunc(kPredA * (p.r0 - k1 * e0));
    p.r0 = FltTrunc(kPredA * e0);
}

void ResetAllPredictors(AacToolState& t)
{
    for (AacPredLine& p : t.pred)
        ResetLine(p);
}

// Radix-2 complex FFT with the positive exponent (an inverse DFT without
// the 1/n), n a power of two up to 2048.
void InverseDft(double* re, double* im, int32_t n)
{
    for (int32_t i = 1, j = 0; i < n; ++i) {
        int32_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
    for (int32_t len = 2; len <= n; len <<= 1) {
        const double ang = 2 * kPi / len;
        for (int32_t k = 0; k < len / 2; ++k) {
            const double c = std::cos(ang * k), s = std::sin(ang * k);
            for (int32_t i = k; i < n; i += len) {
                const int32_t j = i + len / 2;
                const double tr = re[j] * c - im[j] * s;
                const double ti = re[j] * s + im[j] * c;
                re[j] = re[i] - tr;
                im[j] = im[i] - ti;
                re[i] += tr;
                im[i] += ti;
            }
        }
    }
}

// y(n) = 2/N sum over k of X(k) cos(2 pi / N (n + n0) (k + 1/2)), N values
// from N/2 coefficients, n0 = (N/2 + 1) / 2.
void Imdct(const double* X, int32_t N, double* y)
{
    double re[2048], im[2048];
    const double n0 = (N / 2 + 1) / 2.0;
    for (int32_t k = 0; k < N; ++k) {
        if (k < N / 2) {
            const double a = 2 * kPi * n0 * k / N;
            re[k] = X[k] * std::cos(a);
            im[k] = X[k] * std::sin(a);
        } else {
            re[k] = im[k] = 0;
        }
    }
    InverseDft(re, im, N);
    for (int32_t n = 0; n < N; ++n) {
        const double a = kPi * (n + n0) / N;
        y[n] = 2.0 / N * (re[n] * std::cos(a) - im[n] * std::sin(a));
    }
}

// X(k) = 2 sum over n of z(n) cos(2 pi / N (n + n0) (k + 1/2)), the
// forward transform matching Imdct.
void Mdct(const double* z, int32_t N, double* X)
{
    double re[2048], im[2048];
    // A forward DFT through the inverse one: conj(IDFT(conj(b))).
    for (int32_t n = 0; n < N; ++n) {
        const double a = kPi * n / N;
        re[n] = z[n] * std::cos(a);
        im[n] = z[n] * std::sin(a);
    }
    InverseDft(re, im, N);
    const double n0 = (N / 2 + 1) / 2.0;
    for (int32_t k = 0; k < N / 2; ++k) {
        const double a = 2 * kPi * n0 * (k + 0.5) / N;
        X[k] = 2 * (re[k] * std::cos(a) - im[k] * std::sin(a));
    }
}

inline double SineLong(int32_t j) { return std::sin((j + 0.5) * kPi / 2048); }
inline double SineShort(int32_t j) { return std::sin((j + 0.5) * kPi / 256); }

// Window of a long block type at position n of 2048.
double LongWindow(int32_t blockType, int32_t n)
{
    if (n < 1024) {
        if (blockType == AAC_LONG_STOP)
            return n < 448 ? 0.0 : (n < 576 ? SineShort(n - 448) : 1.0);
        return SineLong(n);
    }
    if (blockType == AAC_LONG_START) {
        if (n < 1472)
            return 1.0;
        return n < 1600 ? SineShort(127 - (n - 1472)) : 0.0;
    }
    return SineLong(2047 - n);
}

// The step-up of quantised reflection coefficients into the predictor
// coefficients a(1..order).
void StepUp(const double* k, int32_t order, double* a)
{
    double b[33];
    a[0] = 1.0;
    for (int32_t m = 1; m <= order; ++m) {
        for (int32_t i = 1; i < m; ++i)
            b[i] = a[i] + k[m] * a[m - i];
        for (int32_t i = 1; i < m; ++i)
            a[i] = b[i];
        a[m] = k[m];
    }
}

}  // namespace

void TnsSetLimits(AacEncoder& enc)
{
    const int32_t i = enc.srIndex < 0 ? 0 : (enc.srIndex > 11 ? 11 : enc.srIndex);
    enc.tnsMinStartLong = kTnsMinStartLong[i];
    enc.tnsMinStartShort = kTnsMinStartShort[i];
    const uint32_t object = enc.config.objectType;
    if (object != AAC_OBJECT_LC && object != AAC_OBJECT_MAIN && object != AAC_OBJECT_LTP)
        return;
    enc.tnsMaxBandsLong = kTnsMaxBandsLong[i];
    enc.tnsMaxBandsShort = kTnsMaxBandsShort[i];
    enc.tnsMaxOrderShort = 7;
    // The standard's order limit of long windows: 20 for MAIN, 12 for the
    // other object types (decoders refuse longer filters).
    enc.tnsMaxOrderLong = object == AAC_OBJECT_MAIN ? 20 : 12;
}

void TnsEncode(const AacEncoder& enc, AacCoder& coder, int32_t* x)
{
    AacTnsInfo& tns = coder.tns;
    std::memset(&tns, 0, sizeof tns);
    tns.coefRes = 4;
    if (coder.blockType == AAC_EIGHT_SHORT)
        return;
    int32_t start = std::min(std::min(enc.tnsMinStartLong, enc.tnsMaxBandsLong), coder.maxSfb);
    int32_t stop = std::min(std::min(coder.nrOfSfb, enc.tnsMaxBandsLong), coder.maxSfb);
    start = std::max(start, 0);
    stop = std::max(stop, 0);
    const int32_t order = std::min(enc.tnsMaxOrderLong, 32);
    const int32_t from = coder.sfbOffset[start], to = coder.sfbOffset[stop];
    if (to - from <= order || order <= 0)
        return;
    double r[33] = {};
    for (int32_t i = 0; i <= order; ++i)
        for (int32_t j = from; j + i < to; ++j)
            r[i] += static_cast<double>(x[j]) * x[j + i];
    if (r[0] <= 0)
        return;
    // Levinson-Durbin: reflection coefficients of the whitening filter
    // 1 + sum a(i) z^-i and the prediction gain.
    double a[33] = {1.0}, k[33] = {}, err = r[0];
    for (int32_t m = 1; m <= order; ++m) {
        double acc = r[m];
        for (int32_t i = 1; i < m; ++i)
            acc += a[i] * r[m - i];
        const double km = -acc / err;
        if (!(std::fabs(km) < 1.0))
            break;
        double b[33];
        for (int32_t i = 1; i < m; ++i)
            b[i] = a[i] + km * a[m - i];
        for (int32_t i = 1; i < m; ++i)
            a[i] = b[i];
        a[m] = km;
        k[m] = km;
        err *= 1.0 - km * km;
        if (err <= 0)
            break;
    }
    if (!(err > 0) || r[0] / err <= 1.4)
        return;
    // Four bits per coefficient on the arcsine scale.
    const double fPos = (8 - 0.5) / (kPi / 2), fNeg = (8 + 0.5) / (kPi / 2);
    double kq[33] = {};
    int32_t used = 0;
    for (int32_t m = 1; m <= order; ++m) {
        const double f = k[m] >= 0 ? fPos : fNeg;
        int32_t idx = static_cast<int32_t>(std::asin(k[m]) * f + 0.5);
        idx = idx > 7 ? 7 : (idx < -8 ? -8 : idx);
        tns.index[m - 1] = idx;
        kq[m] = std::sin(idx / (idx >= 0 ? fPos : fNeg));
        if (std::fabs(kq[m]) > 0.1)
            used = m;
    }
    if (used == 0)
        return;
    for (int32_t m = used + 1; m <= order; ++m)
        tns.index[m - 1] = 0;
    tns.present = 1;
    tns.numFilters = 1;
    tns.length = coder.nrOfSfb - enc.tnsMinStartLong;
    tns.order = used;
    tns.direction = 0;
    tns.compress = 0;
    tns.from = from;
    tns.to = to;
    StepUp(kq, used, tns.a);
    // x(i) += sum a(j) u(i - j) over the range, u before filtering.
    double u[1024];
    for (int32_t i = from; i < to; ++i)
        u[i - from] = x[i];
    for (int32_t i = from; i < to; ++i) {
        double v = u[i - from];
        for (int32_t j = 1; j <= used && i - j >= from; ++j)
            v += tns.a[j] * u[i - j - from];
        x[i] = RoundToInt(v);
    }
}

void TnsFilterPrediction(const AacTnsInfo& tns, double* x)
{
    if (!tns.present)
        return;
    double u[1024];
    for (int32_t i = tns.from; i < tns.to; ++i)
        u[i - tns.from] = x[i];
    for (int32_t i = tns.from; i < tns.to; ++i)
        for (int32_t j = 1; j <= tns.order && i - j >= tns.from; ++j)
            x[i] += tns.a[j] * u[i - j - tns.from];
}

void TnsInverse(const AacTnsInfo& tns, double* x)
{
    if (!tns.present)
        return;
    for (int32_t i = tns.from; i < tns.to; ++i)
        for (int32_t j = 1; j <= tns.order && i - j >= tns.from; ++j)
            x[i] -= tns.a[j] * x[i - j];
}

void MainPredict(AacEncoder& enc, int32_t left, int32_t right)
{
    const int32_t chans[2] = {left, right};
    const int32_t count = right >= 0 ? 2 : 1;
    const AacSrInfo& sr = *enc.srInfo;
    int32_t group = 0;
    for (int32_t n = 0; n < count; ++n) {
        AacCoder& coder = enc.coder[chans[n]];
        AacToolState& t = enc.tools[chans[n]];
        coder.predictionFlag = 0;
        coder.predResetGroup = 0;
        std::memset(t.predUsed, 0, sizeof t.predUsed);
        std::memset(t.predicted, 0, sizeof t.predicted);
        if (!t.predInitialised || coder.blockType == AAC_EIGHT_SHORT) {
            // The first frame and every eight-short frame start over.
            ResetAllPredictors(t);
            t.predInitialised = 1;
        }
        if (coder.blockType == AAC_EIGHT_SHORT)
            continue;
        t.resetCounter += 1;
        if (t.resetCounter > 247)
            t.resetCounter = 8;
        if (n == 0)
            group = t.resetCounter % 8 == 0 ? t.resetCounter / 8 : 0;
        const int32_t bands = std::min(coder.numPredBands, sr.numLong);
        for (int32_t i = 0; i < coder.sfbOffset[bands]; ++i)
            t.predicted[i] = PredictLine(t.pred[i]);
    }
    if (enc.coder[left].blockType == AAC_EIGHT_SHORT)
        return;
    AacCoder& lc = enc.coder[left];
    const int32_t bands = std::min(lc.numPredBands, sr.numLong);
    double saved = 0;
    int32_t use[64] = {};
    for (int32_t b = 0; b < bands; ++b) {
        double P = 0, Q = 0;
        for (int32_t n = 0; n < count; ++n) {
            const int32_t* x = enc.spectrum[chans[n]];
            const double* p = enc.tools[chans[n]].predicted;
            for (int32_t i = lc.sfbOffset[b]; i < lc.sfbOffset[b + 1]; ++i) {
                const double e = x[i] - std::round(p[i]);
                P += static_cast<double>(x[i]) * x[i];
                Q += e * e;
            }
        }
        Q = Q < 1e-20 ? 1e-20 : Q;
        const double gain = P > 0 ? -10 * std::log10(Q / P) : 0;
        if (gain > 0) {
            use[b] = 1;
            saved += count * (lc.sfbOffset[b + 1] - lc.sfbOffset[b]) * gain / 6;
        }
    }
    const bool predict = saved >= 50;
    for (int32_t n = 0; n < count; ++n) {
        AacCoder& coder = enc.coder[chans[n]];
        AacToolState& t = enc.tools[chans[n]];
        coder.predResetGroup = group;
        if (predict) {
            coder.predictionFlag = 1;
            int32_t* x = enc.spectrum[chans[n]];
            for (int32_t b = 0; b < bands; ++b) {
                t.predUsed[b] = use[b];
                if (use[b])
                    for (int32_t i = coder.sfbOffset[b]; i < coder.sfbOffset[b + 1]; ++i)
                        x[i] = RoundToInt(x[i] - std::round(t.predicted[i]));
            }
        } else {
            // A due reset is still sent, in a frame that predicts no band.
            coder.predictionFlag = group != 0 ? 1 : 0;
        }
    }
}

void MainReconstruct(AacEncoder& enc, int32_t channel)
{
    AacCoder& coder = enc.coder[channel];
    AacToolState& t = enc.tools[channel];
    if (coder.blockType == AAC_EIGHT_SHORT)
        return;
    const AacSrInfo& sr = *enc.srInfo;
    const int32_t bands = std::min(coder.numPredBands, sr.numLong);
    for (int32_t b = 0; b < bands; ++b) {
        const bool used = coder.predictionFlag && t.predUsed[b];
        for (int32_t i = coder.sfbOffset[b]; i < coder.sfbOffset[b + 1]; ++i) {
            const double rec = coder.requant[i] + (used ? static_cast<double>(t.predicted[i]) : 0.0);
            UpdateLine(t.pred[i], static_cast<float>(rec));
        }
    }
    if (coder.predictionFlag && coder.predResetGroup > 0)
        for (int32_t i = coder.predResetGroup - 1; i < 1024; i += 30)
            ResetLine(t.pred[i]);
}

void LtpPredict(AacEncoder& enc, int32_t channel)
{
    AacCoder& coder = enc.coder[channel];
    AacToolState& t = enc.tools[channel];
    coder.ltpFlag = 0;
    std::memset(t.ltpUsed, 0, sizeof t.ltpUsed);
    std::memset(t.ltpPredicted, 0, sizeof t.ltpPredicted);
    if (coder.blockType == AAC_EIGHT_SHORT)
        return;
    const int16_t* x = enc.ltpWindow[channel];
    const double* h = t.history;
    // Pitch search: the lag whose history best matches the frame's window.
    static thread_local double energy[3073];
    energy[0] = 0;
    for (int32_t j = 0; j < 3072; ++j)
        energy[j + 1] = energy[j] + h[j] * h[j];
    int32_t bestLag = -1;
    double bestScore = 0, bestC = 0, bestE = 0;
    for (int32_t lag = 0; lag < 2048; ++lag) {
        const int32_t n = lag + 1024 < 2048 ? lag + 1024 : 2048;
        const int32_t base = 2048 - lag;
        const double e = energy[base + n] - energy[base];
        if (e <= 1e-9)
            continue;
        double c = 0;
        for (int32_t i = 0; i < n; ++i)
            c += x[i] * h[base + i];
        const double score = c / std::sqrt(e);
        if (bestLag < 0 || score > bestScore) {
            bestLag = lag;
            bestScore = score;
            bestC = c;
            bestE = e;
        }
    }
    if (bestLag < 0 || bestC <= 0)
        return;
    const double gain = bestC / (bestE * 1.01);
    int32_t coef = 0;
    for (int32_t i = 1; i < 8; ++i)
        if (std::fabs(kLtpCoef[i] - gain) < std::fabs(kLtpCoef[coef] - gain))
            coef = i;
    // The predicted block, windowed as the frame and transformed in double
    // precision: the prediction runs in a loop through the reconstructed
    // signal, and the integer filterbank's error would build up in it,
    // leaving the encoder's history apart from the decoder's.
    double block[2048];
    const int32_t n = bestLag + 1024 < 2048 ? bestLag + 1024 : 2048;
    for (int32_t i = 0; i < 2048; ++i)
        block[i] = i < n ? kLtpCoef[coef] * h[2048 - bestLag + i] * LongWindow(coder.blockType, i) : 0.0;
    double p[1024];
    Mdct(block, 2048, p);
    TnsFilterPrediction(coder.tns, p);
    const int32_t bands = std::min(coder.nrOfSfb, 40);
    int32_t* xs = enc.spectrum[channel];
    double saved = 0;
    for (int32_t b = 0; b < bands; ++b) {
        double P = 0, Q = 0;
        for (int32_t i = coder.sfbOffset[b]; i < coder.sfbOffset[b + 1]; ++i) {
            const double e = xs[i] - std::round(p[i]);
            P += static_cast<double>(xs[i]) * xs[i];
            Q += e * e;
        }
        if (P <= 1e-20)
            continue;
        const double g = -10 * std::log10((Q < 1e-30 ? 1e-30 : Q) / P);
        if (g > 0) {
            t.ltpUsed[b] = 1;
            saved += (coder.sfbOffset[b + 1] - coder.sfbOffset[b]) * g / 6;
        }
    }
    if (saved < bands) {
        std::memset(t.ltpUsed, 0, sizeof t.ltpUsed);
        return;
    }
    coder.ltpFlag = 1;
    t.ltpLag = bestLag;
    t.ltpCoef = coef;
    for (int32_t b = 0; b < bands; ++b) {
        if (!t.ltpUsed[b])
            continue;
        for (int32_t i = coder.sfbOffset[b]; i < coder.sfbOffset[b + 1]; ++i) {
            t.ltpPredicted[i] = p[i];
            xs[i] = RoundToInt(xs[i] - std::round(p[i]));
        }
    }
}

void LtpReconstruct(AacEncoder& enc, int32_t channel)
{
    AacCoder& coder = enc.coder[channel];
    AacToolState& t = enc.tools[channel];
    const AacSrInfo& sr = *enc.srInfo;
    double lines[1024];
    if (coder.blockType == AAC_EIGHT_SHORT) {
        // The requantised spectrum is grouped (one group of eight windows):
        // back into window order.
        std::memset(lines, 0, sizeof lines);
        int32_t start = 0;
        for (int32_t b = 0; b < sr.numShort; ++b) {
            const int32_t width = sr.shortWidths[b];
            for (int32_t w = 0; w < 8; ++w)
                for (int32_t i = 0; i < width; ++i)
                    lines[128 * w + start + i] = coder.requant[coder.sfbOffset[b] + w * width + i];
            start += width;
        }
    } else {
        for (int32_t i = 0; i < 1024; ++i)
            lines[i] = coder.requant[i];
        if (coder.ltpFlag) {
            const int32_t bands = std::min(coder.maxSfb, 40);
            for (int32_t b = 0; b < bands; ++b)
                if (t.ltpUsed[b])
                    for (int32_t i = coder.sfbOffset[b]; i < coder.sfbOffset[b + 1]; ++i)
                        lines[i] += t.ltpPredicted[i];
        }
        if (coder.tns.present) {
            // A decoder filters no further than the transmitted bands.
            AacTnsInfo tns = coder.tns;
            const int32_t top = coder.sfbOffset[std::min(enc.tnsMaxBandsLong, coder.maxSfb)];
            tns.to = std::min(tns.to, top);
            TnsInverse(tns, lines);
        }
    }
    double out[1024];
    InverseFilterbank(coder.blockType, lines, out, t.overlap);
    std::memmove(t.history, t.history + 1024, sizeof(double) * 1024);
    std::memcpy(t.history + 1024, out, sizeof out);
    std::memcpy(t.history + 2048, t.overlap, sizeof(double) * 1024);
}

void InverseFilterbank(int32_t blockType, const double* spectrum, double* out, double* overlap)
{
    double z[2048];
    if (blockType == AAC_EIGHT_SHORT) {
        std::memset(z, 0, sizeof z);
        double y[256];
        for (int32_t k = 0; k < 8; ++k) {
            Imdct(spectrum + 128 * k, 256, y);
            for (int32_t j = 0; j < 256; ++j)
                z[448 + 128 * k + j] += y[j] * (j < 128 ? SineShort(j) : SineShort(255 - j));
        }
    } else {
        Imdct(spectrum, 2048, z);
        for (int32_t n = 0; n < 2048; ++n)
            z[n] *= LongWindow(blockType, n);
    }
    for (int32_t n = 0; n < 1024; ++n) {
        out[n] = overlap[n] + z[n];
        overlap[n] = z[1024 + n];
    }
}

int32_t ToolBandsNeeded(const AacEncoder& enc, int32_t channel)
{
    const AacCoder& coder = enc.coder[channel];
    if (coder.blockType == AAC_EIGHT_SHORT)
        return 0;
    int32_t need = 0;
    if (coder.predictionFlag)
        need = std::min(coder.numPredBands, enc.srInfo->numLong);
    if (coder.ltpFlag)
        for (int32_t b = 0; b < 40; ++b)
            if (enc.tools[channel].ltpUsed[b])
                need = std::max(need, b + 1);
    return need;
}

}  // namespace Aac
}  // namespace AudioCodec
}  // namespace Tavemo
