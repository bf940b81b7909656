// Timing rules that the MPEG-2 transport and program stream writers share.
#pragma once

#include <cstdint>

namespace Tavemo {
namespace Sorvane {

// PES time field (PTS or DTS, 5 bytes): the prefix nibble, then bits 32..30,
// 29..15 and 14..0 of `ticks` modulo 2^33, each group followed by a marker bit.
void WriteMpegTimeField(uint8_t* p, uint8_t prefix, uint64_t ticks);

// The frame rate a stream goes on with after a frame that announces
// `announced` frames per second: a non-zero rate replaces the stored one (a
// change of a known rate is logged); 0 keeps a known rate, or starts at 25
// when none is known, with a warning either way.
uint32_t NextFrameRate(uint32_t stored, uint32_t announced);

// Where a writer's time line starts (ms) for a first frame at `startMs`
// whose earliest clock value (PCR or SCR) or stamp lies `leadTicks` of the
// 90 kHz clock after the frame's own time (negative: before it). The start
// is kept unless that value would lie less than a minute below the clock's
// wrap at 2^33: readers take such a time at the start of a stream for one
// before 0 (a stream that starts there reads as starting 26.5 hours late in
// some of them, with the streams that start after the wrap). It then moves
// on to the first millisecond that puts the value at or just after 0.
int64_t StartClearOfWrap(int64_t startMs, int64_t leadTicks);

}  // namespace Sorvane
}  // namespace Tavemo
