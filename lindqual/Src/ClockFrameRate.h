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
    // ten frames starts the measurement again.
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
    // Ticks per picture over the points kept; 0 with fewer than two.
    double Interval() const;
    // Relative error that a measurement over `span` ticks may carry: a
    // clock counted in whole milliseconds is a tick off by up to 90 at each
    // end.
    static double Tolerance(double span);

    std::deque<Point> m_points;
    // The interval of the points before the last restart, until two new ones
    // tell again.
    double m_lastInterval = 0;
    double m_lastSpan = 0;
};

}  // namespace Lindqual
}  // namespace Tavemo
