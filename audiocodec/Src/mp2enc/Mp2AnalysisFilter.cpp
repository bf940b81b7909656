#include "Mp2AnalysisFilter.h"

#include <cstring>

namespace Tavemo {
namespace AudioCodec {
namespace Mp2 {
namespace {

int64_t MulQ15(int64_t value, int32_t factor) { return (value * factor + (1 << 14)) >> 15; }

// Unscaled DCT-III of size N: X[k] = sum over n of x[n] cos((2k + 1) n pi / 2N).
// The even inputs form a DCT-III of half the size; so do the sums of
// neighbouring odd inputs, whose result is divided by 2 cos((2k + 1) pi / 2N).
// The two halves of the output mirror each other.
template <int N>
struct Dct3 {
    static void Run(const int64_t* x, int64_t* out, const int32_t* factors)
    {
        int64_t even[N / 2];
        int64_t odd[N / 2];
        for (int p = 0; p < N / 2; ++p) {
            even[p] = x[2 * p];
            odd[p] = x[2 * p + 1] + (p > 0 ? x[2 * p - 1] : 0);
        }
        int64_t evenOut[N / 2];
        int64_t oddOut[N / 2];
        // The factors of the smaller sizes follow those of this size.
        Dct3<N / 2>::Run(even, evenOut, factors + N / 2);
        Dct3<N / 2>::Run(odd, oddOut, factors + N / 2);
        for (int k = 0; k < N / 2; ++k) {
            const int64_t o = MulQ15(oddOut[k], factors[k]);
            out[k] = evenOut[k] + o;
            out[N - 1 - k] = evenOut[k] - o;
        }
    }
};

template <>
struct Dct3<1> {
    static void Run(const int64_t* x, int64_t* out, const int32_t*) { out[0] = x[0]; }
};

}  // namespace

void MatrixSubbands(const int64_t y[kSubbands], int32_t out[kSubbands])
{
    int64_t result[kSubbands];
    Dct3<kSubbands>::Run(y, result, Tables().matrixFactors);
    for (int i = 0; i < kSubbands; ++i)
        out[i] = static_cast<int32_t>(result[i]);
}

void CMp2AnalysisFilter::Reset()
{
    std::memset(m_history, 0, sizeof m_history);
    // The first block lands where a wrapped buffer puts its newest samples.
    m_position = kHistory - kWindowLength + kSubbands;
}

void CMp2AnalysisFilter::Filter(const int16_t* samples, int32_t subbands[kSubbands])
{
    if (m_position < kSubbands) {
        // Keep the 480 newest samples, which the next window still reads.
        std::memmove(m_history + kHistory - (kWindowLength - kSubbands), m_history + m_position,
                     sizeof(int16_t) * (kWindowLength - kSubbands));
        m_position = kHistory - (kWindowLength - kSubbands);
    }
    m_position -= kSubbands;
    // The newest sample is read first.
    for (int i = 0; i < kSubbands; ++i)
        m_history[m_position + i] = samples[kSubbands - 1 - i];

    const int16_t* x = m_history + m_position;
    const int16_t* w = Tables().window;
    int64_t t[64];
    for (int i = 0; i < 64; ++i) {
        int64_t sum = 0;
        for (int k = 0; k < 8; ++k)
            sum += static_cast<int64_t>(x[i + 64 * k]) * w[i + 64 * k];
        t[i] = sum;
    }
    // Fold the 64 sums onto the 32 cosines the matrixing needs: cos((2i+1)(k-16)pi/64)
    // is even in k - 16 and changes sign between k - 16 and 64 - (k - 16).
    int64_t y[kSubbands];
    y[0] = t[16] >> 14;
    for (int m = 1; m <= 16; ++m)
        y[m] = (t[16 + m] + t[16 - m]) >> 14;
    for (int m = 17; m < kSubbands; ++m)
        y[m] = (t[16 + m] - t[80 - m]) >> 14;
    MatrixSubbands(y, subbands);
}

}  // namespace Mp2
}  // namespace AudioCodec
}  // namespace Tavemo
