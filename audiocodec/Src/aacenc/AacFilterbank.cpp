// Integer MDCT filterbank of the AAC encoder: Q14 sine windows, an MDCT built
// on a radix-2 complex FFT with Q14 twiddles, and the 256-point real FFT of
// the psychoacoustic model.
#include <cmath>
#include <cstring>
#include <mutex>

#include "AacEncInternal.h"
#include "AacFixed.h"

namespace Tavemo {
namespace AudioCodec {
namespace Aac {

struct FilterbankTables {
    int32_t sineLong[1024];
    int32_t sineShort[128];
    int16_t mdctCos2048[512], mdctSin2048[512];
    int16_t mdctCos256[64], mdctSin256[64];
    int16_t fftCos[10][256], fftSin[10][256];  // r = 6, 8, 9 used
    int16_t bitrev[10][512];
};

namespace {

constexpr double kPi = 3.14159265358979323846;

// The pre- and post-rotation factors cos and sin of 2 pi (i + 1/8) / N in
// Q14. They are computed one by one: a rotation recurrence in Q14 drifts in
// magnitude and phase over the 512 steps of the long block (to 0.95 and
// 0.008 rad at the end), which costs level and leaves aliasing uncancelled.
void BuildMdctTwiddles(int32_t n, int16_t* c, int16_t* s)
{
    for (int32_t i = 0; i < n / 4; ++i) {
        const double a = 2 * kPi * (i + 0.125) / n;
        c[i] = static_cast<int16_t>(static_cast<int32_t>(16384 * std::cos(a)) > 16383 ? 16383 : static_cast<int32_t>(16384 * std::cos(a)));
        s[i] = static_cast<int16_t>(static_cast<int32_t>(16384 * std::sin(a)) > 16383 ? 16383 : static_cast<int32_t>(16384 * std::sin(a)));
    }
}

}  // namespace

const FilterbankTables& Tables()
{
    static FilterbankTables t;
    static std::once_flag once;
    std::call_once(once, [] {
        for (int i = 0; i < 1024; ++i)
            t.sineLong[i] = static_cast<int32_t>(16384 * std::sin((i + 0.5) * kPi / 2048));
        for (int i = 0; i < 128; ++i)
            t.sineShort[i] = static_cast<int32_t>(16384 * std::sin((i + 0.5) * kPi / 256));
        BuildMdctTwiddles(2048, t.mdctCos2048, t.mdctSin2048);
        BuildMdctTwiddles(256, t.mdctCos256, t.mdctSin256);
        for (int r : {6, 8, 9}) {
            const int n = 1 << r;
            for (int k = 0; k < n / 2; ++k) {
                t.fftCos[r][k] = static_cast<int16_t>(static_cast<int32_t>(16384 * std::cos(2 * kPi * k / n)));
                t.fftSin[r][k] = static_cast<int16_t>(-static_cast<int32_t>(16384 * std::sin(2 * kPi * k / n)));
            }
            for (int i = 0; i < n; ++i) {
                int v = 0;
                for (int b = 0; b < r; ++b)
                    if (i & (1 << b))
                        v |= 1 << (r - 1 - b);
                t.bitrev[r][i] = static_cast<int16_t>(v);
            }
        }
    });
    return t;
}

const int32_t* SineWindowLong() { return Tables().sineLong; }
const int32_t* SineWindowShort() { return Tables().sineShort; }

namespace {

inline int32_t Mul64Shift14(int64_t a, int64_t b) { return static_cast<int32_t>((a * b) >> 14); }

}  // namespace

void ComplexFft(int32_t* re, int32_t* im, int32_t r)
{
    if (r != 6 && r != 8 && r != 9)
        return;
    const FilterbankTables& t = Tables();
    const int32_t n = 1 << r;
    int32_t bufRe[512], bufIm[512];
    for (int32_t i = 0; i < n; ++i) {
        bufRe[i] = re[t.bitrev[r][i]];
        bufIm[i] = im[t.bitrev[r][i]];
    }
    // Stage 1: (a, b) -> (a + b, a - b).
    for (int32_t i = 0; i < n; i += 2) {
        const int32_t ar = bufRe[i], ai = bufIm[i], br = bufRe[i + 1], bi = bufIm[i + 1];
        bufRe[i] = ar + br;
        bufIm[i] = ai + bi;
        bufRe[i + 1] = ar - br;
        bufIm[i + 1] = ai - bi;
    }
    // Stage 2: twiddles 1 and -j.
    for (int32_t i = 0; i < n; i += 4) {
        for (int32_t k = 0; k < 2; ++k) {
            const int32_t a = i + k, b = i + k + 2;
            int32_t tr = bufRe[b], ti = bufIm[b];
            if (k == 1) {
                const int32_t x = tr;
                tr = ti;
                ti = -x;
            }
            const int32_t ar = bufRe[a], ai = bufIm[a];
            bufRe[a] = ar + tr;
            bufIm[a] = ai + ti;
            bufRe[b] = ar - tr;
            bufIm[b] = ai - ti;
        }
    }
    // Stage 3: twiddles 1, (1 - j)/sqrt 2, -j, -(1 + j)/sqrt 2.
    for (int32_t i = 0; i < n; i += 8) {
        for (int32_t k = 0; k < 4; ++k) {
            const int32_t a = i + k, b = i + k + 4;
            const int32_t x = bufRe[b], y = bufIm[b];
            int32_t tr = x, ti = y;
            if (k == 1) {
                tr = Mul64Shift14(static_cast<int64_t>(x) + y, 11585);
                ti = Mul64Shift14(static_cast<int64_t>(y) - x, 11585);
            } else if (k == 2) {
                tr = y;
                ti = -x;
            } else if (k == 3) {
                tr = Mul64Shift14(static_cast<int64_t>(x) - y, -11585);
                ti = Mul64Shift14(static_cast<int64_t>(x) + y, -11585);
            }
            const int32_t ar = bufRe[a], ai = bufIm[a];
            bufRe[a] = ar + tr;
            bufIm[a] = ai + ti;
            bufRe[b] = ar - tr;
            bufIm[b] = ai - ti;
        }
    }
    // Later stages with the table's twiddles.
    for (int32_t half = 8; half < n; half *= 2) {
        const int32_t span = 2 * half;
        const int32_t stride = n / span;
        for (int32_t i = 0; i < n; i += span) {
            for (int32_t k = 0; k < half; ++k) {
                const int32_t a = i + k, b = i + k + half;
                int32_t tr = bufRe[b], ti = bufIm[b];
                if (k != 0) {
                    const int64_t c = t.fftCos[r][k * stride], s = t.fftSin[r][k * stride];
                    const int64_t g = bufRe[b], h = bufIm[b];
                    tr = static_cast<int32_t>((g * c - h * s) >> 14);
                    ti = static_cast<int32_t>((g * s + h * c) >> 14);
                }
                const int32_t ar = bufRe[a], ai = bufIm[a];
                bufRe[a] = ar + tr;
                bufIm[a] = ai + ti;
                bufRe[b] = ar - tr;
                bufIm[b] = ai - ti;
            }
        }
    }
    std::memcpy(re, bufRe, sizeof(int32_t) * n);
    std::memcpy(im, bufIm, sizeof(int32_t) * n);
}

void RealFft256(int32_t* data, int32_t r)
{
    if (r > 8 || r != 8)
        return;
    int32_t im[256] = {};
    ComplexFft(data, im, 8);
    for (int i = 0; i < 128; ++i)
        data[128 + i] = im[i];
}

void Mdct(int32_t* x, int32_t n)
{
    const FilterbankTables& t = Tables();
    const int16_t* c = n == 2048 ? t.mdctCos2048 : t.mdctCos256;
    const int16_t* s = n == 2048 ? t.mdctSin2048 : t.mdctSin256;
    const int32_t r = n == 2048 ? 9 : 6;
    const int32_t n2 = n / 2, n4 = n / 4, n8 = n / 8;
    int32_t fre[512], fim[512];
    for (int32_t i = 0; i < n4; ++i) {
        const int32_t k = n2 - 1 - 2 * i;
        int32_t re, im;
        if (i < n8) {
            re = x[n4 + k] + x[n + n4 - 1 - k];
            im = x[n4 + 2 * i] - x[n4 - 1 - 2 * i];
        } else {
            re = x[n4 + k] - x[n4 - 1 - k];
            im = x[n4 + 2 * i] + x[n + n4 - 1 - 2 * i];
        }
        fre[i] = (re * c[i] + im * s[i]) >> 14;
        fim[i] = (im * c[i] - re * s[i]) >> 14;
    }
    ComplexFft(fre, fim, r);
    for (int32_t i = 0; i < n4; ++i) {
        const int32_t tr = static_cast<int32_t>((static_cast<int64_t>(fre[i]) * c[i] + static_cast<int64_t>(fim[i]) * s[i]) >> 13);
        const int32_t ti = static_cast<int32_t>((static_cast<int64_t>(fim[i]) * c[i] - static_cast<int64_t>(fre[i]) * s[i]) >> 13);
        x[2 * i] = -tr;
        x[n2 - 1 - 2 * i] = ti;
        x[n2 + 2 * i] = -ti;
        x[n - 1 - 2 * i] = tr;
    }
}

namespace {

// Rising half: window in order; falling half: reversed.
inline int32_t Rise(int32_t x, const int32_t* w, int32_t j) { return (x * w[j]) >> 14; }
inline int32_t Fall(int32_t x, const int32_t* w, int32_t len, int32_t j) { return (x * w[len - 1 - j]) >> 14; }

void Transform(int32_t blockType, int32_t prevShape, int32_t shape, const int16_t* x, int32_t* b)
{
    (void)prevShape;
    (void)shape;
    // Only the sine shape is ever selected.
    const int32_t* wl = SineWindowLong();
    const int32_t* ws = SineWindowShort();
    switch (blockType) {
    case AAC_ONLY_LONG:
        for (int32_t j = 0; j < 1024; ++j) {
            b[j] = Rise(x[j], wl, j);
            b[1024 + j] = Fall(x[1024 + j], wl, 1024, j);
        }
        Mdct(b, 2048);
        break;
    case AAC_LONG_START:
        for (int32_t j = 0; j < 1024; ++j)
            b[j] = Rise(x[j], wl, j);
        for (int32_t j = 1024; j < 1472; ++j)
            b[j] = x[j];
        for (int32_t j = 0; j < 128; ++j)
            b[1472 + j] = Fall(x[1472 + j], ws, 128, j);
        for (int32_t j = 1600; j < 2048; ++j)
            b[j] = 0;
        Mdct(b, 2048);
        break;
    case AAC_LONG_STOP:
        for (int32_t j = 0; j < 448; ++j)
            b[j] = 0;
        for (int32_t j = 0; j < 128; ++j)
            b[448 + j] = Rise(x[448 + j], ws, j);
        for (int32_t j = 576; j < 1024; ++j)
            b[j] = x[j];
        for (int32_t j = 0; j < 1024; ++j)
            b[1024 + j] = Fall(x[1024 + j], wl, 1024, j);
        Mdct(b, 2048);
        break;
    default:
        for (int32_t k = 0; k < 8; ++k) {
            int32_t* w = b + 128 * k;
            const int16_t* src = x + 448 + 128 * k;
            int32_t tmp[256];
            for (int32_t j = 0; j < 128; ++j) {
                tmp[j] = Rise(src[j], ws, j);
                tmp[128 + j] = Fall(src[128 + j], ws, 128, j);
            }
            Mdct(tmp, 256);
            for (int32_t m = 0; m < 128; ++m)
                w[m] = tmp[m];
        }
        break;
    }
}

}  // namespace

void Filterbank(const AacCoder& coder, const int16_t* newSamples, int32_t* spectrum, int16_t* overlap)
{
    int16_t x[2048];
    std::memcpy(x, overlap, sizeof(int16_t) * 1024);
    std::memcpy(x + 1024, newSamples, sizeof(int16_t) * 1024);
    std::memcpy(overlap, newSamples, sizeof(int16_t) * 1024);
    Transform(coder.blockType, coder.prevWindowShape, coder.windowShape, x, spectrum);
}

void FilterbankLtp(const int16_t* block, int32_t* spectrum) { Transform(AAC_ONLY_LONG, 0, 0, block, spectrum); }

void SpectralCutoff(int32_t* spectrum, int32_t length)
{
    if (length == 1024) {
        for (int32_t i = 922; i < 1024; ++i)
            spectrum[i] = 0;
    } else if (length == 128) {
        for (int32_t i = 116; i < 128; ++i)
            spectrum[i] = 0;
    }
}

}  // namespace Aac
}  // namespace AudioCodec
}  // namespace Tavemo
