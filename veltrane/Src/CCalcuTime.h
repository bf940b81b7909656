// How long an audio frame plays, from its encode type, payload and sample
// rate, and the difference between two millisecond counters that may wrap.
#pragma once

#include <cstdint>

#include "LQFrameInfo.h"

namespace Tavemo {
namespace Veltrane {

class CCalcuTime {
public:
    virtual ~CCalcuTime() {}

    // Milliseconds; 0 for a sample rate of 0 or an encode type without a rule.
    // The channel count is not taken into account.
    double AudioFrameDuration(const Lindqual::LQFrameInfo& frame) const;
    // Two-bit version (3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5) and layer (3 I, 2 II,
    // 1 III) codes of an MPEG audio header; 0 for other codes.
    static int MpegSamplesPerFrame(int version, int layer);
    // kbit/s of a layer II header's bit-rate index; 0 otherwise.
    static int MpegBitrate(int version, int layer, int index);
    // Current minus last, across a wrap of the counter when last is greater.
    static int64_t TimestampDelta(const Lindqual::LQFrameInfo& frame, int64_t last);
};

}  // namespace Veltrane
}  // namespace Tavemo
