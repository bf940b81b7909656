// Decoding times for sources that give one time per picture (MVQ, the
// maker's older formats, raw streams): their pictures come in decoding order
// with presentation times. When the stream's sequence parameter set says
// pictures are reordered (H.264 VUI max_num_reorder_frames, H.265
// sps_max_num_reorder_pics), the decoding time of the i-th picture is the
// (i - depth)-th smallest presentation time seen, which never goes back and
// never comes after the picture's own presentation time; the first `depth`
// pictures are decoded one frame interval apart before the first one.
// Streams without reordering, or whose depth is not stated, keep their one
// time as both. Only MVQ frames and the maker's older formats are timed so:
// the other sources give both times, or times in decoding order. Sources
// that give both times keep them, unless the stream states that nothing is
// reordered: then a fixed gap between the two times is no order to keep.
#pragma once

#include <cstdint>
#include <set>

#include "LQFrameInfo.h"

namespace Tavemo {
namespace Veltrane {

// Reorder depth stated by an H.264 (encode types 2, 4) or H.265 (12) access
// unit's sequence parameter set; -1 when the unit has none or does not state
// it.
int StatedReorderDepth(const uint8_t* data, int length, int32_t encodeType);

class DecodeTimeLine {
public:
    // Sets frame.compositionOffset of a video frame of such a source; other
    // frames pass unchanged.
    void Apply(Lindqual::LQFrameInfo& frame);

private:
    void Restart(int depth, int64_t firstPts, int32_t rate);

    int m_statedDepth = -1;    // as the last parameter set stated it; -1 not stated
    int m_depth = -1;          // of the current line: -1 not known, 0 no reordering
    int64_t m_count = 0;       // pictures timed since the restart
    int64_t m_firstPts = 0;
    int64_t m_interval = 40;   // ms
    int64_t m_lastDts = 0;
    std::multiset<int64_t> m_pending;  // at most depth + 1 entries
};

}  // namespace Veltrane
}  // namespace Tavemo
