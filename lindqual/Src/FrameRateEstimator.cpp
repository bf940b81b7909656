#include "FrameRateEstimator.h"

#include <new>

namespace Tavemo {
namespace Lindqual {

namespace {

constexpr int32_t kBFrame = 2;
constexpr float kRateWhenOutOfMemory = 13;

}  // namespace

FrameRateEstimator::FrameRateEstimator()
    : m_lastUsedTimestamp(-1),
      m_lastSequence(-1),
      m_lastTimestamp(-1),
      m_frameCount(0),
      m_timeTotal(0),
      m_lastIntegerPart(0),
      m_lastFraction(0),
      m_estimate(0),
      m_lastDifference(0)
{
}

void FrameRateEstimator::Reset()
{
    m_timestamps.clear();
}

float FrameRateEstimator::Update(const FrameRecord& frame)
{
    const int32_t t = frame.timestamp;
    const int32_t n = frame.sequence;
    const int32_t k = frame.subType;
    try {
        if (m_lastSequence == -1) {
            m_timestamps[t] = k;
            m_lastSequence = n;
            m_lastTimestamp = t;
            return 0;
        }
        // A gap in the sequence or a time stamp going back (other than a B
        // frame's) starts a new run.
        const bool consecutive = static_cast<int64_t>(n) == m_lastSequence + 1;
        if (!consecutive || (t < m_lastTimestamp && k != kBFrame)) {
            m_frameCount = 0;
            m_timeTotal = 0;
            m_lastUsedTimestamp = t;
            m_timestamps.clear();
        }
        if (k != kBFrame && m_timestamps.size() > 2) {
            for (const auto& entry : m_timestamps) {
                const int64_t ts = entry.first;
                if (m_lastUsedTimestamp == -1)
                    m_lastUsedTimestamp = ts;
                // Frames are counted by the intervals they end: the stamp a run
                // starts from ends none, else 26 frames would be counted over
                // the 25 intervals of a second at 25 frames per second.
                if (ts == m_lastUsedTimestamp)
                    continue;
                ++m_frameCount;
                const int64_t d = ts - m_lastUsedTimestamp;
                // A jump of more than ten frame intervals is a pause, not a
                // frame interval.
                if (!(m_lastDifference != 0 && d > 10 * m_lastDifference))
                    m_timeTotal += d;
                m_lastUsedTimestamp = ts;
                m_lastDifference = d;
                if (m_timeTotal > 999) {
                    float estimate = static_cast<float>(m_frameCount) * 1000.0f / static_cast<float>(m_timeTotal);
                    m_frameCount = 0;
                    m_timeTotal = 0;
                    const int64_t integer = static_cast<int64_t>(estimate);
                    if (integer != 0) {
                        if (m_lastIntegerPart != 0)
                            estimate += estimate * m_lastFraction / static_cast<float>(m_lastIntegerPart);
                        m_lastIntegerPart = static_cast<int64_t>(estimate);
                        m_lastFraction = estimate - static_cast<float>(m_lastIntegerPart);
                    }
                    if (estimate < 1)
                        estimate += 1;
                    m_estimate = estimate;
                }
            }
            m_timestamps.clear();
        }
        m_timestamps[t] = k;
        m_lastSequence = n;
        m_lastTimestamp = t;
        return m_estimate;
    } catch (const std::bad_alloc&) {
        return kRateWhenOutOfMemory;
    }
}

}  // namespace Lindqual
}  // namespace Tavemo
