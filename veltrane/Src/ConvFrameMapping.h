// Field mappings the target converters share: the parser's frame description
// to the packager's frame record, the packager's output description to the
// per-frame record of frame data callbacks, and a frame's wall-clock time.
#pragma once

#include <cstdint>

#include "LQFrameInfo.h"
#include "SorvaneAPI.h"
#include "VeltraneTypes.h"

namespace Tavemo {
namespace Veltrane {

// The parsing component's audio code ("encodetype" of a frame's properties)
// as the encode type of frame descriptions and packager records; 0 for a
// code without one.
int32_t ConvAudioCodeMap(int32_t componentCode);

// A zeroed packager frame record carrying its own size.
SVFrameInfo NewFrameInfo();

// Key-frame kinds 0, 18 and 20 become 0, 19 becomes 1; other values stay.
int32_t MapVideoSubType(int32_t subType);
bool IsKeyFrameSubType(int32_t subType);

// Payload, frame type 1, sub type, encode type, width, height, frame rate (the
// whole number and the exact fraction) and
// deinterlace of a video frame.
void MapVideoFrame(const Lindqual::LQFrameInfo& frame, SVFrameInfo& out);
// Payload, frame type 2, encode type, channels, bits per sample and sample
// rate of an audio frame carried as it arrived.
void MapAudioFrame(const Lindqual::LQFrameInfo& frame, SVFrameInfo& out);
// A new record of an audio frame whose bytes are `data` (the frame's own or
// re-encoded ones): MapAudioFrame's fields and the frame's channel numbering.
SVFrameInfo AudioFrameRecord(const Lindqual::LQFrameInfo& frame, const uint8_t* data, uint32_t length);

// The frame's date and time read as local time (daylight saving decided by
// the C runtime), as seconds since 1970 cut to 32 bits; 0 when the frame
// carries no date or its date lies outside that range.
uint32_t FrameLocalTime(const Lindqual::LQFrameInfo& frame);

// The record a frame data callback receives with a block, from the packager's
// description of the frame that produced it; all zero without a description.
// withDate takes the MVQ writer's six date bytes (year counted from 2000).
void FillConvFrameRecord(const SVOutputInfo* info, bool withDate, ConvFrameRecord& record);

}  // namespace Veltrane
}  // namespace Tavemo
