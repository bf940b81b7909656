// Fills the profile, tier, level and format fields of an HEVC decoder
// configuration record from an SPS NAL unit.
#pragma once

#include <cstdint>

namespace Tavemo {
namespace Sorvane {

// The fixed part of an HEVC decoder configuration record (hvcC), with the
// values it carries when no SPS is found.
struct HvcCHeader {
    uint8_t configurationVersion = 1;
    uint8_t profile = 0;                       // general_profile_space, tier_flag, profile_idc
    uint32_t profileCompatibilityFlags = 0;
    uint16_t constraintIndicatorFlags[3] = {0, 0, 0};
    uint8_t levelIdc = 0;
    uint16_t minSpatialSegmentation = 0xF000;  // reserved bits + min_spatial_segmentation_idc
    uint8_t parallelismType = 0xFC;
    uint8_t chromaFormat = 0xFD;               // 0xFC | chroma_format_idc
    uint8_t bitDepthLumaMinus8 = 0xF8;         // 0xF8 | value
    uint8_t bitDepthChromaMinus8 = 0xF8;
    uint16_t avgFrameRate = 0;
    uint8_t temporalAndLengthSize = 0x0F;      // constantFrameRate .. lengthSizeMinusOne
    uint8_t numOfArrays = 0;
};

class CH265ESParser {
public:
    virtual ~CH265ESParser() = default;
    // `nal` points at the two-byte NAL unit header of an SPS. 0, or -1 when it
    // is no SPS or cannot be read.
    int parseSPSForHvcC(const uint8_t* nal, int len, HvcCHeader* header);
};

}  // namespace Sorvane
}  // namespace Tavemo
