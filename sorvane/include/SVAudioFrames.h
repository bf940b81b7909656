// Counting the codec frames of an audio payload, as the writers count them for
// durations and sample tables: ADTS (AAC) and MPEG audio (Layers I to III).
#pragma once

#include <cstdint>

namespace Tavemo {
namespace Sorvane {

// ADTS frames in a payload.
int CountAdtsFrames(const uint8_t* data, uint32_t len);
// MPEG audio frames (Layers I to III) in a payload, each as long as its own
// header says (the given sample rate serves only a header whose rate index
// is reserved); the version bits and layer bits of the last header counted
// are reported for the samples per frame.
int CountMpegAudioFrames(const uint8_t* data, uint32_t len, int32_t sampleRate, int* versionBits, int* layerBits);
// True when the bytes open with an MPEG audio Layer III frame header (sync,
// a version, a bit-rate index other than 15, a sample-rate index other than
// 3); *versionBits gets its version: 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5.
bool MpegAudioLayer3Version(const uint8_t* data, uint32_t len, int* versionBits);

}  // namespace Sorvane
}  // namespace Tavemo
