#include "KeptRateWatch.h"

#include <algorithm>
#include <cmath>

namespace Tavemo {
namespace Veltrane {

void KeptRateWatch::Take(int64_t decodingMs, int64_t shownMs, int64_t writerMs, Codec::FrameRate rate)
{
    // The writer's rate settles over the first pictures as theirs does, from
    // the times it reads.
    if (!m_keptRate.Settled()) {
        if (!m_keptRate.Take(rate, shownMs, writerMs)) {
            m_held.push_back({decodingMs});
            return;
        }
        for (const Held& h : m_held)
            Place(h.decodingMs);
        m_held.clear();
    }
    Place(decodingMs);
}

ConvLatePictures KeptRateWatch::Found() const
{
    if (m_keptRate.Settled() || m_held.empty())
        return m_found;
    KeptRateWatch ended = *this;
    ended.m_keptRate.Finish();
    for (const Held& h : ended.m_held)
        ended.Place(h.decodingMs);
    return ended.m_found;
}

void KeptRateWatch::Place(int64_t decodingMs)
{
    const Codec::FrameRate kept = m_keptRate.Rate();
    m_found.rate = kept;
    m_stepMs = kept.Known() ? 1000.0 * kept.den / kept.num : 0.0;
    if (m_stepMs <= 0)
        return;  // the writer counts no places
    if (decodingMs < 0) {
        m_lastMs += int64_t(std::llround(m_stepMs));  // a picture without a time keeps its place
        return;
    }
    if (!m_timed) {
        m_timed = true;
        m_lastMs = decodingMs;
        return;
    }
    const int64_t moved = decodingMs - m_lastMs;
    m_lastMs = decodingMs;
    if (moved > kNewClockMs || moved < -kNewClockMs || double(-moved) > 10 * m_stepMs) {
        m_lagMs = m_seenLagMs = 0;
        return;
    }
    // Each picture takes the next place: it falls behind by what its time
    // moved less than a place.
    const double fell = m_stepMs - double(moved);
    m_lagMs += fell;
    m_seenLagMs += fell;
    if (m_seenLagMs > 10 * m_stepMs) {
        // Ten frames behind, the writer takes the pictures' times for a clock
        // of its own: it measures the next gap from here, and the lag stays.
        m_seenLagMs = 0;
    } else if (m_seenLagMs < -1.5 * m_stepMs) {
        // A gap: empty places hold it, and the pictures after it catch up by
        // as many.
        const double held = std::round(-m_seenLagMs / m_stepMs) * m_stepMs;
        m_lagMs += held;
        m_seenLagMs += held;
    }
    if (m_lagMs > std::max(kPlainMs, 1.5 * m_stepMs)) {
        ++m_found.pictures;
        m_found.mostMs = std::max<int64_t>(m_found.mostMs, std::llround(m_lagMs));
    }
}

}  // namespace Veltrane
}  // namespace Tavemo
