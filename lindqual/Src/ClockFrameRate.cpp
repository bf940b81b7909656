#include "ClockFrameRate.h"

#include <cmath>

namespace Tavemo {
namespace Lindqual {

namespace {

constexpr uint32_t kClock = 90000;
constexpr size_t kMaxPoints = 64;
// A step of more than this many frames is a pause of the recording.
constexpr double kPauseFrames = 10;
// A stated rate is kept while the clock runs within this of it (besides what
// the measurement may carry): 30 stated for 30000/1001 kept is 0.1 %.
constexpr double kStatedAgreement = 0.01;

}  // namespace

double ClockFrameRate::Tolerance(double span)
{
    return 0.0005 + (span > 0 ? 180.0 / span : 1.0);
}

double ClockFrameRate::Interval() const
{
    if (m_points.size() < 2)
        return 0;
    const Point& a = m_points.front();
    const Point& b = m_points.back();
    return double(b.ticks - a.ticks) / double(b.index - a.index);
}

void ClockFrameRate::Observe(int64_t index, int64_t ticks)
{
    if (!m_points.empty()) {
        const Point last = m_points.back();
        if (index <= last.index || ticks == last.ticks)
            return;
        const double step = double(ticks - last.ticks) / double(index - last.index);
        const double known = m_points.size() >= 2 ? Interval() : m_lastInterval;
        if (step < 0 || (known > 0 && step > kPauseFrames * known)) {
            if (m_points.size() >= 2) {
                m_lastInterval = Interval();
                m_lastSpan = double(last.ticks - m_points.front().ticks);
            }
            m_points.clear();
        }
    }
    m_points.push_back(Point{index, ticks});
    if (m_points.size() > kMaxPoints)
        m_points.pop_front();
}

Codec::FrameRate ClockFrameRate::Rate(Codec::FrameRate stated, int64_t aheadTicks) const
{
    double interval = Interval();
    double span = interval > 0 ? double(m_points.back().ticks - m_points.front().ticks) : 0;
    if (interval <= 0 && m_lastInterval > 0) {
        interval = m_lastInterval;
        span = m_lastSpan;
    }
    bool ahead = false;
    if (interval <= 0) {
        if (aheadTicks < 0 || m_points.empty() || aheadTicks <= m_points.back().ticks)
            return stated;
        interval = double(aheadTicks - m_points.back().ticks);
        span = interval;
        ahead = true;
    }
    const double tolerance = Tolerance(span);
    if (stated.Known()) {
        const double statedInterval = double(kClock) * stated.den / stated.num;
        auto agrees = [&](double measured) {
            return std::fabs(measured / statedInterval - 1.0) <= kStatedAgreement + tolerance;
        };
        // The PES after a picture may hold the first field of the next one,
        // half a frame on.
        if (agrees(interval) || (ahead && agrees(2 * interval)))
            return stated;
    }
    return Codec::FrameRateOfInterval(interval, kClock, tolerance);
}

}  // namespace Lindqual
}  // namespace Tavemo
