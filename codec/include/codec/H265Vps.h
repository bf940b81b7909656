// H.265 (ITU-T H.265) video parameter set, up to its timing.
#pragma once

#include <cstdint>

#include "codec/BitReader.h"
#include "codec/H265Syntax.h"

namespace Tavemo {
namespace Codec {

struct H265Vps {
    uint32_t vpsId = 0;
    uint32_t maxSubLayersMinus1 = 0;
    H265GeneralProfile general;
    H265SubLayerOrdering ordering;   // of the highest sub-layer
    uint32_t maxLayerId = 0;
    uint32_t numLayerSetsMinus1 = 0;
    bool timingPresent = false;   // vps_timing_info_present_flag, and the values were inside the data
    uint32_t numUnitsInTick = 0;
    uint32_t timeScale = 0;
};

// Reads a VPS from vps_video_parameter_set_id to the timing. br stands behind
// the two-byte NAL unit header and reads emulation-free data. False for more
// than 1024 layer sets, an over-long Exp-Golomb code before them, or data
// that ended before the timing was read.
bool ReadH265Vps(BitReader& br, H265Vps* vps);

}  // namespace Codec
}  // namespace Tavemo
