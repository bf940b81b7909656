// The head of the video usability information that H.264 and H.265 share.
#pragma once

#include <cstdint>

#include "codec/BitReader.h"

namespace Tavemo {
namespace Codec {

// aspect_ratio_idc that carries the sample aspect ratio in the stream.
constexpr uint32_t kExtendedSar = 255;

struct VuiHead {
    uint32_t aspectRatioIdc = 0;   // 0 when aspect_ratio_info_present_flag is 0
    uint32_t sarWidth = 0;         // read only for kExtendedSar
    uint32_t sarHeight = 0;
};

// Sample aspect ratio of aspect_ratio_idc 1..16 (the table H.264 and H.265
// share); false for other values.
bool SampleAspectFromIdc(uint32_t idc, int32_t* width, int32_t* height);

// Reads the VUI from aspect_ratio_info_present_flag up to the chroma sample
// location; the overscan, video signal type and chroma location fields are
// skipped.
void ReadVuiHead(BitReader& br, VuiHead* vui);

}  // namespace Codec
}  // namespace Tavemo
