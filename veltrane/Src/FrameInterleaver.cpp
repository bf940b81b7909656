#include "FrameInterleaver.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstdlib>

#include "MediaVocabulary.h"
#include "VTLog.h"
#include "codec/AudioFrames.h"

namespace Tavemo {
namespace Veltrane {

namespace {

// How far the tracks' time may run on while a track that has sent nothing yet
// and that the source did not announce may still come: no further than a
// track may start from another's and still share its clock (kJumpMs below).
// A track known to exist is waited for within the bounds of bytes instead,
// however far ahead the others are stored (recorders store their sound up to
// seconds ahead of the pictures of its time).
constexpr int64_t kUnknownTrackWaitMs = 10000;
// How far a track's time may go back (a picture decoded before the one laid
// out ahead of it, audio frames of a PES restamped) and still be ordered.
constexpr int64_t kBackMs = 2000;
// How long audio waits for the first key picture of writers that open their
// file with it (a recording cut inside a group of pictures reaches its first
// key picture only after the group's others).
constexpr int64_t kKeyWaitMs = 10000;
// A track whose clock jumps further than this, or that starts this far from
// the time another's frames cover, runs on a clock of its own: there is no
// order to keep.
constexpr int64_t kJumpMs = 10000;
// What the waiting may hold at most. For a track known to exist (it sent
// frames, or the source announced it): the frames of seconds of a camera that
// sends pictures of a megabyte 25 times a second, and tens of seconds of
// ordinary recordings. For a track that may never come: about one picture of
// such a camera.
constexpr size_t kMaxFrames = 16384;
constexpr size_t kMaxBytes = size_t(64) << 20;
constexpr size_t kMaxUnknownWaitBytes = size_t(4) << 20;
constexpr int kVideoTrack = 0;

}  // namespace

int64_t FrameInterleaver::TimeOf(const Lindqual::LQFrameInfo& frame)
{
    // Pictures are handed on in decoding order, so they are placed by their
    // decoding time.
    if (frame.frameType == Media::kFrameVideo)
        return int64_t(frame.timestamp) - int64_t(std::max(frame.compositionOffset, 0));
    return frame.timestamp;
}

int FrameInterleaver::TrackOf(const Lindqual::LQFrameInfo& frame)
{
    if (frame.frameType == Media::kFrameVideo)
        return kVideoTrack;
    if (frame.frameType == Media::kFrameAudio)
        return 1 + frame.macurchannel;
    return -1;
}

void FrameInterleaver::SetOrigin(int64_t time)
{
    if (m_hasOrigin)
        return;
    m_hasOrigin = true;
    m_origin = time;
}

void FrameInterleaver::Expect(bool video, bool audio)
{
    if (video)
        m_tracks[kVideoTrack];
    if (audio)
        m_tracks[1];  // the first audio track
}

bool FrameInterleaver::Full() const
{
    return m_heldFrames > kMaxFrames || m_heldBytes > (m_tracks.size() >= 2 ? kMaxBytes : kMaxUnknownWaitBytes);
}

bool FrameInterleaver::PlayTime(Track& track, const Lindqual::LQFrameInfo& frame, int64_t* time)
{
    Codec::AudioPayload payload;
    payload.code = frame.encodeType;
    payload.data = frame.body;
    payload.length = frame.body && frame.bodyLength > 0 ? uint64_t(frame.bodyLength) : 0;
    payload.sampleRate = frame.samplespersec;
    payload.channels = frame.channels;
    payload.bitsPerSample = frame.bitspersample;
    const double ms = Codec::AudioPayloadDurationMs(payload);
    if (ms <= 0)
        return false;
    *time = std::llround(track.playedMs);
    track.playedMs += ms;
    return true;
}

void FrameInterleaver::Take(Lindqual::LQFrameInfo& frame, const Deliver& deliver)
{
    const int track = TrackOf(frame);
    // Data frames are no track of the presentation; no writer times them.
    if (track < 0) {
        deliver(frame);
        return;
    }
    int64_t time = TimeOf(frame);
    if (m_order == Order::Source || m_passing) {
        SetOrigin(time);
        deliver(frame);
        return;
    }
    Track& own = m_tracks[track];
    size_t stretch = 0;
    if (frame.timestamp != 0) {
        own.stampless = false;
    } else if (track != kVideoTrack && own.stampless) {
        // Sound that carries no stamps at all is played from the start of
        // its first frame, which writers place beside the frames of its time.
        if (!PlayTime(own, frame, &time) && own.started)
            stretch = SIZE_MAX;
    } else if (own.started) {
        stretch = SIZE_MAX;  // a frame without a stamp: no time to order by
    }
    if (stretch == SIZE_MAX || !PlaceInStretch(track, time, &stretch)) {
        PassFromHere(deliver);
        SetOrigin(time);
        deliver(frame);
        return;
    }
    if (m_order == Order::KeyFirst && !m_keySent && !m_key && track == kVideoTrack) {
        if (!Media::IsKeyPicture(frame.subType)) {
            deliver(frame);  // before the first key picture: the writer leaves it out
            return;
        }
        // The key picture goes first, but the audio of its time may still
        // come (laid out after it): it waits for that audio's start.
        m_key = HeldFrame::Keep(frame, m_share);
        m_keyClock = time;
        m_keyStretch = stretch;
        m_keyTime = time + m_stretches[stretch].shift;
        Track& video = m_tracks[kVideoTrack];
        video.firstTime = time;
        video.lastTime = time;
        video.stretch = stretch;
        video.started = true;
        m_newest = std::max(m_newest, m_keyTime);
        Release(deliver, false);
        return;
    }
    // Held by reference: most frames go on at once, in the Release below.
    Hold(track, frame, time, stretch);
    Release(deliver, false);
    KeepWaiting(track);
}

bool FrameInterleaver::PlaceInStretch(int track, int64_t time, size_t* stretch)
{
    const Track& t = m_tracks[track];
    if (t.started) {
        *stretch = t.stretch;
        if (time < t.lastTime - kBackMs)
            return false;  // the clock went back
        if (time <= t.lastTime + kJumpMs)
            return true;
        // The track's clock jumped ahead: its frames go on in the stretch
        // after its own, which the first track to jump opened; the time line
        // runs on from the latest time there, so that the waiting holds
        // across the jump.
        const size_t next = t.stretch + 1;
        if (next == m_stretches.size()) {
            m_stretches.push_back(Stretch{time, m_newest - time});
        } else if (std::abs(time - m_stretches[next].first) > kJumpMs) {
            return false;  // a jump to another clock than the other tracks'
        }
        *stretch = next;
        return true;
    }
    // A track's first frame: on the clock of the tracks already going, in
    // the stretch they are in, near the time their frames cover (a track
    // stored ahead of the others covers seconds before they start).
    *stretch = m_stretches.size() - 1;
    bool placed = false;
    for (const auto& other : m_tracks) {
        if (!other.second.started)
            continue;
        if (time < other.second.firstTime - kJumpMs || time > other.second.lastTime + kJumpMs ||
            (placed && other.second.stretch != *stretch))
            return false;
        *stretch = other.second.stretch;
        placed = true;
    }
    return true;
}

bool FrameInterleaver::Drain(const Deliver& deliver, const Pause& pause) { return Release(deliver, true, pause); }

void FrameInterleaver::PassFromHere(const Deliver& deliver)
{
    m_passing = true;
    Release(deliver, true);
}

void FrameInterleaver::Hold(int track, const Lindqual::LQFrameInfo& frame, int64_t time, size_t stretch)
{
    Track& t = m_tracks[track];
    const int64_t onLine = time + m_stretches[stretch].shift;
    Queued q{HeldFrame::Borrow(frame), onLine, time, stretch, m_arrivals++};
    m_heldBytes += q.held->Bytes();
    ++m_heldFrames;
    t.frames.push_back(std::move(q));
    if (m_forced && track != m_forcedTrack && onLine < m_forcedTime && !m_warned) {
        m_warned = true;
        VT_LOG_OBJ(Baskel::LOG_WARN, this,
                   "a track came more than %zu MiB of frames after the others of its time: frames go out in the "
                   "order they came from here on where they still meet.\n",
                   kMaxBytes >> 20);
    }
    const bool sameStretch = t.started && t.stretch == stretch;
    t.firstTime = sameStretch ? t.firstTime : time;
    t.lastTime = sameStretch ? std::max(t.lastTime, time) : time;
    t.stretch = stretch;
    t.started = true;
    m_newest = std::max(m_newest, onLine);
}

void FrameInterleaver::KeepWaiting(int track)
{
    // The frame just taken is the last of its track if it still waits: it
    // outlives the parser's buffers only as a copy.
    auto t = m_tracks.find(track);
    if (t == m_tracks.end())
        return;
    for (auto q = t->second.frames.rbegin(); q != t->second.frames.rend() && q->held->borrowed; ++q)
        q->held = HeldFrame::Keep(q->held->info, m_share);
}

FrameInterleaver::Track* FrameInterleaver::Earliest(int* id)
{
    Track* best = nullptr;
    for (auto& t : m_tracks) {
        if (t.second.frames.empty())
            continue;
        const Queued& q = t.second.frames.front();
        if (!best) {
            best = &t.second;
            *id = t.first;
            continue;
        }
        const Queued& b = best->frames.front();
        if (q.stretch != b.stretch ? q.stretch < b.stretch
                                   : q.time < b.time || (q.time == b.time && q.arrival < b.arrival)) {
            best = &t.second;
            *id = t.first;
        }
    }
    return best;
}

bool FrameInterleaver::MayGo(int id, const Track& track)
{
    const int64_t age = m_newest - track.frames.front().time;
    if (m_order == Order::KeyFirst && !m_keySent)
        return Full() || age > kKeyWaitMs;
    // A single track waits for one that may never come within the window of
    // time; tracks known to exist wait for each other within the bounds.
    if (m_tracks.size() < 2)
        return Full() || age > kUnknownTrackWaitMs;
    bool everyTrackOffers = true;
    for (const auto& other : m_tracks)
        everyTrackOffers = everyTrackOffers && !other.second.frames.empty();
    if (everyTrackOffers)
        return true;
    if (!Full())
        return false;
    // A track that still comes later brings frames older than this one.
    m_forced = true;
    m_forcedTime = std::max(m_forcedTime, track.frames.front().time);
    m_forcedTrack = id;
    return true;
}

void FrameInterleaver::Pop(Track& track, const Deliver& deliver)
{
    Queued q = std::move(track.frames.front());
    track.frames.pop_front();
    --m_heldFrames;
    m_heldBytes -= q.held->Bytes();
    SetOrigin(q.clock);
    deliver(q.held->info);
}

bool FrameInterleaver::KeyMayGo() const
{
    if (Full())
        return true;
    bool audioKnown = false;
    for (const auto& t : m_tracks) {
        if (t.first == kVideoTrack)
            continue;
        if (t.second.frames.empty())
            return false;
        audioKnown = true;
    }
    return audioKnown || m_newest - m_keyTime > kUnknownTrackWaitMs;
}

void FrameInterleaver::HandKey(const Deliver& deliver)
{
    int64_t origin = m_keyClock;
    for (const auto& t : m_tracks)
        if (t.first != kVideoTrack && !t.second.frames.empty() && t.second.frames.front().stretch == m_keyStretch)
            origin = std::min(origin, t.second.frames.front().clock);
    SetOrigin(origin);
    m_keySent = true;
    std::unique_ptr<HeldFrame> key = std::move(m_key);
    deliver(key->info);
}

bool FrameInterleaver::Release(const Deliver& deliver, bool all, const Pause& pause)
{
    if (m_key) {
        if (!all && !KeyMayGo())
            return true;
        HandKey(deliver);
        if (pause && Holding() && pause())
            return false;
    }
    int id = 0;
    while (Track* t = Earliest(&id)) {
        if (!all && !MayGo(id, *t))
            break;
        // No key picture in sight: the audio goes on without one.
        m_keySent = true;
        Pop(*t, deliver);
        if (pause && Holding() && pause())
            return false;
    }
    return true;
}

}  // namespace Veltrane
}  // namespace Tavemo
