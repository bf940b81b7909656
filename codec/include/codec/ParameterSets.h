// Whether an H.264 or H.265 key picture in Annex B form carries whole
// parameter sets of its own ahead of its slices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tavemo {
namespace Codec {

// True when every parameter set ahead of the first slice reads within its
// value ranges and the picture holds all a decoder needs to start there:
// SPS and PPS (H.264), and a VPS as well (H.265), followed by a slice. The
// slices themselves are not judged.
bool KeyParameterSetsHold(const uint8_t* data, size_t length, bool h265);

// A key picture (Annex B) for which KeyParameterSetsHold fails gets `sets`
// ahead of it: the parameter sets of its stream's header in start-code form
// (as DecoderConfigUnits gives them), so that a decoder can start there.
// True where they were put there; nothing changes where `sets` is empty.
bool PutParameterSetsAhead(std::vector<uint8_t>* keyPicture, const std::vector<uint8_t>& sets, bool h265);

}  // namespace Codec
}  // namespace Tavemo
