#include "StreamAnalzyer/MPEG-2/Mpeg2LossClock.h"

#include <algorithm>
#include <cmath>

#include "StreamAnalzyer/MPEG-2/MPEG2Common.h"
#include "StreamAnalzyer/MPEG-2/Mpeg2AudioFrames.h"

namespace Tavemo {
namespace Lindqual {

namespace {

// The count a mark holds at most.
constexpr int64_t kMaxCount = INT32_MAX;

}  // namespace

double Mpeg2LossClock::FrameTicks() const
{
    // Steps far shorter than the stated frame are damage: a time moved
    // towards the one before it, a frame's data split in two.
    double steps[kSteps];
    int count = 0;
    for (int i = 0; i < m_stepCount; ++i) {
        if (m_statedTicks <= 0 || m_steps[i] >= kFarBelowStated * m_statedTicks) {
            steps[count++] = m_steps[i];
        }
    }
    auto agree = [](double a, double b) { return std::fabs(a - b) <= std::max(a, b) * kStepAgreement; };
    // The step most others agree with; of equals the shorter (a B-picture
    // stream without decoding times steps by one picture as often as by
    // several, and never by less). Steps that agree with the stated time
    // come first once two do: a time moved close to the one before it
    // leaves a long step beside the short one, and a few such times
    // outvote the whole steps.
    int best = -1;
    int bestVotes = 0;
    bool bestStated = false;
    for (int i = 0; i < count; ++i) {
        const int votes = static_cast<int>(std::count_if(steps, steps + count, [&](double s) { return agree(s, steps[i]); }));
        const bool stated = votes >= 2 && m_statedTicks > 0 && agree(steps[i], m_statedTicks);
        if (best < 0 || stated > bestStated ||
            (stated == bestStated && (votes > bestVotes || (votes == bestVotes && steps[i] < steps[best])))) {
            best = i;
            bestVotes = votes;
            bestStated = stated;
        }
    }
    // A step no other confirms is believed only where the stream states none.
    if (best < 0 || (bestVotes < 2 && m_statedTicks > 0)) {
        return m_statedTicks;
    }
    // Their mean: times in whole milliseconds step by 33 and 34 ms at 30
    // pictures a second, 23 and 24 ms for AAC at 44.1 kHz.
    double sum = 0;
    for (int i = 0; i < count; ++i) {
        if (agree(steps[i], steps[best])) {
            sum += steps[i];
        }
    }
    return sum / bestVotes;
}

void Mpeg2LossClock::AudioPes(const uint8_t* data, int64_t size, int code)
{
    Units(Mpeg2AudioFramesIn(data, size, code));
    StateFrameTicks(Mpeg2AudioFrameTicks(data, size, code));
}

int64_t Mpeg2LossClock::Header(bool timed, uint64_t decodingTime)
{
    // The PES this header closes.
    const int64_t closed = OpenUnits();
    m_headerSeen = true;
    m_pesUnits = 0;
    m_pesEmpty = false;
    m_unitsSinceTimed += closed;
    if (!timed) {
        return 0;
    }
    ResolveJoinAfter(decodingTime, m_unitsSinceTimed);
    if (m_pending && m_join) {
        // A new recording begins: its clock is a line of its own, and nothing
        // of the one before was lost at the join. A time held doubtful is the
        // last of the recording before.
        int64_t lost = 0;
        if (m_held) {
            lost = JudgeHeld(true);
        }
        m_pending = false;
        m_join = false;
        m_joinOpen = false;
        m_suspectHeaders = 0;
        m_timed = true;
        m_lastTime = decodingTime;
        m_unitsSinceTimed = 0;
        return lost;
    }
    if (!m_timed && m_pending && m_programStarted && Mpeg2LineDifference(decodingTime, m_programStart) > 0) {
        // Every frame of this stream before the loss went with it: the gap
        // runs from where the program began.
        m_timed = true;
        m_lastTime = m_programStart;
    }
    int64_t lost = 0;
    if (m_held) {
        lost = JudgeHeld(HeldAgrees(decodingTime));
    }
    if (Doubtful(decodingTime)) {
        m_held = true;
        m_heldTime = decodingTime;
        m_heldUnits = m_unitsSinceTimed;
        m_heldPending = m_pending;
        m_heldSuspect = m_suspectHeaders;
        m_unitsSinceTimed = 0;
        m_pending = false;
        m_suspectHeaders = 0;
        return lost;
    }
    const int64_t counted = Timed(decodingTime);
    return std::min(lost + counted, kMaxCount);
}

Mpeg2LossClock::JoinVerdict Mpeg2LossClock::JudgeJoinAfter(uint64_t decodingTime, int64_t units) const
{
    if (!m_pending || !m_joinOpen) {
        return JoinVerdict::kNone;
    }
    const double frame = FrameTicks();
    if (!m_timed || frame <= 0) {
        // No line of the stream's own to go on from: nothing tells a loss.
        return JoinVerdict::kOnGrid;
    }
    const int64_t gap = Mpeg2LineDifference(decodingTime, m_lastTime);
    if (gap <= 0) {
        return JoinVerdict::kRestart;
    }
    if (gap > kJoinJumpTicks) {
        return JoinVerdict::kJump;
    }
    const double span = static_cast<double>(gap) / frame;
    const double whole = std::floor(span + 0.5);
    if (std::fabs(span - whole) > kJoinGridShare) {
        return JoinVerdict::kOffGrid;
    }
    const int64_t handedOn = units + (m_held ? m_heldUnits : 0);
    if (whole < static_cast<double>(handedOn)) {
        // Earlier than the frames handed on put it: the clock went back.
        return JoinVerdict::kRestart;
    }
    return whole > static_cast<double>(handedOn) ? JoinVerdict::kLoss : JoinVerdict::kOnGrid;
}

Mpeg2LossClock::JoinVerdict Mpeg2LossClock::ResolveJoinAfter(uint64_t decodingTime, int64_t units)
{
    const JoinVerdict verdict = JudgeJoinAfter(decodingTime, units);
    if (verdict != JoinVerdict::kNone) {
        m_joinOpen = false;
        m_join = verdict != JoinVerdict::kLoss;
        m_clearJoin = ClearJoin(verdict);
    }
    return verdict;
}

bool Mpeg2LossClock::Doubtful(uint64_t decodingTime) const
{
    const double frame = FrameTicks();
    if (!m_timed || frame <= 0) {
        return false;
    }
    const double expected = static_cast<double>(m_unitsSinceTimed) * frame;
    const double off = std::fabs(static_cast<double>(Mpeg2LineDifference(decodingTime, m_lastTime)) - expected);
    // Further than a gap can be believed, the time counts no frames anyway.
    return off > kDoubtFrames * frame && off <= static_cast<double>(kMaxGapTicks);
}

bool Mpeg2LossClock::HeldAgrees(uint64_t next) const
{
    const double frame = FrameTicks();
    const double after = static_cast<double>(m_unitsSinceTimed) * frame;
    const double fromHeld = std::fabs(static_cast<double>(Mpeg2LineDifference(next, m_heldTime)) - after);
    const double fromLine = std::fabs(static_cast<double>(Mpeg2LineDifference(next, m_lastTime)) -
                                      static_cast<double>(m_heldUnits) * frame - after);
    return fromHeld < fromLine;
}

int64_t Mpeg2LossClock::JudgeHeld(bool believeHeld)
{
    const int64_t laterUnits = m_unitsSinceTimed;
    const bool laterPending = m_pending;
    const bool laterSuspected = m_suspectHeaders > 0;
    const bool laterJoin = m_join;
    const bool laterJoinOpen = m_joinOpen;
    m_join = false;
    m_joinOpen = false;
    m_held = false;
    m_pending = m_heldPending;
    m_suspectHeaders = m_heldSuspect;
    int64_t lost = 0;
    if (believeHeld) {
        m_unitsSinceTimed = m_heldUnits;
        lost = Timed(m_heldTime);
        m_unitsSinceTimed = laterUnits;
    } else {
        // Damage changed the held time: its header had none, and the
        // stretches lost before and after it are one.
        m_unitsSinceTimed = m_heldUnits + laterUnits;
    }
    if (laterPending) {
        if (laterSuspected) {
            Suspect();
        } else {
            Lost(laterJoinOpen);
            m_join = laterJoin;
        }
    }
    return lost;
}

int64_t Mpeg2LossClock::Timed(uint64_t decodingTime)
{
    const int64_t gap = Mpeg2LineDifference(decodingTime, m_lastTime);
    const bool believed = m_timed && gap > 0 && gap <= static_cast<int64_t>(kMaxGapTicks);
    int64_t lost = 0;
    const bool suspected = m_suspectHeaders > 0;
    if (m_pending && m_join) {
        m_pending = false;
        m_join = false;
    } else if (m_pending) {
        lost = suspected ? 0 : 1;
        const double frame = FrameTicks();
        if (believed && frame > 0) {
            // The frames the gap spans, less those handed on since the last
            // time (what was left of the PES the loss broke among them).
            const double span = std::floor(static_cast<double>(gap) / frame + 0.5);
            const double counted = span - static_cast<double>(m_unitsSinceTimed);
            lost = static_cast<int64_t>(
                std::min(std::max(counted, suspected ? 0.0 : 1.0), static_cast<double>(kMaxCount)));
        }
        // A suspected loss that no gap shows yet waits for the next header.
        m_pending = suspected && lost == 0 && --m_suspectHeaders > 0;
        if (!m_pending) {
            m_suspectHeaders = 0;
        }
    } else if (believed && m_unitsSinceTimed > 0) {
        const double step = static_cast<double>(gap) / static_cast<double>(m_unitsSinceTimed);
        if (step >= kMinFrameTicks) {
            m_steps[m_stepNext] = step;
            m_stepNext = (m_stepNext + 1) % kSteps;
            m_stepCount = std::min(m_stepCount + 1, kSteps);
        }
    }
    m_timed = true;
    m_lastTime = decodingTime;
    m_unitsSinceTimed = 0;
    return lost;
}

int64_t Mpeg2LossClock::End(bool programTimed, uint64_t programLast, bool suspectedToo)
{
    int64_t heldLost = 0;
    if (m_held) {
        // No later time of the stream judges the held one: the program's
        // last time does, with the frames handed on after it (the PES read
        // last among them). A stream whose only PES after a loss came late
        // in the file keeps its gap.
        const int64_t lastPes = OpenUnits();
        m_unitsSinceTimed += lastPes;
        const bool agrees = programTimed && HeldAgrees(programLast);
        m_unitsSinceTimed -= lastPes;
        heldLost = JudgeHeld(agrees);
    }
    if (!m_pending || m_join || m_joinOpen) {
        // A break that looks like a join and that no time of the stream
        // judges counts nothing: its pattern is far likelier a join's.
        m_pending = false;
        m_join = false;
        m_joinOpen = false;
        return heldLost;
    }
    if (programTimed && (suspectedToo || m_suspectHeaders == 0) && m_timed &&
        Mpeg2LineDifference(programLast, m_lastTime) > 0) {
        // The other streams went on after the loss: their last time ends
        // the stretch as this stream's next one would have. The PES read
        // last is among the frames handed on.
        m_unitsSinceTimed += OpenUnits();
        m_pesUnits = 0;
        m_pesEmpty = false;
        const int64_t lost = Timed(programLast);
        if (lost > 0) {
            m_pending = false;
            m_suspectHeaders = 0;
            return std::min(heldLost + lost, kMaxCount);
        }
        if (!m_pending) {
            return heldLost;
        }
    }
    const bool suspected = m_suspectHeaders > 0;
    m_pending = false;
    m_suspectHeaders = 0;
    return std::min(heldLost + (suspected ? 0 : 1), kMaxCount);
}

}  // namespace Lindqual
}  // namespace Tavemo
