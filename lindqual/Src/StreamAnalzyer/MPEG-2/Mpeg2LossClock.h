// How many frames a stretch of lost data of one MPEG-2 elementary stream
// held, told by the stream's own clock: the decoding times of the PES
// packets on either side of the stretch, and the time one frame takes.
// A capture that lost its link for a while, or bytes passed over while
// sync was lost, lose many frames behind one break of the packets.
#pragma once

#include <algorithm>
#include <cstdint>

#include "LongestGap.h"

namespace Tavemo {
namespace Lindqual {

class Mpeg2LossClock {
public:
    // Data of the stream was lost after the PES whose header was read last.
    // `join`: the break looks like one where another recording was joined
    // on (the packet counters start over at the start of a PES), but a loss
    // may leave the same pattern: the next time judges it (see JudgeJoin).
    // A join counts nothing; a loss counts the frames its gap shows missing.
    void Lost(bool join = false)
    {
        m_pending = true;
        m_suspectHeaders = 0;
        m_join = false;
        m_joinOpen = join;
        m_clearJoin = false;
    }
    // What the first time after a break that looks like a join shows.
    enum class JoinVerdict {
        kNone,      // no such break waits
        kLoss,      // the clock goes on on its grid with frames missing
        kOnGrid,    // the clock goes on on its grid with nothing missing
        kOffGrid,   // the clock steps off the stream's frame grid
        kRestart,   // the clock starts over or stands still
        kJump,      // the clock jumps further on than a loss can take
    };
    // Only a new recording's clock starts over, stands still or jumps far:
    // such a time shows the join for every stream of the transport.
    static bool ClearJoin(JoinVerdict v) { return v == JoinVerdict::kRestart || v == JoinVerdict::kJump; }
    // How the time `decodingTime` of the next header judges a break that
    // looks like a join: a loss leaves the clock going on with a hole, a
    // join is a new recording whose clock restarts or steps. Nothing lost
    // either way when the clock goes on on the grid with no frame missing.
    JoinVerdict JudgeJoin(uint64_t decodingTime) const
    {
        return JudgeJoinAfter(decodingTime, m_unitsSinceTimed + OpenUnits());
    }
    // Settles a break that looks like a join with the next header's time
    // before the header is read (the frame before it is judged whole or
    // cut by it); kNone when no such break waits.
    JoinVerdict ResolveJoin(uint64_t decodingTime)
    {
        return ResolveJoinAfter(decodingTime, m_unitsSinceTimed + OpenUnits());
    }
    // Another stream's clock showed that the break was a join.
    void ConfirmJoin()
    {
        if (m_pending && m_joinOpen) {
            m_joinOpen = false;
            m_join = true;
        }
    }
    // True once after the clock itself showed a join clearly.
    bool TakeClearJoin()
    {
        const bool clear = m_clearJoin;
        m_clearJoin = false;
        return clear;
    }
    // Data was lost where it cannot be told whose it was (bytes of a
    // program stream passed over, a PES whose length did not hold): the next
    // timed headers count the frames their gap shows missing, and nothing
    // when none is (the first may still be of a frame before the loss).
    // Another such loss while one waits starts the wait again: the frames
    // still to come may all be of before it. A known loss stays known. A far
    // time held for the next one to confirm may be the first after the
    // loss, found only now on another stream's packets: the loss waits with it.
    void Suspect()
    {
        if (!m_pending || m_suspectHeaders > 0) {
            m_pending = true;
            m_suspectHeaders = kSuspectHeaders;
            m_join = false;
            m_joinOpen = false;
        }
        if (m_held && !m_heldPending) {
            m_heldPending = true;
            m_heldSuspect = kSuspectHeaders;
        }
    }
    // The PES whose header was read last held `units` frames (audio: codec
    // frames; a PES that is not told holds one). Told before the next header.
    void Units(int64_t units) { m_pesUnits = units; }
    // Frames handed on beside those of the PES whose header was read last
    // (whole frames of a PES whose header the loss took).
    void MoreUnits(int64_t units)
    {
        m_pesUnits = std::max<int64_t>(m_pesUnits, 0) + units;
        m_pesEmpty = false;
    }
    // The PES whose header was read last handed on no frame at all (units
    // that open a picture whose slices never came). Told before the next
    // header.
    void NoUnits() { m_pesEmpty = true; }
    // The PES whose header was read last is audio of encode type `code`:
    // the codec frames it holds are its units, and their headers state the
    // time one takes.
    void AudioPes(const uint8_t* data, int64_t size, int code);
    // The time one frame takes as the stream states it (its codec headers,
    // its frame rate): serves until steps of its clock have been seen.
    void StateFrameTicks(double ticks)
    {
        if (ticks >= kMinFrameTicks && ticks <= kMaxFrameTicks)
            m_statedTicks = ticks;
    }
    // The time the program's first frame came (90 kHz, on the line its
    // streams share): a stream whose own first time follows a loss lost its
    // frames from there on, though none of them came to set its clock.
    void ProgramBegan(uint64_t time)
    {
        m_programStart = time;
        m_programStarted = true;
    }
    // A PES header, with its decoding time (90 kHz, counted on across the
    // wraps of the clock) when it has one. Answers the frames lost before it
    // (at least 1) once a header with a time ends a stretch of lost data,
    // else 0. A time that leaves the frames before it by more than a few
    // frames is doubtful: damage to its bytes would be read as a gap (frames
    // counted lost that were not) or move the clock for the gaps after it.
    // It is judged with the next time: one that agrees with it shows the
    // clock did move (a recorder paused, data lost) and the gap is counted
    // then; one that goes on from the frames before shows damage, and the
    // header counts as one without a time.
    int64_t Header(bool timed, uint64_t decodingTime);
    // The stream ended: the frames a stretch of lost data with no time of
    // the stream after it took. With the program's last time (`programLast`,
    // when `programTimed`), a known loss took the stream's frames up to
    // there, and so does a suspected one when `suspectedToo` (where no
    // stream of the program ends before the others unless by a loss: a
    // transport stream's may, when a new PMT replaces it). Without it, how
    // long the stretch was cannot be told: 1 (a doubtful time no later one
    // confirmed tells nothing). 0 when no loss waits. A doubtful time still
    // held is judged by the program's last time as by a later one of its own:
    // the frames since it lead up to there when the clock did move.
    int64_t End(bool programTimed = false, uint64_t programLast = 0, bool suspectedToo = false);

    // A gap longer than this is not believed: a wild or damaged time, or a
    // clock started over, which every target closes up.
    static constexpr uint64_t kMaxGapTicks = uint64_t(Media::kLongestGapMs) * 90;
    // A frame stated longer than this is no frame of a recording.
    static constexpr double kMaxFrameTicks = 30 * 90000.0;
    // A frame shorter than this is no frame of a recording: 1 ms.
    static constexpr double kMinFrameTicks = 90.0;
    // Frames a time may lie from where the frames before it put it before
    // it is doubtful: jitter of a recorder's clock and the reordered
    // presentation times of B-pictures stay within them.
    static constexpr double kDoubtFrames = 8.0;
    // A step shorter than this share of the stated frame time is damage
    // (a stream of 50 pictures a second stating 25 still steps by half).
    static constexpr double kFarBelowStated = 0.4;
    // Steps that differ by no more than this share of the longer agree.
    static constexpr double kStepAgreement = 0.125;
    // A break that looks like a join and after which the clock goes on by
    // more than this is a join: no loss whose packet counters happen to
    // start over like a join's takes so long a stretch. 10 s.
    static constexpr int64_t kJoinJumpTicks = 10 * 90000;
    // A time further than this share of a frame off the stream's frame grid
    // is a new recording's clock.
    static constexpr double kJoinGridShare = 0.1;

private:
    // Frames of the PES whose header was read last, before the next header
    // closes it.
    int64_t OpenUnits() const { return !m_headerSeen || m_pesEmpty ? 0 : m_pesUnits > 0 ? m_pesUnits : 1; }
    // JudgeJoin and ResolveJoin with `units` frames handed on since the last time.
    JoinVerdict JudgeJoinAfter(uint64_t decodingTime, int64_t units) const;
    JoinVerdict ResolveJoinAfter(uint64_t decodingTime, int64_t units);
    // A timed header believed: the gap it ends, and the step it shows.
    int64_t Timed(uint64_t decodingTime);
    // The time lies too far from where the frames since the last time put
    // it to be believed before the next one agrees.
    bool Doubtful(uint64_t decodingTime) const;
    // The next time, `next`, lies nearer to where the held one puts it than
    // to where the times before it do: the clock did move.
    bool HeldAgrees(uint64_t next) const;
    // The held time taken as the clock's (the gap it ends counted), or
    // dropped as damage; the losses seen before and after it wait as before.
    int64_t JudgeHeld(bool believeHeld);
    // Ticks one frame takes: of the last steps between timed headers with
    // no loss between them, the one most others agree with (damage that
    // moves a time makes one step short and the next long, or a step far
    // below the stated time); the stated time when no two steps agree, or
    // before any; 0 when neither is known.
    double FrameTicks() const;

    bool m_timed = false;
    uint64_t m_lastTime = 0;
    bool m_programStarted = false;
    uint64_t m_programStart = 0;
    // No header was read yet: the first closes no PES.
    bool m_headerSeen = false;
    int64_t m_pesUnits = 0;
    bool m_pesEmpty = false;
    double m_statedTicks = 0;
    // Frames of the PES packets closed since the last timed header (after a
    // loss: what was left of the PES it broke among them).
    int64_t m_unitsSinceTimed = 0;
    bool m_pending = false;
    // The loss waiting is a join of recordings (see Lost).
    bool m_join = false;
    // The loss waiting looks like a join; the next time judges it.
    bool m_joinOpen = false;
    // The clock showed a join clearly (see TakeClearJoin).
    bool m_clearJoin = false;
    // Timed headers a suspected loss still waits for a gap; 0 for a loss
    // that is known.
    static constexpr int kSuspectHeaders = 3;
    int m_suspectHeaders = 0;
    // A doubtful time waiting for the next one, with what was known when
    // it came: the frames since the last time believed (its own PES's
    // among them) and the loss then waiting. From it on, the members above
    // count the frames and losses after it.
    bool m_held = false;
    uint64_t m_heldTime = 0;
    int64_t m_heldUnits = 0;
    bool m_heldPending = false;
    int m_heldSuspect = 0;
    static constexpr int kSteps = 8;
    double m_steps[kSteps] = {};
    int m_stepCount = 0;
    int m_stepNext = 0;
};

}  // namespace Lindqual
}  // namespace Tavemo
