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

}  // namespace Sorvane
}  // namespace Tavemo
