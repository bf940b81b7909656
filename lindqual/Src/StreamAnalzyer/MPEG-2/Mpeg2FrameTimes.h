// The times of the frames of one MPEG-2 elementary stream (transport or
// program stream), as their PES headers give them, with what damage did to
// them undone. A stamp far from those believed before is doubtful until the
// stamp after it shows whether the clock moved; a frame whose PES lost its
// stamp follows the frame before by the stream's usual step; decoding times
// only go forward, since the writers take one that goes back for a jump of
// the clock and shift all that follows. All times are 90 kHz ticks counted
// on across the wraps of the clock (the times of the program's clock line).
#pragma once

#include <cstdint>
#include <optional>

#include "StreamAnalzyer/MPEG-2/CPESParser.h"
#include "StreamAnalzyer/MPEG-2/MPEG2Common.h"

namespace Tavemo {
namespace Lindqual {

class Mpeg2FrameTimes {
public:
    // The frame that begins now has the times `t` of its PES. Times believed
    // or given are left in `t`. A frame without a stamp is given one after
    // the frame before when `placeUntimed` (MPEG-2 pictures are placed by
    // their temporal_reference instead): `frameTicks` later where the caller
    // knows the stream's frame interval (from its clock over the stamped
    // frames, or the rate it states), else one usual step; false when it
    // needs one and neither is known yet: such a frame is dropped and
    // counted lost.
    bool Open(PESHeaderSummary* t, bool placeUntimed, double frameTicks = 0);
    // The frame opened last was given its times, its PES had none.
    bool Placed() const { return m_placed; }
    // The stamp of the frame opened last is far from those believed before.
    bool Doubtful() const { return m_far; }
    // The stamp of the next frame opened, should it be the stream's first,
    // lies far from the program's clock where it arrived (and from the
    // stamps of the program's other streams): nothing before it judges it,
    // and it is doubtful as a far one is until the stamp after it shows
    // whether its frames end there.
    void DoubtFirstStamp() { m_doubtFirst = true; }
    // The doubtful stamp is the stream's first.
    bool DoubtfulFirst() const { return m_far && !m_ptsGuard.HasLast(); }
    // The doubtful stamp is given up with its frame (no stamp after it
    // judges it): the next one stamped starts the line.
    void Abandon()
    {
        m_far = false;
        m_farSpan = 0;
        m_farWhole = false;
        m_farFrameTicks = 0;
    }
    // `next` is the stamp of the PES after the doubtful times `t`: they stand
    // when it shows the clock moved, else damage changed them and the frame
    // is taken to be one step after the last stamp believed.
    void Judge(PESHeaderSummary* t, uint64_t next);
    // Takes a frame's presentation and decoding times into the line. A DTS
    // that `badDts` says is damaged is put one usual step after the frame
    // before; one that goes back behind the frame before is moved just after
    // it, and the frame is shown no earlier than it is decoded. The decoding
    // times a stream leaves out are not made up here: a frame with one time
    // keeps it (the conversion's decoding time line derives the missing ones
    // from the order of the pictures).
    void TakeDecoding(uint64_t* pts, uint64_t* decoding, bool badDts);
    // Takes a frame's times as its PES stated them: its presentation time,
    // and its decoding time where `decodingStated`. A frame whose PES stated
    // none keeps its one time (decoding = pts): the conversion's decoding
    // time line derives it from the order of the pictures. A frame shown
    // before the one decoded last is handed on as it stands, not taken into
    // the line: false for it.
    bool TakeStated(uint64_t* pts, uint64_t* decoding, bool decodingStated, bool badDts);
    // A stamp far from those before, `at`, was shown to be a move of the
    // clock (a recorder restarted): the first decoding time near it starts
    // the line again, whichever way the clock went.
    void Jumped(uint64_t at)
    {
        m_jumped = true;
        m_jumpedTo = at;
    }
    // The frames of the PES opened last play `ticks` (a PES of sound holds
    // as many codec frames as the muxer gathered under its one stamp), each
    // `frameTicks` where their headers state it (0 where not), all of them
    // unless a loss took bytes of the PES (`whole` false). Told before its
    // stamp is judged: the frames of a doubtful stamp tell where the stamp
    // after it lies if the clock did move.
    void Spans(uint64_t ticks, uint64_t frameTicks, bool whole);
    // A usual step has been seen: a frame without a time can be placed.
    bool KnowsStep() const { return m_decodingLine.KnowsStep(); }
    // The decoding time one usual step after the last frame.
    uint64_t NextDecoding() const { return m_decodingLine.Expected(); }

private:
    // TakeDecoding on a PES header's times.
    void TakeDecoding(PESHeaderSummary* t);
    // `stated`: the frame's decoding time is the stream's own, also where
    // it is its presentation time (its PES stated a DTS, or an FLV tag's
    // time); else one time alike may be a presentation time taken for a
    // decoding time, which a later decoding time stepping back shows.
    void TakeDecoding(uint64_t* pts, uint64_t* decoding, bool badDts, bool stated);
    // A decoding time `back` ticks behind the last one taken is the stream's
    // own, and the last one was a presentation time taken for it.
    bool StepsBackFromOwnTime(uint64_t pts, uint64_t decoding, int64_t back) const;
    void NoteDecoding(uint64_t pts, uint64_t decoding, bool stated);

    // Judges the stamps of the frames.
    Mpeg2PtsGuard m_ptsGuard;
    bool m_far = false;
    bool m_doubtFirst = false;
    // What the frames of the doubtful stamp play.
    uint64_t m_farSpan = 0;
    bool m_farWhole = false;  // and they are all its PES held, of a stated length
    uint64_t m_farFrameTicks = 0;  // each of them
    // The decoding times of the frames taken.
    Mpeg2PtsGuard m_decodingLine;
    bool m_jumped = false;
    uint64_t m_jumpedTo = 0;
    bool m_placed = false;
    // The last frame taken was decoded at its presentation time, which it
    // did not state as its decoding time; the last decoding time before its
    // presentation that a frame stated (a step back behind it is damage,
    // never the stream's own time).
    bool m_lastWasShownTime = false;
    std::optional<uint64_t> m_lastStated;
    uint64_t m_lastShown = 0;  // the presentation time of the last frame taken
    // The fraction of a tick the frames placed by a frame interval carry
    // (30000/1001 pictures a second are 3003 ticks, 24000/1001 3753.75).
    double m_placedCarry = 0;
};

}  // namespace Lindqual
}  // namespace Tavemo
