#include "StreamAnalzyer/MPEG-2/Mpeg2FrameTimes.h"

#include <algorithm>

namespace Tavemo {
namespace Lindqual {

namespace {

constexpr uint64_t kSecond = 90000;
constexpr uint64_t kMs = 90;

// a after b.
bool Ahead(uint64_t a, uint64_t b)
{
    return Mpeg2LineDifference(a, b) > 0;
}

}  // namespace

bool Mpeg2FrameTimes::Open(PESHeaderSummary* t, bool placeUntimed, double frameTicks)
{
    m_placed = false;
    // A stamp far from those believed before is doubtful until the next PES
    // shows whether the clock did move. A stamp of 0 is a time like any
    // other (a muxer that starts its clock at 0).
    const bool doubtFirst = m_doubtFirst && !m_ptsGuard.HasLast();
    m_doubtFirst = false;
    if (t->hasPts) {
        m_placedCarry = 0;
        if (!doubtFirst && m_ptsGuard.IsNear(FullPts(*t))) {
            m_ptsGuard.Take(FullPts(*t));
            TakeDecoding(t);
        } else {
            m_far = true;
        }
        return true;
    }
    if (!placeUntimed) {
        return true;
    }
    // No time stamp (damage cleared the PES header's flags, or the muxer
    // left it out): the frame is decoded and shown one frame after the frame
    // before, never at time 0, which would throw the stream's time line back
    // and forth by all it has played. A muxer that stamps only some frames
    // (key pictures) makes the step between stamps many frames long: the
    // frame interval the caller knows places them, and the stamps' judge
    // takes the times given, so that the next stamp lies where the frames
    // before it lead.
    if (frameTicks > 0 && m_decodingLine.HasLast()) {
        const double ticks = m_placedCarry + frameTicks;
        const auto whole = static_cast<uint64_t>(ticks);
        m_placedCarry = ticks - static_cast<double>(whole);
        const uint64_t decoding = m_decodingLine.Last() + whole;
        m_decodingLine.Take(decoding);
        m_ptsGuard.Take(decoding);
        SetFullPts(t, decoding);
        t->ptsMinusDts = 0;
        m_placed = true;
        return true;
    }
    if (!m_decodingLine.KnowsStep()) {
        return false;
    }
    const uint64_t decoding = m_decodingLine.Expected();
    m_placed = true;
    m_decodingLine.Take(decoding);
    SetFullPts(t, decoding);
    t->ptsMinusDts = 0;
    return true;
}

void Mpeg2FrameTimes::Spans(uint64_t ticks, uint64_t frameTicks, bool whole)
{
    if (m_far) {
        m_farSpan = ticks;
        m_farFrameTicks = frameTicks;
        m_farWhole = whole && frameTicks != 0;
        return;
    }
    m_ptsGuard.Spans(ticks);
    m_ptsGuard.SoundFrames(frameTicks, whole);
}

void Mpeg2FrameTimes::Judge(PESHeaderSummary* t, uint64_t next)
{
    const uint64_t far = FullPts(*t);
    // Sound whose frames state their length: a stamp off the line where the
    // stamp after it goes on with that line is damage, and its frames follow
    // those before as they end. Where the stamp after it does not keep the
    // line (damage took frames that the line counted on), one within the
    // usual steps stands, as a far one does that the clock moved to.
    // (Without a stamp after it, its frames went out at it, as for pictures.)
    const uint64_t farSpan = m_farSpan;
    const bool sound = m_farSpan != 0 && m_farWhole && next != far;
    m_farSpan = 0;
    if (!m_ptsGuard.HasLast()) {
        // The stream's first stamp, far from the clock at its arrival: the
        // frames under it end where the stamp after it begins, unless it
        // lies where they end (a muxer whose stamps keep away from its
        // clock). Frames of unknown length, or of a PES a loss cut, keep it.
        const auto tolerance = static_cast<int64_t>(3 * m_farFrameTicks);
        const int64_t off = Mpeg2LineDifference(next, far + farSpan);
        if (sound && next > farSpan && (off > tolerance || off < -tolerance)) {
            SetFullPts(t, next - farSpan);
        }
        m_ptsGuard.Take(FullPts(*t));
    } else if (sound && m_ptsGuard.LineGoesOnAt(farSpan, next)) {
        SetFullPts(t, m_ptsGuard.Expected());
    } else if (m_ptsGuard.IsRoughlyNear(far)) {
        m_ptsGuard.Take(far);
    } else if (m_ptsGuard.WasJump(far, next)) {
        m_ptsGuard.TakeJump(far, 0);
        Jumped(far - static_cast<uint64_t>(static_cast<int64_t>(t->ptsMinusDts)));
    } else if (farSpan != 0 && m_ptsGuard.KeepsSoundLine()) {
        // Sound: its frames follow those before, where they end (one usual
        // step of a PES that many frames share would lay them over those).
        SetFullPts(t, m_ptsGuard.Expected());
    } else if (!t->hasDts && m_decodingLine.KnowsStep()) {
        // A PES without a decoding time is decoded when it is shown: a
        // picture whose lost stamp was of that kind (a B picture no other
        // refers to, in a stream that reorders) is decoded one usual step
        // after the picture before. The next presentation time in display
        // order would put it, and push every picture decoded after it, as
        // far ahead as the reordering reaches.
        SetFullPts(t, m_decodingLine.Expected());
    } else {
        SetFullPts(t, m_ptsGuard.Expected());
    }
    m_ptsGuard.Spans(farSpan);
    // Frames of it that a loss took are not on the line.
    m_ptsGuard.SoundFrames(m_farFrameTicks, m_farWhole);
    m_farWhole = false;
    m_farFrameTicks = 0;
    TakeDecoding(t);
    m_far = false;
}

void Mpeg2FrameTimes::TakeDecoding(PESHeaderSummary* t)
{
    uint64_t pts = FullPts(*t);
    uint64_t decoding = pts - static_cast<uint64_t>(static_cast<int64_t>(t->ptsMinusDts));
    const uint64_t given = pts;
    if (!TakeStated(&pts, &decoding, !(t->hasPts && !t->hasDts), t->badDts)) {
        t->ptsMinusDts = 0;
        return;
    }
    if (pts != given) {
        SetFullPts(t, pts);
    }
    if (m_decodingLine.KnowsStep()) {
        t->ptsMinusDts = static_cast<int32_t>(Mpeg2LineDifference(pts, decoding));
    }
}

bool Mpeg2FrameTimes::TakeStated(uint64_t* pts, uint64_t* decoding, bool decodingStated, bool badDts)
{
    // A picture shown before the one decoded last whose PES leaves its
    // decoding time out (a muxer that writes only presentation times, or
    // writes them only where the two differ, or on some pictures only): its
    // presentation time is handed on as it stands, and the conversion
    // derives the decoding times the stream leaves out from the order of the
    // pictures. Whether the stream states a DTS elsewhere makes no
    // difference here.
    if (!decodingStated) {
        *decoding = *pts;
        if (m_decodingLine.KnowsStep() && !m_jumped) {
            const int64_t behind = Mpeg2LineDifference(m_decodingLine.Last(), *pts);
            if (behind >= 0 && behind < static_cast<int64_t>(kSecond)) {
                return false;
            }
        }
    }
    TakeDecoding(pts, decoding, badDts, decodingStated);
    return true;
}

void Mpeg2FrameTimes::TakeDecoding(uint64_t* ptsInOut, uint64_t* decodingInOut, bool badDts)
{
    TakeDecoding(ptsInOut, decodingInOut, badDts, false);
}

void Mpeg2FrameTimes::TakeDecoding(uint64_t* ptsInOut, uint64_t* decodingInOut, bool badDts, bool stated)
{
    // Further back than this, the clock was set back (a new recording).
    constexpr int64_t kRestart = 10 * 90000;
    // A decoding time further before the presentation than this is no
    // reordering.
    constexpr int64_t kReorder = 10 * 90000;
    uint64_t pts = *ptsInOut;
    uint64_t decoding = *decodingInOut;
    const int64_t fromJump = Mpeg2LineDifference(decoding, m_jumpedTo);
    if (m_jumped && fromJump <= static_cast<int64_t>(kSecond) && fromJump >= -static_cast<int64_t>(kSecond)) {
        m_jumped = false;
        m_decodingLine.TakeJump(decoding, 0);
        NoteDecoding(pts, decoding, stated);
        return;
    }
    if (m_decodingLine.KnowsStep()) {
        // A DTS past the PTS is damaged, and so is one more than ten seconds
        // before it unless it goes on from the frame before by about the
        // usual step (the pictures a recorder coded ahead of its pause keep
        // their decoding times on the old clock): the frame is decoded one
        // usual step after the one before, but never after it is shown.
        const int64_t early = Mpeg2LineDifference(pts, decoding);
        if (early > kReorder &&
            !(Ahead(decoding, m_decodingLine.Last()) && m_decodingLine.IsNear(decoding))) {
            badDts = true;
        }
        if (badDts) {
            const uint64_t expected = m_decodingLine.Expected();
            decoding = Ahead(expected, pts) ? pts : expected;
        }
        // A damaged DTS (or PTS) behind the frame before is moved one usual
        // step after it, but not past the frame's own presentation; a frame
        // shown before the one decoded last is decoded just after it. (Steps
        // of a millisecond between frames shown apart make the writers
        // stretch the frames around them.) The frame is shown no earlier
        // than it is decoded.
        const uint64_t last = m_decodingLine.Last();
        const int64_t back = Mpeg2LineDifference(last, decoding);
        if (back >= 0 && !badDts && StepsBackFromOwnTime(pts, decoding, back)) {
            // The decoding times taken as presentation times were too late:
            // the stream's own decoding time stands, and the line goes on
            // from it at its usual step.
            m_decodingLine.TakeJump(decoding, m_decodingLine.Step());
            NoteDecoding(pts, decoding, stated);
            return;
        }
        if (back >= 0 && back < kRestart) {
            const uint64_t expected = m_decodingLine.Expected();
            if (!Ahead(pts, last)) {
                decoding = last + kMs;
            } else {
                decoding = Ahead(expected, pts) ? pts : expected;
            }
        }
        if (Ahead(decoding, pts)) {
            pts = decoding;
        }
    }
    m_decodingLine.Take(decoding);
    NoteDecoding(pts, decoding, stated);
    *ptsInOut = pts;
    *decodingInOut = decoding;
}

bool Mpeg2FrameTimes::StepsBackFromOwnTime(uint64_t pts, uint64_t decoding, int64_t back) const
{
    // A PES with a presentation time only is decoded when it is shown, and
    // so is one whose two times are alike. A muxer that leaves out decoding
    // times it cannot write (GStreamer's, for the first pictures of a stream
    // whose decoding starts before 0) gives the first pictures their
    // presentation times: the next decoding time the stream states, or the
    // presentation time of a picture shown before the one taken last, lies
    // behind them. It is believed where it goes back less than a second, and
    // not behind a decoding time the stream stated before.
    return m_lastWasShownTime && (Ahead(pts, decoding) || Ahead(m_lastShown, pts)) &&
           back < static_cast<int64_t>(kSecond) && (!m_lastStated || !Ahead(*m_lastStated, decoding));
}

void Mpeg2FrameTimes::NoteDecoding(uint64_t pts, uint64_t decoding, bool stated)
{
    m_lastWasShownTime = pts == decoding && !stated;
    m_lastShown = pts;
    if (!m_lastWasShownTime)
        m_lastStated = decoding;
}

}  // namespace Lindqual
}  // namespace Tavemo
