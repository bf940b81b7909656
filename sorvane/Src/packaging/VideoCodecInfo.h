// What the parameter-set and VOL parsers tell about a picture.
#pragma once

#include <cstdint>

#include "codec/Vui.h"

namespace Tavemo {
namespace Sorvane {

struct VideoCodecInfo {
    int32_t frame_rate = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t interlaced = 0;
    int32_t aspect_width = 0;   // sample aspect ratio; 0/0 when not signalled or square
    int32_t aspect_height = 0;
};

// Sample aspect ratio of a key picture of codec `encodetype` (1 MPEG-4 Visual,
// 2/4/8 H.264, 12 H.265): aspect[0] width, aspect[1] height; (0, 1) when unknown.
int GetVideoCodecInfo(int32_t encodetype, const uint8_t* data, uint32_t len, uint32_t aspect[2]);

// The sample aspect ratio of a VUI head into info (left 0/0 when square or
// absent).
void ApplyVuiAspect(const Codec::VuiHead& vui, VideoCodecInfo* info);

}  // namespace Sorvane
}  // namespace Tavemo
