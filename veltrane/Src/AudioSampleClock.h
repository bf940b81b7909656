// The time line of an audio stream counted in its samples. It starts at the
// first frame's source time and runs on by the samples taken; where a frame's
// time lies beyond the samples before it by more than a frame and a half (the
// recorder lost or paused the sound), the samples from that frame on keep the
// gap. A time that goes back, that wobbles by less, or that jumps more than
// ten seconds ahead (a new clock, which the writers close up) moves nothing:
// stray stamps of a damaged source leave the line as it was. The transcoder
// times what it encodes by this line, and a target that carries such audio
// as it is (MVQ) times its frames by the same line, so that every target
// shows the sound at the same times.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace Tavemo {
namespace Veltrane {

class AudioSampleClock {
public:
    // Starts the line at a frame's time (ms), unless it runs already.
    void Start(int64_t timestampMs);
    // The next frame starts the line anew.
    void Stop() { m_started = false; }
    bool Started() const { return m_started; }
    // Samples taken since the line started.
    int64_t Taken() const { return m_samplesIn; }
    // The gap (ms, 0 for none) that a frame of `samples` samples at `rate`
    // whose source time is `timestampMs` opens before its first sample, as it
    // is about to be taken. Wobbles are judged by `judgedSamples` (at least
    // the frame's own samples; an encoder's frames where they are longer).
    int64_t GapBefore(int64_t timestampMs, int64_t samples, int64_t judgedSamples, int64_t rate) const;
    // A frame's samples taken, after a gap of `gapMs` before its first one.
    void Take(int64_t samples, int64_t gapMs);
    // The time (ms, rounded) of sample `sample`, counted from the first
    // taken, with the gaps before it (negative: before the first taken).
    int64_t TimeOf(int64_t sample, int64_t rate) const;
    // No time before sample `sample` is asked for again: the gaps up to it
    // are kept as one sum.
    void PassGapsUpTo(int64_t sample);
    // A frame carried as it is: the line started by it where it does not run,
    // its samples taken; answers the time of its first sample.
    int64_t Place(int64_t timestampMs, int64_t samples, int64_t rate);

private:
    int64_t GapsUpTo(int64_t sample) const;

    bool m_started = false;
    int64_t m_startMs = 0;
    int64_t m_samplesIn = 0;  // samples taken
    // From which sample on, how many ms later; those passed are summed in
    // m_gapsPassedMs.
    std::vector<std::pair<int64_t, int64_t>> m_gaps;
    int64_t m_gapsPassedMs = 0;
};

}  // namespace Veltrane
}  // namespace Tavemo
