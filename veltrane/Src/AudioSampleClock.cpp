#include "AudioSampleClock.h"

#include "LongestGap.h"
#include "codec/FrameRate.h"

#include <algorithm>

namespace Tavemo {
namespace Veltrane {

void AudioSampleClock::Start(int64_t timestampMs)
{
    if (m_started)
        return;
    m_started = true;
    m_startMs = timestampMs;
    m_samplesIn = 0;
    m_gaps.clear();
    m_gapsPassedMs = 0;
}

int64_t AudioSampleClock::GapBefore(int64_t timestampMs, int64_t samples, int64_t judgedSamples, int64_t rate) const
{
    // A source clock that jumps further than this is a new clock (a
    // recorder's clock set), closed up as the writers close it.
    constexpr int64_t kNewClockMs = Media::kLongestGapMs;
    if (!m_started || samples <= 0 || m_samplesIn == 0 || rate <= 0)
        return 0;
    const int64_t expected = m_startMs + GapsUpTo(m_samplesIn) + int64_t(Codec::SampleTimeMs(uint64_t(m_samplesIn), uint32_t(rate), Codec::MsRounding::kDown));
    const int64_t apart = timestampMs - expected;
    // Times wobbling by less than a frame and a half stay counted.
    const int64_t frameSamples = std::max(samples, judgedSamples);
    if (apart <= 0 || apart > kNewClockMs || 2 * apart * rate <= 3 * frameSamples * 1000)
        return 0;
    return apart;
}

void AudioSampleClock::Take(int64_t samples, int64_t gapMs)
{
    if (gapMs > 0)
        m_gaps.emplace_back(m_samplesIn, gapMs);
    m_samplesIn += samples;
}

int64_t AudioSampleClock::GapsUpTo(int64_t sample) const
{
    int64_t ms = m_gapsPassedMs;
    for (const auto& gap : m_gaps)
        if (gap.first <= sample)
            ms += gap.second;
    return ms;
}

int64_t AudioSampleClock::TimeOf(int64_t sample, int64_t rate) const
{
    if (rate <= 0)
        return m_startMs + GapsUpTo(sample);
    // A sample before the first taken lies that far before the line's start.
    if (sample < 0)
        return m_startMs + GapsUpTo(sample) - int64_t(Codec::SampleTimeMs(uint64_t(-sample), uint32_t(rate)));
    return m_startMs + GapsUpTo(sample) + int64_t(Codec::SampleTimeMs(uint64_t(sample), uint32_t(rate)));
}

void AudioSampleClock::PassGapsUpTo(int64_t sample)
{
    for (size_t i = m_gaps.size(); i-- > 0;) {
        if (m_gaps[i].first <= sample) {
            m_gapsPassedMs += m_gaps[i].second;
            m_gaps.erase(m_gaps.begin() + static_cast<long>(i));
        }
    }
}

int64_t AudioSampleClock::Place(int64_t timestampMs, int64_t samples, int64_t rate)
{
    Start(timestampMs);
    const int64_t first = m_samplesIn;
    Take(samples, GapBefore(timestampMs, samples, samples, rate));
    const int64_t time = TimeOf(first, rate);
    PassGapsUpTo(first);
    return time;
}

}  // namespace Veltrane
}  // namespace Tavemo
