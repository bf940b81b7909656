// H.265 (ITU-T H.265) syntax structures that the video, sequence and picture
// parameter sets of the parsers and the writers share.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/BitReader.h"

namespace Tavemo {
namespace Codec {

// The general part of profile_tier_level().
struct H265GeneralProfile {
    uint8_t profile = 0;                    // general_profile_space, tier_flag, profile_idc
    uint32_t compatibilityFlags = 0;
    uint16_t constraintFlags[3] = {0, 0, 0};   // the 48 bits of progressive_source_flag on
    uint8_t levelIdc = 0;
};

// profile_tier_level(1, maxSubLayersMinus1): the general part into *general
// (may be null), the sub-layer parts skipped. maxSubLayersMinus1 is 0..7.
void ReadProfileTierLevel(BitReader& br, uint32_t maxSubLayersMinus1, H265GeneralProfile* general);

// The picture buffer sizes of one sub-layer.
struct H265SubLayerOrdering {
    uint32_t maxDecPicBufferingMinus1 = 0;
    uint32_t maxNumReorderPics = 0;
    uint32_t maxLatencyIncreasePlus1 = 0;
};

// The sub_layer_ordering_info_present_flag and the DPB sizes after it; the
// sizes of the highest sub-layer into *highest (may be null).
void ReadSubLayerOrdering(BitReader& br, uint32_t maxSubLayersMinus1, H265SubLayerOrdering* highest);
inline void SkipSubLayerOrdering(BitReader& br, uint32_t maxSubLayersMinus1)
{
    ReadSubLayerOrdering(br, maxSubLayersMinus1, nullptr);
}

// scaling_list_data().
void SkipScalingListData(BitReader& br);

// One short-term reference picture set: its delta POCs, negative (S0) and
// positive (S1), needed to size the sets predicted from it.
struct H265RefPicSet {
    std::vector<int32_t> s0;
    std::vector<int32_t> s1;
    size_t count() const { return s0.size() + s1.size(); }
};

// Reads st_ref_pic_set(idx) of a parameter set with numSets sets; sets holds
// the sets 0..idx-1 and gets this one appended. Predicted sets are derived as
// ITU-T H.265 (7-61, 7-62) does: a derived delta POC of 0 is no entry. False
// for counts no decoded picture buffer can hold or a reference out of range.
bool ReadShortTermRefPicSet(BitReader& br, uint32_t idx, uint32_t numSets, std::vector<H265RefPicSet>& sets);

}  // namespace Codec
}  // namespace Tavemo
