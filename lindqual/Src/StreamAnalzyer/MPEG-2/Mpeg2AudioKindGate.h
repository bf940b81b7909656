// The kind of sound one PID carries (codec, sample rate, channels, as the
// frame headers state them), judged over several frames rather than from
// each PES alone. Damage to the first header of a PES readily reads as
// another kind: an ADTS header with a flipped layer bit has the sync of MPEG
// audio, a flipped sampling index another rate. Taken as it reads, each such
// PES would be a change of the stream (a new stream in the output, a new
// map) for one PES. A change is taken only where the new kind goes on:
// frames of it in a row, each whole and stating it, from their first byte to
// their last. A PES of another kind that does not go on so is a damaged
// frame of the stream it is in.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "FrameRecord.h"
#include "StreamAnalzyer/MPEG-2/Mpeg2AudioFrames.h"

namespace Tavemo {
namespace Lindqual {

class Mpeg2AudioKindGate {
public:
    using Send = std::function<void(FrameRecord*)>;

    // Frames of a new kind in a row that make it the stream's: one PES of
    // several frames may show it alone, single-frame PES take three.
    static constexpr int64_t kFramesThatChange = 3;
    // PES that wait at most; the oldest goes on, judged as it stands, when
    // more come without the kind being told.
    static constexpr size_t kMostHeld = 8;

    // An audio frame (a PES's frames) as the channel filled it: codec, rate
    // and channels from its first header. One of the stream's kind goes on
    // at once through `send`, after the frames that waited (those of another
    // kind then go on as damaged frames of this stream); one of another kind
    // waits, with its own copy of the body, until the kind after it tells
    // what it is. A frame without a header at its start (or one already
    // marked damaged) tells nothing: it keeps its place among them and goes
    // on with the stream's codec, rate and channels. `announced`: the codec
    // the program map gives the stream; before the stream has shown a kind,
    // a frame of whole frames of that codec shows it at once.
    void Take(FrameRecord* r, int announced, const Send& send);
    // The end of the stream: frames still waiting never showed a new kind
    // going on; they are damaged frames of the stream's kind (where the
    // stream never showed one, they go on as they are).
    void End(const Send& send);

private:
    struct Held {
        FrameRecord record;
        std::vector<uint8_t> body;
        Mpeg2AudioKindReading reading;
        bool neutral;
    };
    // The fields a frame of the stream's kind states, for a frame that is
    // given them.
    struct Like {
        int32_t encodeType;
        int32_t samplespersec;
        int32_t channels;
        int32_t bitspersample;
        int32_t bitspersec;
    };

    static Like LikeOf(const FrameRecord& r);
    static void Stamp(FrameRecord* r, const Like& like);
    // Sends the first `count` frames that wait, judged by the stream's kind.
    void Release(size_t count, const Send& send);
    void SendHeld(Held& h, const Send& send);

    std::deque<Held> m_held;
    bool m_known = false;
    Mpeg2AudioKind m_kind;
    Like m_like{};
};

}  // namespace Lindqual
}  // namespace Tavemo
