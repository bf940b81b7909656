#include "DecodingPlaces.h"

#include <algorithm>

namespace Tavemo {
namespace Veltrane {

namespace {

constexpr int kMaxDepth = 16;  // H.264 and H.265 allow at most 16
// A step of the decoding times this many times the shortest one, and at
// least this long, is a jump of the clock, not the stream's own pace.
constexpr int64_t kJumpSteps = 4;
constexpr int64_t kJumpMs = 200;

}  // namespace

int64_t DecodingPlaces::Place(int64_t shownMs, int64_t decodingMs, int statedDepth)
{
    if (decodingMs < m_lastDecoding) {
        // A new clock: nothing shown on the old one waits for it.
        m_recentShown.clear();
        m_pending.clear();
        m_depth = 0;
        m_statedDepth = 0;
        m_shortestStep = -1;
        m_lastPlaced = INT64_MIN;
        m_lead = 0;
    } else if (m_lastDecoding != INT64_MIN) {
        const int64_t step = decodingMs - m_lastDecoding;
        if (m_shortestStep > 0 && step >= kJumpMs && step >= kJumpSteps * m_shortestStep) {
            ++m_jumps;
        } else if (step > 0) {
            m_shortestStep = m_shortestStep < 0 ? step : std::min(m_shortestStep, step);
        }
    }
    m_lastDecoding = decodingMs;
    if (statedDepth >= 0)
        m_statedDepth = std::min(statedDepth, kMaxDepth);
    int later = 0;
    for (int64_t seen : m_recentShown)
        later += seen > shownMs;
    m_depth = std::max(m_depth, std::min(later, kMaxDepth));
    m_recentShown.push_back(shownMs);
    if (m_recentShown.size() > size_t(kMaxDepth))
        m_recentShown.pop_front();
    m_pending.emplace(shownMs, m_jumps);
    int64_t placed = decodingMs;
    while (m_pending.size() > size_t(std::max(m_depth, m_statedDepth))) {
        const auto given = *m_pending.begin();
        m_pending.erase(m_pending.begin());
        if (given.second < m_jumps && given.first < placed) {
            // A picture shown before the last jump, which this one gives
            // out: decoded where the line before the jump goes on.
            const int64_t onTheLine = std::max(given.first - m_lead, m_lastPlaced + 1);
            placed = std::min(placed, onTheLine);
        } else if (given.second == m_jumps) {
            m_lead = std::max<int64_t>(given.first - decodingMs, 0);
        }
    }
    m_lastPlaced = placed;
    return placed;
}

}  // namespace Veltrane
}  // namespace Tavemo
