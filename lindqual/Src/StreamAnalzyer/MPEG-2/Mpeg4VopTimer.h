// Times of MPEG-4 part 2 pictures cut out of PES payloads that are filled by
// size (ffmpeg's program streams): only the first picture that begins in a PES
// owns the PES's times. Such a picture without one is shown where its VOP time
// (modulo_time_base and vop_time_increment) puts it, counted from the last
// picture with a time, and decoded one frame after the picture before it,
// never before it and never after its own presentation.
#pragma once

#include <cstdint>

#include "codec/Mpeg4Vol.h"

namespace Tavemo {
namespace Lindqual {

class Mpeg4VopTimer {
public:
    // Times (90 kHz) of the next picture in decoding order. A picture with a
    // PTS keeps it (and its DTS, `ptsMinusDts` before). False when the frame
    // holds no VOP header that can be read, or a picture without a time
    // comes before any picture with one or too far from it. `frameTicks`,
    // where positive, is the frame interval the caller knows (the stream's
    // clock or stated rate): it places the decoding times of a layer
    // without a fixed VOP rate, whose VOP times only show the gaps between
    // the pictures seen, a reference VOP's gap spanning the B-VOPs before it.
    bool Place(const uint8_t* data, int length, bool timed, uint64_t pts, int32_t ptsMinusDts, uint64_t* outPts,
               uint64_t* outDts, int64_t frameTicks = 0);

    // True once the stream has shown pictures decoded in another order than
    // they are shown (a B-VOP, or a PES whose decoding time differs from its
    // presentation time).
    bool Reordered() const { return m_reordered; }

private:
    Codec::Mpeg4VopClock m_clock;
    bool m_reordered = false;
    // The last picture with a time whose VOP time was read.
    bool m_refValid = false;
    uint64_t m_refPts = 0;
    int64_t m_refTicks = 0;
    bool m_timed = false;
    uint64_t m_lastDts = 0;
};

}  // namespace Lindqual
}  // namespace Tavemo
