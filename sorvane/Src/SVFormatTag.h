// WAVE format tags of the audio codecs and the FourCCs of the video codecs
// (WAV, ASF and AVI writers).
#pragma once

#include <cstdint>

#include "CodecTable.h"

namespace Tavemo {
namespace Sorvane {

constexpr uint32_t kWaveFormatPcm = 1;
constexpr uint32_t kWaveFormatAlaw = 6;
constexpr uint32_t kWaveFormatMulaw = 7;
constexpr uint32_t kWaveFormatAac = 0xFF;
constexpr uint32_t kWaveFormatMp3 = 0x55;
// The block of an AAC stream described by a WAVE format: 768 bytes a channel.
constexpr uint32_t kAacBlockBytesPerChannel = 768;

// The WAVE format tag of an internal audio codec number; 0 when it has none.
uint16_t FormatTagOf(int32_t encodetype);
// The FourCC of a video codec in AVI and in ASF; 0 when it has none.
uint32_t AviFourCCOf(int32_t encodetype);
uint32_t AsfFourCCOf(int32_t encodetype);

// A FourCC as it is stored: the first character in the lowest byte.
constexpr uint32_t FourCC(char a, char b, char c, char d) { return Media::FourCCCode(a, b, c, d); }

}  // namespace Sorvane
}  // namespace Tavemo
