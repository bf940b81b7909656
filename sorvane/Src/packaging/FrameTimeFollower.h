// Frames of writers that count them at their rate (MP4 sample durations, FLV
// tag times, AVI chunks, ASF audio times) keep their counted places while the
// frames' own times agree with the count, and rejoin those times where they
// part by more than one and a half steps, or by a step where one frame is
// missing between two (a damaged picture left out): a recorder that dropped
// pictures or sound, or paused both, leaves a gap that each track keeps, so
// that the tracks stay in step after it; a clock may run apart from its
// stated rate.
// Times wobbling by less than that stay counted. Pictures and sound follow by
// the same rule, so a pause of both streams stays a pause in both.
// Writers that can give every frame a time of its own (MP4 sample durations,
// FLV tag times) follow each frame's time wherever it leaves the count by more
// than the rounding of a millisecond: a rate that changes while recording, a
// clock that stamps on arrival and a decoding time that comes late after a
// jump all keep their frames where the source shows them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "LongestGap.h"

namespace Tavemo {
namespace Sorvane {

class FrameTimeFollower {
public:
    // Times that jump on further than this, or back by more than ten
    // frames, are a new clock (a recorder's clock set, streams joined), not a
    // gap to keep.
    static constexpr int64_t kNewClockMs = Media::kLongestGapMs;

    // A frame's time `ms` after the last one's, `lastMs`, on a clock that
    // started over: it went back, or on further than a gap may last. Writers
    // that keep the source's times put the frame one frame after the last.
    // The millisecond clock wraps at 2^32: a time just after the wrap follows
    // one just before it (a first sound frame stamped a little before 0).
    static bool StartsOver(uint32_t ms, uint32_t lastMs) { return static_cast<uint32_t>(ms - lastMs) > kNewClockMs; }

    enum class Follow {
        kGaps,      // only where the times leave the count by a gap
        kEveryTime  // wherever they leave it by more than a millisecond's rounding
    };

    // Times in ms, or in units of which `unitsPerMs` make a millisecond (an
    // audio track's samples).
    explicit FrameTimeFollower(double unitsPerMs = 1.0, Follow follow = Follow::kGaps)
        : m_newClock(int64_t(kNewClockMs * unitsPerMs)), m_unitsPerMs(unitsPerMs), m_follow(follow)
    {
    }

    // `countedMs`: where the count places the frame, in ms (units) of the
    // track; `ownMs`: the frame's own (decoding) time, in ms (units) of any
    // origin, or -1 when it has none. Answers how far the frame is to move
    // from its counted place (later when positive); 0 while the times agree
    // within a step and a half. A frame never moves to or before the place of
    // the one before it.
    int64_t Shift(int64_t countedMs, int64_t ownMs, double stepMs)
    {
        int64_t shift = 0;
        bool timed = false;  // the frame's own time moved on
        if (ownMs < 0 || stepMs <= 0) {
            // no time: the count goes on
        } else if (!m_started) {
            m_started = true;
            m_origin = ownMs - countedMs;
            m_lastTime = ownMs;
            timed = true;
        } else if (ownMs > m_lastTime) {
            // A time that does not move on tells nothing of the clock.
            const int64_t apart = ownMs - m_origin - countedMs;
            // How much further the own time moved on since the last timed
            // frame than the count did: a whole frame or more where frames
            // were lost between the two.
            const int64_t lost = (ownMs - m_lastTime) - (countedMs - m_lastTimedPlace);
            m_lastTime = ownMs;
            timed = true;
            // Own times come in whole milliseconds: frames shorter than
            // that leave the count by their rounding alone.
            const double gap = std::max(1.5 * stepMs, 2 * m_unitsPerMs);
            const double lostNear = std::max(0.2 * stepMs, 2 * m_unitsPerMs);
            // A clock running slower than its rate is followed back a frame
            // at a time; one set back by more than ten frames is a new clock
            // too, whose frames would otherwise crowd a millisecond apart.
            if (apart > m_newClock || apart < -m_newClock || double(-apart) > 10 * stepMs)
                m_origin += apart;
            // Times and count rounded to whole milliseconds each may part by
            // one without the clock having moved.
            else if (m_follow == Follow::kEveryTime && double(std::llabs(apart)) > m_unitsPerMs)
                shift = apart;
            else if (double(apart) > gap || double(-apart) > gap)
                shift = apart;
            // A single lost frame leaves the count by one step only; it is
            // told from a stamp that wobbles late by the distance to the
            // frame before, which spans the lost frame's whole step too.
            else if (apart > 0 && double(lost) > 2 * m_unitsPerMs && std::fabs(double(lost) - stepMs) <= lostNear)
                shift = apart;
        }
        // Counted places move on by themselves (frames shorter than a unit,
        // a few G.711 samples, may share one): only a moved frame is kept
        // after the one before.
        if (shift != 0 && m_placed && countedMs + shift <= m_lastPlace)
            shift = m_lastPlace + 1 - countedMs;
        m_placed = true;
        m_lastPlace = countedMs + shift;
        if (timed)
            m_lastTimedPlace = m_lastPlace;
        return shift;
    }

private:
    int64_t m_newClock;
    double m_unitsPerMs;
    Follow m_follow;
    bool m_started = false;
    bool m_placed = false;
    int64_t m_origin = 0;     // own time minus counted place at the first timed frame
    int64_t m_lastTime = 0;   // the last own time seen
    int64_t m_lastPlace = 0;  // where the last frame went
    int64_t m_lastTimedPlace = 0;  // where the frame of the last own time went
};

}  // namespace Sorvane
}  // namespace Tavemo
