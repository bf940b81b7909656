// What the MPEG-2 system-layer parsers share: their log line, the limit on
// the bytes they hold for one frame, big-endian reads of bytes already known
// to be there, and the seven-field date-time they stamp on frames.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

#include "Baskel3/Log.h"
#include "CLogicData.h"
#include "LQFrameInfo.h"

namespace Tavemo {
namespace Lindqual {

inline const char* Mpeg2LogFileName(const char* path)
{
    const char* name = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '/') {
            name = p + 1;
        }
    }
    return name;
}

inline int Mpeg2LogThreadId()
{
    return static_cast<int>(::syscall(SYS_gettid));
}

// Input held back for one frame, and the largest frame assembled, before the
// parsers give up on it: a stream that never completes a frame must not pile
// up in memory.
constexpr int kMpeg2MaxHeldBytes = 0x500000;

// The largest picture assembled: 4K pictures of high quality run to 8 MB
// and more. Only the picture being gathered is held this long.
constexpr int kMpeg2MaxPictureBytes = 32 << 20;

// Validity of a frame that lost its end: the assembly limit or the end of the
// stream cut it short. Converters skip it; the index does not keep it.
constexpr int32_t kTruncatedFrameValidity = 12;

// Validity of a picture whose packets were partly lost: its header and start
// are whole, some of its payload is not. Converters skip it, but a key
// picture whose parameter sets hold still starts the pictures after it.
constexpr int32_t kHoleInsideValidity = 14;

// Validity of an audio frame whose header states another codec, sample rate
// or channel count than its stream's, where no frames of that kind go on
// after it: damage changed its header. It goes on with its stream's codec,
// rate and channels; converters skip it and count it damaged.
constexpr int32_t kOtherKindAudioValidity = 15;

// PES and pack clocks count 90 kHz ticks modulo 2^33: they wrap every 26.5
// hours of a recorder that keeps running.
constexpr uint64_t kMpeg2ClockTicks = uint64_t(1) << 33;

// a - b on that clock, the shorter way round: in [-2^32, 2^32).
inline int64_t Mpeg2ClockDifference(uint64_t a, uint64_t b)
{
    const uint64_t d = (a - b) & (kMpeg2ClockTicks - 1);
    return d < kMpeg2ClockTicks / 2 ? static_cast<int64_t>(d)
                                    : static_cast<int64_t>(d) - static_cast<int64_t>(kMpeg2ClockTicks);
}

// a - b of two times counted on across the wraps of the clock (times of a
// clock line, and times taken from them): the plain difference, which holds
// for a time a little before 0 as well (a DTS before a first PTS of 0).
inline int64_t Mpeg2LineDifference(uint64_t a, uint64_t b)
{
    return static_cast<int64_t>(a - b);
}

// The clock of one program counted on across its wraps, so that the times
// handed on keep going forward: each time is placed nearest the one taken
// before it. The streams of a program share one line, so that a wrap that
// falls between a picture's PTS and DTS, or between the video and the audio,
// moves them all alike. A clock that starts at 0 (a muxer that counts from
// its first picture, within a tenth of a second) may have frames a little
// before its first time, just below the wrap (sound that an encoder put ahead
// of the first picture, whose PES may come after it): such a line starts
// kLiftedLineStartMs on (a turn of the clock), so that they keep their place
// before it as the small negative times they are, and the clock modulo 2^33
// stays the source's own: the writers of program and transport streams start
// where the source starts, and a stamp compared with the pack clock compares
// as it stood. (Times a turn on lie well inside the 65536 ms that MVQ counts
// too, 23.3 s into it.) A time before the line's start stays as it is.
// A move of more than a quarter of the clock (6.6 hours) is the clock set
// anew (a recorder restarted) or a damaged stamp, not a wrap: the time stays
// in the turn of the clock the line is in, and the line follows it only once
// the next time lies near it too; a time that comes back near the line shows
// the far one was damage, and the line goes on as before it (a damaged stamp
// just before a wrap would otherwise take the line's turn with it).
class Mpeg2ClockLine {
public:
    static constexpr uint64_t kLiftBelow = 9000;
    static constexpr uint64_t kLift = uint64_t(kLiftedLineStartMs) * 90;
    static_assert(kLift >= kMpeg2ClockTicks && kLift < kMpeg2ClockTicks + 90, "a turn, in whole milliseconds");

    uint64_t Unwrap(uint64_t ticks)
    {
        ticks &= kMpeg2ClockTicks - 1;
        if (!m_started) {
            m_started = true;
            m_lift = ticks < kLiftBelow ? kLift : 0;
            m_last = ticks + m_lift;
            m_first = m_last;
            return m_last;
        }
        // The clock's own count of the line's last time (modulo 2^33).
        int64_t moved = Mpeg2ClockDifference(ticks, m_last - m_lift);
        if (Far(moved)) {
            if (!m_haveFar || Far(Mpeg2ClockDifference(ticks, m_far - m_lift))) {
                const uint64_t turn = m_last >= m_lift ? (m_last - m_lift) & ~(kMpeg2ClockTicks - 1) : 0;
                m_far = turn + ticks + m_lift;
                m_haveFar = true;
                return m_far;
            }
            // The clock did move: the line goes on from the far time.
            m_last = m_far;
            moved = Mpeg2ClockDifference(ticks, m_last - m_lift);
        }
        m_haveFar = false;
        const bool broken = m_broken;
        m_broken = false;
        if (moved < 0 && static_cast<uint64_t>(-moved) > m_last) {
            if (broken) {
                // The new clock of a break the muxer flagged lies before the
                // line's start: it counts on from the turn after, so that
                // its own wrap goes on forward.
                m_last = m_last + kMpeg2ClockTicks - static_cast<uint64_t>(-moved);
                return m_last;
            }
            return ticks;
        }
        m_last = static_cast<uint64_t>(static_cast<int64_t>(m_last) + moved);
        return m_last;
    }

    // The muxer flagged a break of the clock (a PCR's discontinuity_indicator):
    // the next time placed is the new clock's.
    void NoteBreak() { m_broken = true; }

    // The program's first time on the line: where its streams began.
    bool Started() const { return m_started; }
    uint64_t First() const { return m_first; }
    // The time placed last.
    uint64_t Last() const { return m_last; }

private:
    static bool Far(int64_t moved)
    {
        constexpr int64_t kMaxMove = static_cast<int64_t>(kMpeg2ClockTicks / 4);
        return moved > kMaxMove || moved < -kMaxMove;
    }
    bool m_started = false;
    // Added to every time of a line that started within the clock's first second.
    uint64_t m_lift = 0;
    uint64_t m_first = 0;
    uint64_t m_last = 0;
    // The last time far from the line, as placed, until the next time shows
    // whether the clock moved.
    bool m_haveFar = false;
    uint64_t m_far = 0;
    bool m_broken = false;
};

// A frame's presentation minus decoding time in milliseconds, as the
// difference of the two times each cut to milliseconds the way `timestamp`
// is (so that the decoding times derived from it never step back).
inline int32_t Mpeg2CompositionOffsetMs(uint64_t pts, int32_t ptsMinusDts)
{
    if (ptsMinusDts <= 0) {
        return 0;
    }
    const uint64_t delta = static_cast<uint64_t>(ptsMinusDts);
    if (pts < delta) {
        return static_cast<int32_t>(delta / 90);
    }
    return static_cast<int32_t>(pts / 90 - (pts - delta) / 90);
}

// Judges the PES time stamps of one stream, counted on across the wraps of
// the clock. Damage to a time stamp's bytes throws it seconds or hours away
// from its neighbours, and the frames after it would follow it. A stamp is
// far when it lies further than eight of the stream's usual steps and than
// one second from where the next step puts it, one usual step after the last
// one believed (so that a stamp damage moved back is as far as one it moved
// forward by as much); a real break of the clock (a recorder
// restarted, a stream whose steps are long) shows in the stamp after it,
// which lies near it (as near as a stamp near the last one believed lies to
// where it is expected) and nearer to it than to the last one believed. Two
// stamps damage threw far apart do not confirm each other. The stamps of
// sound whose frames state their length keep a tighter line: once the frames
// since the last stamp believed are known, a stamp further than a few frames
// from where they end is far (one PES of sound may hold a second of frames,
// so that eight of its steps would let a stamp damage moved by seconds pass).
class Mpeg2PtsGuard {
public:
    // Judged at once: a far stamp is believed only once the next one shows
    // the clock did move.
    bool Believe(uint64_t pts)
    {
        if (IsNear(pts)) {
            Take(pts);
            return true;
        }
        if (m_haveCandidate && WasJump(m_candidate, pts)) {
            TakeJump(pts, Distance(pts, m_candidate));
            return true;
        }
        m_candidate = pts;
        m_haveCandidate = true;
        return false;
    }
    // Judged with the stamp after it: `far` (not IsNear) was a break of the
    // clock when `next` lies near it and nearer to it than to the last one
    // believed. Near within the usual steps, also for sound that keeps a
    // tighter line: the frames under `far` may play longer than a few frames
    // before `next`.
    bool WasJump(uint64_t far, uint64_t next) const
    {
        const uint64_t fromFar = Distance(next, far);
        return fromFar < Distance(next, m_last) && fromFar <= StepTolerance();
    }
    bool IsNear(uint64_t pts) const { return !m_haveLast || Distance(pts, Expected()) <= Tolerance(); }
    // A stamp believed: near ones teach the usual step.
    void Take(uint64_t pts)
    {
        if (m_haveLast && IsNear(pts)) {
            const uint64_t step = Distance(pts, m_last);
            m_step = m_step == 0 ? step : (3 * m_step + step) / 4;
        }
        m_last = pts;
        m_haveLast = true;
        m_haveCandidate = false;
        m_span = 0;
        m_lineLost = false;
    }
    void TakeJump(uint64_t pts, uint64_t step)
    {
        m_step = step;
        m_last = pts;
        m_haveLast = true;
        m_haveCandidate = false;
        m_span = 0;
        m_lineLost = false;
    }
    // The frames handed on since the last stamp believed play `ticks` more:
    // a PES of sound may hold a second of frames under one stamp, and the
    // next stamp lies as far on, however few stamps taught the step.
    void Spans(uint64_t ticks) { m_span += ticks; }
    // Those frames are of sound whose headers state their length,
    // `frameTicks`; where a loss took bytes of their PES (`whole` false),
    // the frames counted are not all it held, and where the next stamp lies
    // is not known closer than the usual steps tell until a stamp is
    // believed again.
    void SoundFrames(uint64_t frameTicks, bool whole)
    {
        if (frameTicks != 0)
            m_frameTicks = frameTicks;
        m_lineLost = m_lineLost || !whole;
    }
    // Judged with the stamp after it, for sound whose frames state their
    // length: `next`, the stamp after the frames of `farSpan` that followed
    // the line, lies where the line goes on. Then the stamp of those frames,
    // not IsNear, is damage.
    bool LineGoesOnAt(uint64_t farSpan, uint64_t next) const
    {
        return KeepsSoundLine() && Distance(next, Expected() + farSpan) <= SoundTolerance();
    }
    // Within eight usual steps, and a second, of where it is expected,
    // however closely the sound keeps its line.
    bool IsRoughlyNear(uint64_t pts) const { return !m_haveLast || Distance(pts, Expected()) <= StepTolerance(); }
    // The frames since the last stamp believed, all of them, and the length
    // of one are known.
    bool KeepsSoundLine() const { return m_span != 0 && m_frameTicks != 0 && !m_lineLost; }
    // Where a stamp not believed is taken to be: where the frames since the
    // last one believed end, else one usual step after it.
    uint64_t Expected() const { return m_last + (m_span != 0 ? m_span : m_step); }
    // Two near stamps have shown the usual step.
    bool KnowsStep() const { return m_haveLast && m_step != 0; }
    uint64_t Step() const { return m_step; }
    bool HasLast() const { return m_haveLast; }
    uint64_t Last() const { return m_last; }

    // How far a stamp may lie from where it is expected: eight usual steps,
    // and at least a second.
    // Where the frames since the last stamp believed are known: three of
    // their frames.
    uint64_t Tolerance() const
    {
        return KeepsSoundLine() ? SoundTolerance() : StepTolerance();
    }
    uint64_t StepTolerance() const
    {
        constexpr uint64_t kSecond = 90000;
        return 8 * m_step > kSecond ? 8 * m_step : kSecond;
    }
    uint64_t SoundTolerance() const { return 3 * m_frameTicks; }

private:
    static uint64_t Distance(uint64_t a, uint64_t b)
    {
        const int64_t d = Mpeg2LineDifference(a, b);
        return d < 0 ? uint64_t(0) - static_cast<uint64_t>(d) : static_cast<uint64_t>(d);
    }
    uint64_t m_last = 0;
    uint64_t m_candidate = 0;
    uint64_t m_step = 0;
    uint64_t m_span = 0;
    uint64_t m_frameTicks = 0;  // of sound, as its frames state it
    bool m_lineLost = false;
    bool m_haveLast = false;
    bool m_haveCandidate = false;
};

inline uint16_t Mpeg2BE16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

inline uint32_t Mpeg2BE32(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

inline uint32_t Mpeg2LE32(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[3]) << 24) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[1]) << 8) | p[0];
}

inline uint16_t Mpeg2LE16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[1] << 8) | p[0]);
}

// Wall-clock date of a frame as the recorders stamp it.
struct Mpeg2DateTime {
    int32_t year;
    int32_t month;
    int32_t day;
    int32_t hour;
    int32_t minute;
    int32_t second;
    int32_t millisecond;
};

// Days of the month (Gregorian leap years); a month outside 1..12 never ends.
int Mpeg2DaysInMonth(int year, int month);

// `base` moved on by `ms` milliseconds: every field carries into the next,
// a day past the month's end starts the next month, month 13 the next year.
Mpeg2DateTime Mpeg2AddMilliseconds(const Mpeg2DateTime& base, uint64_t ms);

// Copies the seven fields into a frame record's date-time.
template <typename Record>
void Mpeg2StampDate(Record* r, const Mpeg2DateTime& d)
{
    r->year = d.year;
    r->month = d.month;
    r->day = d.day;
    r->hour = d.hour;
    r->minute = d.minute;
    r->second = d.second;
    r->millisecond = d.millisecond;
}

}  // namespace Lindqual
}  // namespace Tavemo

// level is a Baskel::LogLevel; format must start with "[%s:%d] tid:%d, ".
#define MPEG2_LOG(level, format, ...)                                                                         \
    ::Tavemo::Baskel::printLog((level), "QUORREL", __FILE__, __func__, __LINE__, "", format,                  \
                               ::Tavemo::Lindqual::Mpeg2LogFileName(__FILE__), __LINE__,                      \
                               ::Tavemo::Lindqual::Mpeg2LogThreadId(), ##__VA_ARGS__)
#define MPEG2_WARN(format, ...) MPEG2_LOG(::Tavemo::Baskel::LOG_WARN, format, ##__VA_ARGS__)
