// WAVE format tags of the audio codecs (WAV, ASF and AVI writers).
#pragma once

#include <cstdint>

namespace Tavemo {
namespace Sorvane {

// The WAVE format tag of an internal audio codec number; 0 when it has none.
uint16_t FormatTagOf(int32_t encodetype);

}  // namespace Sorvane
}  // namespace Tavemo
