#include "StreamAnalzyer/MPEG-2/PocPictureTimer.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>

namespace Tavemo {
namespace Lindqual {

namespace {

// Counts and pictures further apart than this are not related: a damaged
// count, or a stream that jumped.
constexpr int64_t kMaxUnits = int64_t(1) << 20;
// A picture is shown at most this many frames after it is decoded: the
// pictures a decoder holds back. A count that puts it further is damaged.
constexpr int64_t kMaxReorderFrames = 16;
// A frame lasts between a millisecond and ten seconds (90 kHz).
constexpr int64_t kMinFrameTicks = 90;
constexpr int64_t kMaxFrameTicks = 900000;
// Until a rate is stated or observed: 25 frames per second.
constexpr int64_t kDefaultFrameTicks = 3600;
// PES times come counted on across the 33-bit clock's wraps; a millisecond
// time of 32 bits stays below 2^38 ticks.
constexpr uint64_t kTimeMask = (uint64_t(1) << 40) - 1;

}  // namespace

void PocPictureTimer::ObserveCount(const Rate& rate)
{
    // A stamp that damage moved gives one wild step: the middle one of the
    // last steps is the count's.
    m_countSteps[m_nextCountStep] = rate;
    m_nextCountStep = (m_nextCountStep + 1) % kCountSteps;
    m_countStepCount = std::min(m_countStepCount + 1, kCountSteps);
    auto less = [](const Rate& a, const Rate& b) { return a.ticks * b.units < b.ticks * a.units; };
    const int middle = m_countStepCount / 2;
    for (int i = 0; i < m_countStepCount; ++i) {
        int below = 0;
        int alike = 0;
        for (int j = 0; j < m_countStepCount; ++j) {
            below += less(m_countSteps[j], m_countSteps[i]) ? 1 : 0;
            alike += !less(m_countSteps[j], m_countSteps[i]) && !less(m_countSteps[i], m_countSteps[j]) ? 1 : 0;
        }
        if (below <= middle && middle < below + alike) {
            m_observedCount = m_countSteps[i];
            break;
        }
    }
}

int64_t PocPictureTimer::Scale(int64_t n, const Rate& rate)
{
    // |n| <= kMaxUnits and ticks <= kMaxFrameTicks * units <= 2^40: no overflow.
    const int64_t product = n * rate.ticks;
    const int64_t half = rate.units / 2;
    return product >= 0 ? (product + half) / rate.units : -((-product + half) / rate.units);
}

bool PocPictureTimer::Plausible(int64_t ticks, int64_t units, int64_t countsPerFrame)
{
    if (ticks <= 0 || units <= 0 || units > kMaxUnits) {
        return false;
    }
    // ticks / units per count or per picture, times countsPerFrame per frame.
    return ticks * countsPerFrame >= kMinFrameTicks * units && ticks * countsPerFrame <= kMaxFrameTicks * units;
}

void PocPictureTimer::SetStatedFrame(int64_t ticks, int64_t frames)
{
    if (ticks <= 0 || frames <= 0) {
        return;
    }
    const int64_t common = std::gcd(ticks, frames);
    ticks /= common;
    frames /= common;
    while (frames > kMaxUnits) {
        ticks = std::max<int64_t>(ticks >> 1, 1);
        frames >>= 1;
    }
    if (Plausible(ticks, frames, 1)) {
        m_stated.ticks = ticks;
        m_stated.units = frames;
    }
}

PocPictureTimer::Rate PocPictureTimer::FrameRate() const
{
    if (m_observedFrame.known()) {
        return m_observedFrame;
    }
    if (m_observedCount.known()) {
        return Rate{m_observedCount.ticks * m_countsPerFrame, m_observedCount.units};
    }
    if (m_stated.known()) {
        return m_stated;
    }
    return Rate{kDefaultFrameTicks, 1};
}

PocPictureTimer::Rate PocPictureTimer::CountRate() const
{
    if (m_observedCount.known()) {
        return m_observedCount;
    }
    const Rate frame = FrameRate();
    return Rate{frame.ticks, frame.units * m_countsPerFrame};
}

bool PocPictureTimer::Place(const Picture& picture, uint64_t* ptsOut, uint64_t* dtsOut)
{
    // PES times stay below 2^40: their differences stay far inside 64 bits.
    const int64_t ownPts = static_cast<int64_t>(picture.pts & kTimeMask);
    const int64_t ownDts = static_cast<int64_t>(picture.dts & kTimeMask);
    if (picture.timed && picture.dtsStated && ownPts != ownDts) {
        m_reordered = true;
    }
    if (picture.restart) {
        m_havePrevPoc = false;
    }
    if (m_havePrevPoc && picture.poc < m_prevPoc) {
        m_reordered = true;
    }
    m_havePrevPoc = true;
    m_prevPoc = picture.poc;
    ++m_sinceTimed;

    int64_t pts = 0;
    int64_t dts = 0;
    bool timed = picture.timed;
    if (timed && !picture.restart && m_refValid && m_refTimed) {
        const int64_t places = static_cast<int64_t>(picture.poc) - m_refPoc;
        const int64_t span = places > 0 ? places : -places;
        // Within one period the count places every picture: a stamp more
        // than a frame from where it puts it whose PTS and DTS lie further
        // apart than any picture was held back (or the wrong way round) took
        // damage (which the guard of the PES times lets through when it
        // moved by less than a second), and the picture is placed by its
        // count. (With its times in step, it is the count that damage
        // changed.) When the next stamp goes on from such a stamp rather
        // than from the one before, that one was damaged: the line goes on
        // from these two.
        const int64_t frame = Scale(1, FrameRate());
        const bool heldTooLong = ownDts > ownPts || ownPts - ownDts > m_maxReorder + frame;
        auto agrees = [&](int32_t poc, int64_t at) {
            const int64_t apart = static_cast<int64_t>(picture.poc) - poc;
            return apart <= kMaxUnits && apart >= -kMaxUnits &&
                   std::abs(ownPts - (at + Scale(apart, CountRate()))) <= frame;
        };
        if (m_countStepCount >= kMinCountSteps && span <= kMaxUnits && heldTooLong && !agrees(m_refPoc, m_refPts)) {
            timed = m_doubtValid && agrees(m_doubtPoc, m_doubtPts);
            m_doubtValid = !timed;
            m_doubtPoc = picture.poc;
            m_doubtPts = ownPts;
        } else {
            m_doubtValid = false;
            if (places != 0) {
                const int64_t ticks = places > 0 ? ownPts - m_refPts : m_refPts - ownPts;
                if (Plausible(ticks, span, m_countsPerFrame)) {
                    ObserveCount(Rate{ticks, span});
                }
            }
        }
    } else if (picture.restart) {
        m_doubtValid = false;
    }
    if (timed && !picture.dtsStated) {
        // A presentation time alone: the count's reference, no decoding time.
        pts = ownPts;
        dts = ownPts;
        m_decodingKnown = false;
        m_refValid = true;
        m_refTimed = true;
        m_refPoc = picture.poc;
        m_refPts = pts;
    } else if (timed) {
        pts = ownPts;
        dts = std::min(ownDts, ownPts);
        m_decodingKnown = true;
        if (m_timedDtsValid && Plausible(dts - m_lastTimedDts, m_sinceTimed, 1)) {
            // Pictures lost between two times make the step between them look
            // longer: the shortest of the last steps is the frame's.
            m_frameSteps[m_nextFrameStep] = Rate{dts - m_lastTimedDts, m_sinceTimed};
            m_nextFrameStep = (m_nextFrameStep + 1) % kFrameSteps;
            m_frameStepCount = std::min(m_frameStepCount + 1, kFrameSteps);
            m_observedFrame = m_frameSteps[0];
            for (int i = 1; i < m_frameStepCount; ++i) {
                const Rate& r = m_frameSteps[i];
                if (r.ticks * m_observedFrame.units < m_observedFrame.ticks * r.units) {
                    m_observedFrame = r;
                }
            }
        }
        m_maxReorder = std::max(m_maxReorder, pts - dts);
        ++m_statedDecoding;
        m_timedDtsValid = true;
        m_lastTimedDts = dts;
        m_sinceTimed = 0;
        m_refValid = true;
        m_refTimed = true;
        m_refPoc = picture.poc;
        m_refPts = pts;
    } else {
        if (!m_anyPlaced) {
            return false;
        }
        if (picture.restart || !m_refValid) {
            // Every picture decoded before it is shown before it.
            m_refValid = true;
            m_refTimed = false;
            m_refPoc = picture.poc;
            m_refPts = m_maxPts + Scale(1, FrameRate());
        }
        const int64_t places = static_cast<int64_t>(picture.poc) - m_refPoc;
        if (places > kMaxUnits || places < -kMaxUnits || (m_timedDtsValid && m_sinceTimed > kMaxUnits)) {
            return false;
        }
        pts = std::max<int64_t>(m_refPts + Scale(places, CountRate()), 0);
        m_decodingKnown = m_timedDtsValid;
    }
    if (!timed && m_decodingKnown) {
        dts = m_lastTimedDts + Scale(m_sinceTimed, FrameRate());
        // A picture is held back no longer than the pictures with decoding
        // times of their own showed once a few were seen, or than a decoder
        // can hold.
        // Those few may all be B pictures or the key pictures: a P picture
        // decoded before a run of B pictures is held for the run and for the
        // delay they showed, up to twice as long (one frame more).
        const int64_t frame = Scale(1, FrameRate());
        const int64_t held = m_countStepCount >= kMinCountSteps && m_statedDecoding >= kMinCountSteps
                                 ? std::min(2 * m_maxReorder + frame, Scale(kMaxReorderFrames, FrameRate()))
                                 : Scale(kMaxReorderFrames, FrameRate());
        if (pts - dts > held) {
            // Damage changed the count: the picture is shown as it is decoded.
            pts = std::max(dts, m_lastDts);
        }
        dts = std::max(std::min(dts, pts), m_lastDts);
    } else if (!timed) {
        dts = pts;  // no PES stated a decoding time yet
    }
    if (m_decodingKnown) {
        m_lastDts = dts;
    }
    m_maxPts = m_anyPlaced ? std::max(m_maxPts, pts) : pts;
    m_anyPlaced = true;
    *ptsOut = static_cast<uint64_t>(pts);
    *dtsOut = static_cast<uint64_t>(dts);
    return true;
}

}  // namespace Lindqual
}  // namespace Tavemo
