// H.265 (ITU-T H.265) picture parameter set: the fields a slice segment
// header needs to be read up to its picture order count.
#pragma once

#include <cstdint>

#include "codec/BitReader.h"

namespace Tavemo {
namespace Codec {

struct H265Pps {
    uint32_t ppsId = 0;
    uint32_t spsId = 0;
    uint32_t dependentSliceSegmentsEnabled = 0;
    uint32_t outputFlagPresent = 0;
    uint32_t numExtraSliceHeaderBits = 0;
};

// Reads a PPS up to num_extra_slice_header_bits. br stands behind the
// two-byte NAL unit header and reads emulation-free data. False for a PPS id
// above 63, an SPS id above 15 or an over-long Exp-Golomb code; the flags are
// read only with valid ids.
bool ReadH265Pps(BitReader& br, H265Pps* pps);

}  // namespace Codec
}  // namespace Tavemo
