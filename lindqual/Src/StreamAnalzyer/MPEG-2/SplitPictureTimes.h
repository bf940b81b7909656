// The decoding times that the timers of pictures cut out of PES payloads
// share (90 kHz ticks).
#pragma once

#include <algorithm>
#include <cstdint>

namespace Tavemo {
namespace Lindqual {

// The decoding time of a PES whose presentation time is `pts`: `ptsMinusDts`
// before it (the same where that is not positive).
inline uint64_t PesDts(uint64_t pts, int32_t ptsMinusDts)
{
    const uint64_t delta = ptsMinusDts > 0 ? static_cast<uint64_t>(ptsMinusDts) : 0;
    return pts >= delta ? pts - delta : 0;
}

// The decoding time of a picture without a time of its own, shown at `pts`:
// one `frame` after the picture before (decoded at `lastDts`, when
// `haveLast`), never before it and never after its own presentation.
inline uint64_t UntimedPictureDts(uint64_t pts, bool haveLast, uint64_t lastDts, int64_t frame)
{
    if (!haveLast) {
        return pts;
    }
    return std::max(std::min(lastDts + static_cast<uint64_t>(frame), pts), lastDts);
}

}  // namespace Lindqual
}  // namespace Tavemo
