// Frame rate of a stream judged from the time stamps of its frames, for
// containers that do not state one.
#pragma once

#include <cstdint>
#include <map>

#include "FrameRecord.h"

namespace Tavemo {
namespace Lindqual {

class FrameRateEstimator {
public:
    FrameRateEstimator();

    // Empties the time-stamp map.
    void Reset();
    // Takes the frame's timestamp, sequence and subType; answers the current
    // estimate (0 until the time stamps of one run span a second), or 13
    // when no memory was left for the map.
    float Update(const FrameRecord& frame);

private:
    int64_t m_lastUsedTimestamp;
    int64_t m_lastSequence;
    int64_t m_lastTimestamp;
    int64_t m_frameCount;
    int64_t m_timeTotal;
    int64_t m_lastIntegerPart;
    float m_lastFraction;
    float m_estimate;
    int64_t m_lastDifference;
    // Time stamps of the frames since the last walk (B frames arrive out of
    // order), with their sub types.
    std::map<int32_t, int32_t> m_timestamps;
};

}  // namespace Lindqual
}  // namespace Tavemo
