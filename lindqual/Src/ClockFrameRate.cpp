#include "ClockFrameRate.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace Tavemo {
namespace Lindqual {

namespace {

constexpr uint32_t kClock = 90000;
constexpr size_t kMaxSteps = 64;
// A step longer than its pictures' median steps by more than this many
// median steps skips a picture missing from the source, however many
// pictures it spans (a program stream filled by size gives a time to one
// picture in several: one lost among them lengthens each picture's share of
// the step by a fraction only). Shorter and longer steps that alternate
// (film carried with repeated fields: three fields, then two) all count.
constexpr double kMissingPicture = 0.75;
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

double ClockFrameRate::Interval(double* span) const
{
    *span = 0;
    if (m_steps.empty())
        return 0;
    // Each picture asks after its step was kept, and the next one before
    // its own: the answer holds until the steps change.
    if (m_known.valid) {
        *span = m_known.span;
        return m_known.interval;
    }
    // Steps that skip a picture missing from the source do not count; a
    // late picture's long step counts with the short one after it.
    std::array<double, kMaxSteps + 1> perPicture;
    const size_t count = std::min(m_steps.size(), perPicture.size());
    for (size_t i = 0; i < count; ++i)
        perPicture[i] = m_steps[i].ticks / double(m_steps[i].pictures);
    std::nth_element(perPicture.begin(), perPicture.begin() + count / 2, perPicture.begin() + count);
    const double median = perPicture[count / 2];
    double ticks = 0;
    int64_t pictures = 0;
    for (const Step& step : m_steps) {
        if (step.ticks <= (double(step.pictures) + kMissingPicture) * median) {
            ticks += step.ticks;
            pictures += step.pictures;
        }
    }
    *span = ticks;
    m_known = Known{true, pictures > 0 ? ticks / double(pictures) : 0, ticks};
    return m_known.interval;
}

void ClockFrameRate::Observe(int64_t index, int64_t ticks)
{
    if (!m_haveLast) {
        m_last = Point{index, ticks};
        m_haveLast = true;
        return;
    }
    if (index <= m_last.index || ticks == m_last.ticks)
        return;
    const double dt = double(ticks - m_last.ticks);
    const int64_t pictures = index - m_last.index;
    double span = 0;
    double known = Interval(&span);
    if (known <= 0)
        known = m_lastInterval;
    if (dt < 0 || (known > 0 && dt / double(pictures) > kPauseFrames * known)) {
        if (!m_steps.empty()) {
            m_lastInterval = Interval(&m_lastSpan);
            m_steps.clear();
            m_known.valid = false;
        }
    } else {
        m_steps.push_back(Step{dt, pictures});
        if (m_steps.size() > kMaxSteps)
            m_steps.pop_front();
        m_known.valid = false;
    }
    m_last = Point{index, ticks};
}

Codec::FrameRate ClockFrameRate::Rate(Codec::FrameRate stated, int64_t aheadTicks) const
{
    double span = 0;
    double interval = Interval(&span);
    if (interval <= 0 && m_lastInterval > 0) {
        interval = m_lastInterval;
        span = m_lastSpan;
    }
    bool ahead = false;
    if (interval <= 0) {
        if (aheadTicks < 0 || !m_haveLast || aheadTicks <= m_last.ticks)
            return stated;
        interval = double(aheadTicks - m_last.ticks);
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
