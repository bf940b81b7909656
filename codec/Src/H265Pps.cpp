/*
 * Reads the leading fields of an H.265 picture parameter set, as far as slice headers need them.
 */
#include "codec/H265Pps.h"

namespace Tavemo {
namespace Codec {

bool ReadH265Pps(BitReader& br, H265Pps* pps)
{
    pps->ppsId = br.ReadUE(UINT32_MAX);
    pps->spsId = br.ReadUE(UINT32_MAX);
    // Ids are bounded because callers index tables with them.
    if (pps->ppsId > 63 || pps->spsId > 15 || br.HasError())
        return false;
    pps->dependentSliceSegmentsEnabled = br.ReadBit();
    pps->outputFlagPresent = br.ReadBit();
    pps->numExtraSliceHeaderBits = br.Read(3);
    return true;
}

}  // namespace Codec
}  // namespace Tavemo
