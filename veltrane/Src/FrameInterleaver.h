// A source's frames in the order they play. Muxers lay a file's tracks out of
// step: a transport stream's audio PES may come half a second after the
// pictures of its time, and the parser hands it on only when the next one
// starts. Writers that stamp or pace frames as they come (the program clock
// of transport and program streams, FLV tags, ASF send times, the AVI
// interleave) want them in playing order. Each track (the pictures, each
// audio channel) keeps its own order; of the tracks' next frames the earliest
// goes first (pictures by their decoding time). A track that has nothing to
// offer yet is waited for while the frames held stay within a bound of bytes
// (tens of megabytes), where the source announced it or it sent frames
// already: recorders store their sound up to seconds ahead of the pictures of
// its time. One that may never come (the source announced nothing, and only
// one track came so far) is waited for at most a window of the others' time,
// within a smaller bound. Past the bounds the earliest frame held goes on,
// and a track that still comes later is out of order with what went (told
// in the log once). Sound that carries no stamps at all (0) is timed by the
// play time of its frames from its first. A clock
// that jumps ahead a long way (recordings joined, the later one's clock set
// on) starts a new stretch: every frame of the old clock goes before the
// first of the new one, each track's jump leading it into the stretch the
// first track to jump opened, and the tracks' time runs on across the jump
// for the waiting. A source whose times cannot be ordered (frames without
// stamps, a clock going back, tracks on clocks of their own, tracks whose
// jumps do not meet) passes in its own order from there on.
//
// Writers that open their file with the first key picture (MP4, FLV, AVI,
// ASF) get it ahead of the audio that precedes it in time; pictures before it
// (which they cannot use) pass at once. The key picture itself waits until
// every audio track offers its first frame (or the window passes), so that
// audio laid out after it but playing before it still counts for the origin.
//
// The origin is where the tracks' time starts: the earliest of the first
// frames handed on (the first key picture's decoding time and the first
// audio). Writers that count from 0 place each track's start against it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "HeldFrame.h"
#include "LQFrameInfo.h"

namespace Tavemo {
namespace Veltrane {

// The order a converter takes a source's frames in: the source's own, time
// order across the tracks, or time order with the first key picture ahead.
enum class ConvFrameOrder { Source, Time, KeyFirst };

class FrameInterleaver {
public:
    using Deliver = std::function<void(Lindqual::LQFrameInfo&)>;
    using Order = ConvFrameOrder;

    void SetOrder(Order order) { m_order = order; }
    // Where frames left waiting get owners of their bytes (else they are
    // copied).
    void SetShare(HeldFrame::ShareBytes share) { m_share = std::move(share); }
    // Takes the next frame of the source; hands on, to `deliver`, the frames
    // whose turn has come (this one too when it need not wait; a frame left
    // waiting is copied).
    void Take(Lindqual::LQFrameInfo& frame, const Deliver& deliver);
    using Pause = std::function<bool()>;
    // The end of the source: hands on every frame still waiting. A `pause`
    // that answers true after a frame was handed on stops the handing there
    // (false: frames still wait for the next Drain); else true.
    bool Drain(const Deliver& deliver, const Pause& pause = nullptr);
    bool HasOrigin() const { return m_hasOrigin; }
    // Milliseconds of the source's clock.
    int64_t Origin() const { return m_origin; }
    bool Holding() const { return m_heldFrames != 0 || m_key != nullptr; }
    // Tracks the source announced ahead of their frames (the pictures, the
    // first audio track), before the first frame is taken. Until each has
    // offered its first frame, the others' frames wait for it as for a track
    // that sent frames already, within the bound of bytes: the first frames
    // of the tracks then go out in the order of their times, however far
    // into the source the later track starts to come.
    void Expect(bool video, bool audio);

private:
    struct Queued {
        std::unique_ptr<HeldFrame> held;
        int64_t time;   // on the time line that runs on across jumps
        int64_t clock;  // on the source's clock
        size_t stretch;
        uint64_t arrival;
    };
    struct Track {
        std::deque<Queued> frames;
        int64_t firstTime = 0;  // its first time in its stretch, on the source's clock
        int64_t lastTime = 0;   // the latest time taken, on the source's clock
        size_t stretch = 0;     // the stretch of the clock its last frame is in
        bool started = false;   // false for a track announced that sent nothing yet
        bool stampless = true;  // every frame taken carried no stamp (0)
        double playedMs = 0;    // the play time of its frames taken, while stampless
    };
    // A stretch of the source's clock between two jumps: where its time
    // starts on the source's clock, and how far its times move to run on
    // from the stretch before.
    struct Stretch {
        int64_t first;
        int64_t shift;
    };

    static int64_t TimeOf(const Lindqual::LQFrameInfo& frame);
    // -1 for frames that are neither pictures nor audio.
    static int TrackOf(const Lindqual::LQFrameInfo& frame);
    // The stretch a track's frame at `time` (on the source's clock) is in,
    // opening the next one where the track's clock jumps ahead first; false
    // where the times cannot be ordered.
    bool PlaceInStretch(int track, int64_t time, size_t* stretch);
    // Queues the frame by reference (HeldFrame::Borrow); `time` is on the
    // source's clock.
    void Hold(int track, const Lindqual::LQFrameInfo& frame, int64_t time, size_t stretch);
    // Gives the frames of a track still held by reference copies of their own.
    void KeepWaiting(int track);
    // Whether the frames held fill the waiting: the bound of bytes is the
    // larger one where a track known to exist is waited for.
    bool Full() const;
    // The time of a stampless audio frame: the play time of the track's
    // frames before it; false where its own play time is not known.
    static bool PlayTime(Track& track, const Lindqual::LQFrameInfo& frame, int64_t* time);
    // The track whose next frame goes first (`id` gets its key); nullptr
    // when none waits.
    Track* Earliest(int* id);
    // Whether the next frame of track `id` may go before the others offer
    // theirs.
    bool MayGo(int id, const Track& track);
    // With `all` every frame goes; `pause` may stop that between frames
    // (the answer is then false).
    bool Release(const Deliver& deliver, bool all, const Pause& pause = nullptr);
    void Pop(Track& track, const Deliver& deliver);
    void SetOrigin(int64_t time);
    // Leaves the time order: what waits goes out, later frames as they come.
    void PassFromHere(const Deliver& deliver);
    // Whether the waiting first key picture may go: every audio track known
    // offers a frame (none known: the window has passed), or the holding is
    // full.
    bool KeyMayGo() const;
    // Sets the origin (the key picture's decoding time or the earliest audio
    // waiting) and hands the key picture on.
    void HandKey(const Deliver& deliver);

    Order m_order = Order::Source;
    HeldFrame::ShareBytes m_share;
    std::map<int, Track> m_tracks;  // every track seen, by TrackOf
    std::vector<Stretch> m_stretches{Stretch{0, 0}};
    size_t m_heldFrames = 0;
    size_t m_heldBytes = 0;
    int64_t m_newest = 0;  // latest time held or handed on
    uint64_t m_arrivals = 0;
    bool m_passing = false;
    bool m_keySent = false;
    std::unique_ptr<HeldFrame> m_key;  // the first key picture while it waits
    int64_t m_keyTime = 0;             // on the time line
    int64_t m_keyClock = 0;            // on the source's clock
    size_t m_keyStretch = 0;
    bool m_hasOrigin = false;
    int64_t m_origin = 0;
    // The bounds sent a frame on while another track had nothing to offer:
    // the latest such frame's time line and track.
    bool m_forced = false;
    int64_t m_forcedTime = 0;
    int m_forcedTrack = 0;
    bool m_warned = false;
};

}  // namespace Veltrane
}  // namespace Tavemo
