// The pictures of a writer that keeps one picture rate for the whole file
// (AVI: a chunk a frame, at the rate the first pictures settle on). Where
// the pictures' own times run ahead of that count (a gap in the recording) the writer holds
// the missing places with empty chunks, so later pictures keep their times;
// but it cannot take a place back: where pictures come faster than the rate
// (a recorder that raised its rate while recording, a clock running fast),
// each is shown later than its time by what those before it fell behind, and
// the sound beside them runs ahead. The watch follows that lag picture by
// picture, as the writer places them, and counts the pictures that are
// shown so late that a viewer sees it.
#pragma once

#include <cstdint>
#include <vector>

#include "LongestGap.h"
#include "codec/FrameRate.h"

namespace Tavemo {
namespace Veltrane {

// What the watch found: how many pictures are shown late, the most any of
// them is, and the rate the writer keeps.
struct ConvLatePictures {
    int64_t pictures = 0;
    int64_t mostMs = 0;
    Codec::FrameRate rate;
};

class KeptRateWatch {
public:
    // Half a second between a picture and its sound is plain to see; a
    // writer's count may leave a picture a frame and a half off its time
    // before it follows the time, so that much is never named either.
    static constexpr double kPlainMs = 500.0;
    // Times that jump further than this, or back by more than ten frames,
    // start a new clock: the writers close such jumps up.
    static constexpr int64_t kNewClockMs = Media::kLongestGapMs;

    // A picture the writer kept, in the writer's order: `decodingMs` its
    // decoding time, -1 when it has none (it keeps its counted place);
    // `shownMs` and `writerMs` its presentation and decoding times as the
    // writer reads them from the record (a record's time 0 is the time 0
    // there, where here it tells no time); `rate` the rate its record states.
    void Take(int64_t decodingMs, int64_t shownMs, int64_t writerMs, Codec::FrameRate rate);
    // The writer holds the pictures while its rate settles.
    bool RateSettled() const { return m_keptRate.Settled(); }
    // What was found, the pictures still held placed as the writer places
    // them at its end.
    ConvLatePictures Found() const;

private:
    struct Held {
        int64_t decodingMs;
    };
    // The picture in the place the writer gives it, at the rate kept.
    void Place(int64_t decodingMs);

    Codec::KeptFrameRate m_keptRate;
    std::vector<Held> m_held;  // pictures placed once the rate settles
    bool m_timed = false;     // a picture with a time came
    double m_stepMs = 0;      // of the kept rate; 0 not known: nothing is counted
    int64_t m_lastMs = 0;     // the last picture's time (counted on where it had none)
    double m_lagMs = 0;       // how much later than its time the last picture is shown
    double m_seenLagMs = 0;   // the same as the writer sees it, from where it last took a new clock
    ConvLatePictures m_found;
};

}  // namespace Veltrane
}  // namespace Tavemo
