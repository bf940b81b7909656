#include "StreamAnalzyer/MPEG-2/Mpeg2FrameTimes.h"

#include <algorithm>

namespace Tavemo {
namespace Lindqual {

namespace {

// PTS and DTS count 90 kHz ticks modulo 2^33.
constexpr uint64_t kClock = uint64_t(1) << 33;
constexpr uint64_t kSecond = 90000;
constexpr uint64_t kMs = 90;

void SetPts(PESHeaderSummary* t, uint64_t pts)
{
    t->pts = static_cast<uint32_t>(pts);
    t->ptsHigh = static_cast<uint32_t>(pts >> 32);
}

}  // namespace

bool Mpeg2FrameTimes::Open(PESHeaderSummary* t, bool placeUntimed)
{
    // A stamp far from those believed before is doubtful until the next PES
    // shows whether the clock did move. A stamp of 0 is a time like any
    // other (a muxer that starts its clock at 0).
    if (t->hasPts) {
        if (m_ptsGuard.IsNear(FullPts(*t))) {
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
    // left it out): the frame is decoded and shown one usual step after the
    // frame before, never at time 0, which would throw the stream's time line
    // back and forth by all it has played.
    if (!m_decodingLine.KnowsStep()) {
        return false;
    }
    const uint64_t decoding = m_decodingLine.Expected();
    m_decodingLine.Take(decoding);
    SetPts(t, decoding);
    t->ptsMinusDts = 0;
    return true;
}

void Mpeg2FrameTimes::Judge(PESHeaderSummary* t, uint64_t next)
{
    const uint64_t far = FullPts(*t);
    if (m_ptsGuard.WasJump(far, next)) {
        m_ptsGuard.TakeJump(far, 0);
        Jumped((far - static_cast<uint64_t>(static_cast<int64_t>(t->ptsMinusDts))) & (kClock - 1));
    } else {
        SetPts(t, m_ptsGuard.Expected());
    }
    TakeDecoding(t);
    m_far = false;
}

void Mpeg2FrameTimes::TakeDecoding(PESHeaderSummary* t)
{
    uint64_t pts = FullPts(*t);
    uint64_t decoding = (pts - static_cast<uint64_t>(t->ptsMinusDts)) & (kClock - 1);
    const uint64_t given = pts;
    TakeDecoding(&pts, &decoding, t->badDts);
    if (pts != given) {
        SetPts(t, pts);
    }
    if (m_decodingLine.KnowsStep()) {
        t->ptsMinusDts = static_cast<int32_t>((pts - decoding) & (kClock - 1));
    }
}

namespace {

// A time judged modulo 2^33 put back on the turn of the clock the caller's
// time was on (callers that count on across wraps hand times past 2^33).
uint64_t OnTurnOf(uint64_t judged, uint64_t given)
{
    if (given < kClock) {
        return judged;
    }
    return given + static_cast<uint64_t>(Mpeg2ClockDifference(judged, given));
}

}  // namespace

void Mpeg2FrameTimes::TakeDecoding(uint64_t* ptsInOut, uint64_t* decodingInOut, bool badDts)
{
    const uint64_t givenPts = *ptsInOut;
    const uint64_t givenDecoding = *decodingInOut;
    TakeDecodingOnClock(ptsInOut, decodingInOut, badDts);
    *ptsInOut = OnTurnOf(*ptsInOut, givenPts);
    *decodingInOut = OnTurnOf(*decodingInOut, givenDecoding);
}

void Mpeg2FrameTimes::TakeDecodingOnClock(uint64_t* ptsInOut, uint64_t* decodingInOut, bool badDts)
{
    // Further back than this, the clock was set back (a new recording).
    constexpr uint64_t kRestart = 10 * 90000;
    auto ahead = [](uint64_t a, uint64_t b) {  // a after b
        const uint64_t d = (a - b) & (kClock - 1);
        return d != 0 && d < kClock / 2;
    };
    uint64_t pts = *ptsInOut & (kClock - 1);
    uint64_t decoding = *decodingInOut & (kClock - 1);
    const uint64_t fromJump = (decoding - m_jumpedTo) & (kClock - 1);
    if (m_jumped && std::min(fromJump, kClock - fromJump) <= kSecond) {
        m_jumped = false;
        m_decodingLine.TakeJump(decoding, 0);
        *ptsInOut = pts;
        *decodingInOut = decoding;
        return;
    }
    if (m_decodingLine.KnowsStep()) {
        // A DTS past the PTS or seconds before it is damaged: the frame is
        // decoded one usual step after the one before, but never after it
        // is shown.
        if (badDts) {
            const uint64_t expected = m_decodingLine.Expected();
            decoding = ahead(expected, pts) ? pts : expected;
        }
        // A damaged DTS (or PTS) behind the frame before is moved one usual
        // step after it, but not past the frame's own presentation; a frame
        // shown before the one decoded last is decoded just after it. (Steps
        // of a millisecond between frames shown apart make the writers
        // stretch the frames around them.) The frame is shown no earlier
        // than it is decoded.
        const uint64_t last = m_decodingLine.Last();
        const uint64_t back = (last - decoding) & (kClock - 1);
        if (!ahead(decoding, last) && back < kRestart) {
            const uint64_t expected = m_decodingLine.Expected();
            if (!ahead(pts, last)) {
                decoding = (last + kMs) & (kClock - 1);
            } else {
                decoding = ahead(expected, pts) ? pts : expected;
            }
        }
        if (ahead(decoding, pts)) {
            pts = decoding;
        }
    }
    m_decodingLine.Take(decoding);
    *ptsInOut = pts;
    *decodingInOut = decoding;
}

}  // namespace Lindqual
}  // namespace Tavemo
