#include "FrameInterleaver.h"

#include <algorithm>
#include <cstdlib>

#include "MediaVocabulary.h"

namespace Tavemo {
namespace Veltrane {

namespace {

// How far a track may run ahead of one that has nothing to offer yet. Muxers
// keep their tracks well within this (a transport stream's audio comes up to
// about half a second late, one PES of it at a time).
constexpr int64_t kWindowMs = 2000;
// How long audio waits for the first key picture of writers that open their
// file with it (a recording cut inside a group of pictures reaches its first
// key picture only after the group's others).
constexpr int64_t kKeyWaitMs = 10000;
// A track whose clock jumps further than this, or that starts this far from
// another's, runs on a clock of its own: there is no order to keep.
constexpr int64_t kJumpMs = 10000;
// What the waiting may hold at most: two seconds of ordinary video, or about
// one picture of a high-rate camera (whose pictures of megabytes would
// otherwise fill memory while a track that never comes is waited for).
constexpr size_t kMaxFrames = 4096;
constexpr size_t kMaxBytes = size_t(4) << 20;
// While a track the source announced has not come yet: the window's frames
// of a camera that sends pictures of a megabyte 25 times a second.
constexpr size_t kMaxAnnouncedWaitBytes = size_t(64) << 20;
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
    bool waiting = false;
    for (const auto& t : m_tracks)
        waiting = waiting || !t.second.started;
    return m_heldFrames > kMaxFrames || m_heldBytes > (waiting ? kMaxAnnouncedWaitBytes : kMaxBytes);
}

void FrameInterleaver::Take(Lindqual::LQFrameInfo& frame, const Deliver& deliver)
{
    const int track = TrackOf(frame);
    // Data frames are no track of the presentation; no writer times them.
    if (track < 0) {
        deliver(frame);
        return;
    }
    const int64_t time = TimeOf(frame);
    if (m_order == Order::Source || m_passing) {
        SetOrigin(time);
        deliver(frame);
        return;
    }
    auto seen = m_tracks.find(track);
    bool unordered = false;
    if (seen != m_tracks.end() && seen->second.started) {
        // A frame without a stamp, or a clock that went back or jumped ahead.
        const int64_t last = seen->second.lastTime;
        unordered = frame.timestamp == 0 || time < last - kWindowMs || time > last + kJumpMs;
    } else {
        for (const auto& other : m_tracks)
            unordered = unordered || (other.second.started && std::abs(other.second.lastTime - time) > kJumpMs);
    }
    if (unordered) {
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
        m_keyTime = time;
        Track& video = m_tracks[kVideoTrack];
        video.lastTime = time;
        video.started = true;
        m_newest = std::max(m_newest, time);
        Release(deliver, false);
        return;
    }
    // Held by reference: most frames go on at once, in the Release below.
    Hold(track, frame, time);
    Release(deliver, false);
    KeepWaiting(track);
}

bool FrameInterleaver::Drain(const Deliver& deliver, const Pause& pause) { return Release(deliver, true, pause); }

void FrameInterleaver::PassFromHere(const Deliver& deliver)
{
    m_passing = true;
    Release(deliver, true);
}

void FrameInterleaver::Hold(int track, const Lindqual::LQFrameInfo& frame, int64_t time)
{
    Track& t = m_tracks[track];
    Queued q{HeldFrame::Borrow(frame), time, m_arrivals++};
    m_heldBytes += q.held->Bytes();
    ++m_heldFrames;
    t.frames.push_back(std::move(q));
    t.lastTime = t.started ? std::max(t.lastTime, time) : time;
    t.started = true;
    m_newest = std::max(m_newest, time);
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

FrameInterleaver::Track* FrameInterleaver::Earliest()
{
    Track* best = nullptr;
    for (auto& t : m_tracks) {
        if (t.second.frames.empty())
            continue;
        const Queued& q = t.second.frames.front();
        if (!best || q.time < best->frames.front().time ||
            (q.time == best->frames.front().time && q.arrival < best->frames.front().arrival))
            best = &t.second;
    }
    return best;
}

void FrameInterleaver::Pop(Track& track, const Deliver& deliver)
{
    Queued q = std::move(track.frames.front());
    track.frames.pop_front();
    --m_heldFrames;
    m_heldBytes -= q.held->Bytes();
    SetOrigin(q.time);
    deliver(q.held->info);
}

bool FrameInterleaver::KeyMayGo() const
{
    if (Full() || m_newest - m_keyTime > kWindowMs)
        return true;
    bool audioOffers = false;
    for (const auto& t : m_tracks) {
        if (t.first == kVideoTrack)
            continue;
        if (t.second.frames.empty())
            return false;
        audioOffers = true;
    }
    return audioOffers;
}

void FrameInterleaver::HandKey(const Deliver& deliver)
{
    int64_t origin = m_keyTime;
    for (const auto& t : m_tracks)
        if (t.first != kVideoTrack && !t.second.frames.empty())
            origin = std::min(origin, t.second.frames.front().time);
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
    while (Track* t = Earliest()) {
        if (!all) {
            const bool full = Full();
            const bool waitingForKey = m_order == Order::KeyFirst && !m_keySent;
            const bool tooOld = m_newest - t->frames.front().time > (waitingForKey ? kKeyWaitMs : kWindowMs);
            bool everyTrackOffers = m_tracks.size() >= 2;
            for (const auto& other : m_tracks)
                everyTrackOffers = everyTrackOffers && !other.second.frames.empty();
            if (waitingForKey ? !(full || tooOld) : !(everyTrackOffers || full || tooOld))
                break;
        }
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
