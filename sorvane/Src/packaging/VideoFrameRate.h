// The frame rate of a video frame record, as the writers that count frames
// (rather than carry each frame's time) play it.
#pragma once

#include "SVRecords.h"
#include "codec/FrameRate.h"

namespace Tavemo {
namespace Sorvane {

// The record's fraction where it agrees with its whole-number frame_rate,
// else frame_rate/1; 0/0 when neither is given.
inline Codec::FrameRate VideoFrameRate(const SVFrameInfo& frame)
{
    return Codec::FrameRateOfRecord(frame.frame_rate, frame.frame_rate_num, frame.frame_rate_den);
}

}  // namespace Sorvane
}  // namespace Tavemo
