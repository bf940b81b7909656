/*
 * Reads an H.265 video parameter set from its first field up to the timing information, using the
 * shared profile and sub-layer readers in bitstream order.
 */
#include "codec/H265Vps.h"

namespace Tavemo {
namespace Codec {

namespace {
// Bounds the skip over the layer flags to 1023 * 64 bits.
constexpr uint32_t kMaxLayerSetsMinus1 = 1023;
}  // namespace

bool ReadH265Vps(BitReader& br, H265Vps* vps)
{
    vps->vpsId = br.Read(4);
    br.Skip(2);   // vps_base_layer_internal_flag, vps_base_layer_available_flag
    br.Skip(6);   // vps_max_layers_minus1
    vps->maxSubLayersMinus1 = br.Read(3);
    br.Skip(1 + 16);   // vps_temporal_id_nesting_flag, vps_reserved_0xffff_16bits
    ReadProfileTierLevel(br, vps->maxSubLayersMinus1, &vps->general);
    ReadSubLayerOrdering(br, vps->maxSubLayersMinus1, &vps->ordering);
    vps->maxLayerId = br.Read(6);
    vps->numLayerSetsMinus1 = br.ReadUE(UINT32_MAX);
    // The count must be checked before it sizes the skip below.
    if (vps->numLayerSetsMinus1 > kMaxLayerSetsMinus1 || br.HasError())
        return false;
    // layer_id_included_flag of every layer set but the first
    br.Skip(uint64_t(vps->numLayerSetsMinus1) * (vps->maxLayerId + 1));
    if (br.ReadBit()) {   // vps_timing_info_present_flag
        vps->numUnitsInTick = br.Read(32);
        vps->timeScale = br.Read(32);
        // Timing counts as present only if both values lay within the data.
        vps->timingPresent = !br.Exhausted();
    }
    return !br.Exhausted();
}

}  // namespace Codec
}  // namespace Tavemo
