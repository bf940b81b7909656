// The codec names of AVI stream formats in the library's encode-type
// numbering: the compression FOURCC of a video stream's bitmap header and the
// format tag of an audio stream's wave format.
#pragma once

#include <cstdint>

namespace Tavemo {
namespace Lindqual {

// Encode type for a compression FOURCC given as a code (first character in the
// most significant byte); letter case does not matter. 52 (uncompressed) for
// 0; -1 for a FOURCC no row names.
int32_t AviVideoEncodeType(uint32_t fourcc);

// Encode type for a wave-format tag; 0 for a tag no row names.
int32_t AviAudioEncodeType(uint16_t formatTag);

}  // namespace Lindqual
}  // namespace Tavemo
