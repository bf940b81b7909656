// Decoding times for writers that state one time a picture, its decoding
// time (AVI: a chunk a frame interval; ASF: a payload time). A reader shows
// each picture when the decoder gives it out, which a decoder that holds
// `depth` pictures for reordering does as it takes the picture decoded
// `depth` places later, at that picture's time. Where the decoding times
// jump ahead (recordings joined, a stretch cut out, a recorder restarted
// after a pause) while pictures decoded before the jump still wait to be
// shown before it, the pictures decoded first after the jump would give
// those out on the far side of the gap: they are decoded instead where the
// line before the jump goes on, as far ahead of the pictures they give out
// as the last picture before the jump was ahead of the one it gave out, so
// that those are shown before the gap as their neighbours are; the gap then
// lies after them. Where the source already decodes the first pictures
// after the gap before it (an encoder that went on across a pause), nothing
// before the gap waits and its times are kept; so are they everywhere else.
// The depth is the one the sequence parameter set states, or the deepest
// reordering seen where that is deeper: how many pictures decoded before
// one are shown after it. A clock that goes back starts over.
#pragma once

#include <cstdint>
#include <deque>
#include <set>
#include <utility>

namespace Tavemo {
namespace Veltrane {

class DecodingPlaces {
public:
    // The decoding time (ms) to write for the next picture, decoding order,
    // shown at `shownMs` and decoded at `decodingMs` by the source;
    // `statedDepth` the reorder depth its parameter set states (-1 none).
    int64_t Place(int64_t shownMs, int64_t decodingMs, int statedDepth);

private:
    std::deque<int64_t> m_recentShown;  // the last pictures' presentation times, decoding order
    // Presentation times not yet given to a decoding place, each with the
    // count of jumps of the clock before its picture was decoded.
    std::multiset<std::pair<int64_t, int64_t>> m_pending;
    int m_depth = 0;
    int m_statedDepth = 0;
    int64_t m_jumps = 0;
    int64_t m_shortestStep = -1;         // ms between two pictures' decoding times; -1 none yet
    int64_t m_lastDecoding = INT64_MIN;  // the source's, of the picture before
    int64_t m_lastPlaced = INT64_MIN;    // as written, of the picture before
    // How far the last picture placed at its own time was decoded ahead of
    // the picture it gave out (ms, at least 0).
    int64_t m_lead = 0;
};

}  // namespace Veltrane
}  // namespace Tavemo
