// Times of H.264 and H.265 pictures cut out of PES payloads that are filled
// by size (ffmpeg's program streams): only the first picture that begins in a
// PES owns the PES's times, the others have none of their own. Such a picture
// is shown where its picture order count puts it, counted from the last
// picture with a time (or, where the count starts again, one frame after the
// latest picture shown), and decoded one frame after the picture before it,
// never before it and never after its own presentation. A PES that states a
// PTS only is the count's reference as well, but its time is no decoding
// time: the pictures are decoded counted on from the last PES that stated
// one, and where none did yet they keep their presentation times alone. The
// frame rate is taken as constant: as observed between pictures with times,
// else as the parameter set's timing states.
#pragma once

#include <cstdint>

namespace Tavemo {
namespace Lindqual {

class PocPictureTimer {
public:
    struct Picture {
        int32_t poc = 0;        // picture order count
        bool restart = false;   // the count starts again with this picture (IDR)
        bool timed = false;     // the picture holds its PES's times
        uint64_t pts = 0;       // 90 kHz, when timed
        uint64_t dts = 0;
        bool dtsStated = true;  // the PES stated its DTS (else dts is its PTS)
    };

    // Counts of the picture order per frame: 2 for H.264 (one per field), 1
    // for H.265.
    explicit PocPictureTimer(int countsPerFrame) : m_countsPerFrame(countsPerFrame > 0 ? countsPerFrame : 1) {}

    // The frame interval the stream states, ticks per frames (90 kHz); used
    // while none has been observed. Ignored when not positive.
    void SetStatedFrame(int64_t ticks, int64_t frames);

    // Times (90 kHz) of the next picture in decoding order; false when it
    // cannot be placed (no picture with a time before it, or a count too far
    // from the one of the reference).
    bool Place(const Picture& picture, uint64_t* pts, uint64_t* dts);
    // Whether the decoding time Place gave last is the stream's: stated by
    // the picture's PES, or counted on from a picture whose PES stated one.
    // Else it is the picture's presentation time, and the conversion's
    // decoding time line derives its decoding time from the order of the
    // pictures.
    bool DecodingKnown() const { return m_decodingKnown; }

    // True once the stream has shown pictures decoded in another order than
    // they are shown (a PES whose decoding time differs from its
    // presentation time, or a count that goes back).
    bool Reordered() const { return m_reordered; }

private:
    // ticks / units, units > 0; ticks 0 for none.
    struct Rate {
        int64_t ticks = 0;
        int64_t units = 0;
        bool known() const { return ticks > 0 && units > 0; }
    };
    static int64_t Scale(int64_t n, const Rate& rate);
    static bool Plausible(int64_t ticks, int64_t units, int64_t countsPerFrame);
    Rate FrameRate() const;
    Rate CountRate() const;

    int64_t m_countsPerFrame;
    bool m_reordered = false;
    Rate m_stated;
    Rate m_observedFrame;   // decoding times: ticks per picture
    static constexpr int kFrameSteps = 8;
    Rate m_frameSteps[kFrameSteps];  // the last steps between pictures with times
    int m_frameStepCount = 0;
    int m_nextFrameStep = 0;
    Rate m_observedCount;   // presentation times: ticks per count
    // The last steps of the count between pictures with times; the middle
    // one is the count's rate.
    static constexpr int kCountSteps = 7;
    static constexpr int kMinCountSteps = 3;
    Rate m_countSteps[kCountSteps];
    int m_countStepCount = 0;
    int m_nextCountStep = 0;
    void ObserveCount(const Rate& rate);
    // A stamp the count did not take: the next one that goes on from it
    // rather than from the reference shows the reference was the damaged one.
    bool m_doubtValid = false;
    int32_t m_doubtPoc = 0;
    int64_t m_doubtPts = 0;
    // The longest a picture with a time of its own was held back (ticks),
    // over the pictures whose PES stated their decoding times.
    int64_t m_maxReorder = 0;
    int64_t m_statedDecoding = 0;
    // The reference of the current count: a picture with a time, or one frame
    // after the latest shown where the count started again.
    bool m_refValid = false;
    bool m_refTimed = false;
    int32_t m_refPoc = 0;
    int64_t m_refPts = 0;
    bool m_havePrevPoc = false;
    int32_t m_prevPoc = 0;
    bool m_anyPlaced = false;
    bool m_timedDtsValid = false;
    int64_t m_lastTimedDts = 0;
    int64_t m_sinceTimed = 0;   // pictures since the last one with a time, this one counted
    int64_t m_lastDts = 0;
    int64_t m_maxPts = 0;
    bool m_decodingKnown = true;
};

}  // namespace Lindqual
}  // namespace Tavemo
