// State of the sample-rate converter, carried from one call to the next.
#pragma once

#include <cstdint>

struct AudioResampleHandle {
    static constexpr int kTaps = 64;

    int16_t taps[kTaps];     // low-pass coefficients, Q15
    // Ring of the samples the filter reads, each written twice (at i and
    // i + kTaps) so that the filter reads its window without wrapping.
    int16_t history[2 * kTaps];
    int16_t previous;        // the sample before the current one
    int16_t beforePrevious;  // and the one before that
    int32_t inRate;
    int32_t outRate;
    // Position between input samples in Hz units; 64-bit so that adding a
    // rate never overflows.
    int64_t phase;
    int32_t step;            // bytes per output sample frame
    int32_t ringIndex;       // next write position in history
    // The rates the taps were designed for (0: none yet).
    int32_t designedIn;
    int32_t designedOut;
};
