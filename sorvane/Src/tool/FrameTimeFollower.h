// Pictures of writers that count them at the frame rate (MP4 sample
// durations, FLV tag times, AVI chunks) keep their counted places while the
// pictures' own times agree with the count, and rejoin those times where they
// part by more than one frame step: a recorder that dropped pictures leaves a
// gap the audio goes on through, a clock may run apart from its stated rate.
#pragma once

#include <cstdint>

namespace Tavemo {
namespace Sorvane {

class FrameTimeFollower {
public:
    // Times that jump further than this either way are a new clock (a
    // recorder's clock set, streams joined), not a gap to keep.
    static constexpr int64_t kNewClockMs = 10000;

    // `countedMs`: where the count places the picture, in ms from the first
    // picture; `decodingMs`: the picture's own decoding time, in ms of any
    // origin, or -1 when it has none. Answers how many ms the picture is to
    // move from its counted place (later when positive); 0 while the times
    // agree within a step. A picture never moves to or before the place of
    // the one before it.
    int64_t Shift(int64_t countedMs, int64_t decodingMs, double stepMs)
    {
        int64_t shift = 0;
        if (decodingMs < 0 || stepMs <= 0) {
            // no time: the count goes on
        } else if (!m_started) {
            m_started = true;
            m_origin = decodingMs - countedMs;
            m_lastTime = decodingMs;
        } else if (decodingMs > m_lastTime) {
            // A time that does not move on tells nothing of the clock.
            m_lastTime = decodingMs;
            const int64_t apart = decodingMs - m_origin - countedMs;
            if (apart > kNewClockMs || apart < -kNewClockMs)
                m_origin += apart;
            else if (double(apart) > stepMs + 1 || double(-apart) > stepMs + 1)
                shift = apart;
        }
        if (m_placed && countedMs + shift <= m_lastPlace)
            shift = m_lastPlace + 1 - countedMs;
        m_placed = true;
        m_lastPlace = countedMs + shift;
        return shift;
    }

private:
    bool m_started = false;
    bool m_placed = false;
    int64_t m_origin = 0;     // own time minus counted place at the first timed picture
    int64_t m_lastTime = 0;   // the last own time seen
    int64_t m_lastPlace = 0;  // where the last picture went
};

}  // namespace Sorvane
}  // namespace Tavemo
