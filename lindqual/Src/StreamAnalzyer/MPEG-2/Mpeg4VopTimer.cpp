#include "StreamAnalzyer/MPEG-2/Mpeg4VopTimer.h"

#include <algorithm>

#include "StreamAnalzyer/MPEG-2/SplitPictureTimes.h"

namespace Tavemo {
namespace Lindqual {

namespace {

// Pictures without a time lie a few frames from the last one with a time; a
// VOP time further off than this was damaged.
constexpr int64_t kMaxSeconds = 10;
// Until the VOP times show the rate: 25 frames per second (90 kHz).
constexpr int64_t kDefaultFrameTicks = 3600;

}  // namespace

bool Mpeg4VopTimer::Place(const uint8_t* data, int length, bool timed, uint64_t givenPts, int32_t ptsMinusDts,
                          uint64_t* outPts, uint64_t* outDts, int64_t frameTicks)
{
    uint32_t codingType = Codec::kMpeg4VopI;
    const int64_t ticks = m_clock.Take(data, length > 0 ? static_cast<size_t>(length) : 0, &codingType);
    if (ticks < 0) {
        return false;
    }
    const int64_t resolution = m_clock.Resolution();
    if (codingType == Codec::kMpeg4VopB || (timed && ptsMinusDts > 0)) {
        m_reordered = true;
    }
    uint64_t pts = 0;
    uint64_t dts = 0;
    if (timed) {
        pts = givenPts;
        dts = PesDts(pts, ptsMinusDts);
        m_refValid = true;
        m_refPts = pts;
        m_refTicks = ticks;
    } else {
        const int64_t apart = ticks - m_refTicks;
        if (!m_refValid || apart > kMaxSeconds * resolution || apart < -kMaxSeconds * resolution) {
            return false;
        }
        // Rounded to the nearest tick of the 90 kHz clock.
        const int64_t scaled = apart * 90000;
        const int64_t moved = scaled >= 0 ? (scaled + resolution / 2) / resolution
                                          : -((-scaled + resolution / 2) / resolution);
        pts = static_cast<uint64_t>(std::max<int64_t>(static_cast<int64_t>(m_refPts) + moved, 0));
        const int64_t gap = m_clock.Gap();
        const int64_t frame = m_clock.FixedRate() > 0 ? 90000 / m_clock.FixedRate()
                              : frameTicks > 0        ? frameTicks
                              : gap > 0               ? std::max<int64_t>(gap * 90000 / resolution, 1)
                                                      : kDefaultFrameTicks;
        dts = UntimedPictureDts(pts, m_timed, m_lastDts, frame);
    }
    m_timed = true;
    m_lastDts = dts;
    *outPts = pts;
    *outDts = dts;
    return true;
}

}  // namespace Lindqual
}  // namespace Tavemo
