// MPEG audio Layer III recognised as the writers that tell MP3 from Layer II
// recognise it. Frames are counted by codec/AudioFrames.h.
#pragma once

#include <cstdint>

namespace Tavemo {
namespace Sorvane {

// True when the bytes open with an MPEG audio Layer III frame header (sync,
// a version, a bit-rate index other than 15, a sample-rate index other than
// 3); *versionBits gets its version: 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5.
bool MpegAudioLayer3Version(const uint8_t* data, uint32_t len, int* versionBits);

}  // namespace Sorvane
}  // namespace Tavemo
