// Polyphase analysis filter bank of MPEG audio in integers: each call takes 32
// new samples of one channel and gives one sample of each of the 32 subbands,
// scaled so that a full-scale sine in a subband's centre reaches about 2^20.
#pragma once

#include <cstdint>

#include "Mp2Tables.h"

namespace Tavemo {
namespace AudioCodec {
namespace Mp2 {

class CMp2AnalysisFilter {
public:
    CMp2AnalysisFilter() { Reset(); }

    // Forgets the history: the next samples follow silence.
    void Reset();

    // samples: 32 consecutive input samples, oldest first.
    void Filter(const int16_t* samples, int32_t subbands[kSubbands]);

private:
    // The history is read backwards from m_position (newest sample first);
    // new samples enter below it, and the window's 512 samples are moved back
    // to the end when the buffer's start is reached.
    static constexpr int kHistory = 4096;
    int16_t m_history[kHistory];
    int m_position;
};

// The matrixing of the filter bank: out[i] = sum over m of y[m] x
// cos((2i + 1) m pi / 64), computed by a fast algorithm in integers. Exposed
// for its tests.
void MatrixSubbands(const int64_t y[kSubbands], int32_t out[kSubbands]);

}  // namespace Mp2
}  // namespace AudioCodec
}  // namespace Tavemo
