// The frame rate of a video stream as its own clock shows it: the decoding
// times (90 kHz) of its pictures, counted in decoding order, so that pictures
// shown in another order (B pictures) and pictures without a time of their
// own (a PES filled by size) do not disturb it. The rate that the stream
// states (parameter sets, sequence header) is kept while the clock agrees
// with it, for its exact fraction; a clock that runs otherwise (a camera
// whose parameter sets name a rate it does not keep) wins. A rate measured
// from the clock alone is the common rate it matches (30000/1001, 25, ...).
#pragma once

#include <cstdint>
#include <deque>

#include "codec/FrameRate.h"

namespace Tavemo {
namespace Lindqual {

class ClockFrameRate {
public:
    // Picture `index` (decoding order) is decoded at `ticks`. A picture that
    // repeats the time of the one before has none of its own and tells
    // nothing; a time that goes back (a new clock) or a pause of more than
    // ten frames starts the measurement again. The interval is the mean of
    // the last steps but those that skip a picture missing from the source,
    // so such a picture does not slow the rate.
    void Observe(int64_t index, int64_t ticks);

    // The rate as known after the pictures observed: `stated` while the clock
    // agrees with it (or has not shown a step yet), else the clock's. Before
    // the clock has shown a step, `aheadTicks` (when not negative), the time
    // of the PES that follows the last picture observed, gives the step. 0/0
    // when nothing tells.
    Codec::FrameRate Rate(Codec::FrameRate stated, int64_t aheadTicks = -1) const;

private:
    struct Point {
        int64_t index;
        int64_t ticks;
    };
    // From one picture with a time to the next.
    struct Step {
        double ticks;
        int64_t pictures;
    };
    // Ticks per picture over the usual steps kept, with the ticks they span
    // in `span`; 0 without a step.
    double Interval(double* span) const;
    // Interval worked out from the steps.
    double Measure(double* span) const;
    // Relative error that a measurement over `span` ticks may carry: a
    // clock counted in whole milliseconds is a tick off by up to 90 at each
    // end.
    static double Tolerance(double span);

    bool m_haveLast = false;
    Point m_last{0, 0};
    std::deque<Step> m_steps;
    // The interval of the steps before the last restart, until a new step
    // tells again.
    double m_lastInterval = 0;
    double m_lastSpan = 0;
    // Interval's answer for the steps as they stand, until they change.
    mutable bool m_intervalKnown = false;
    mutable double m_interval = 0;
    mutable double m_intervalSpan = 0;
};

}  // namespace Lindqual
}  // namespace Tavemo
