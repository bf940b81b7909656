/*
 * Parses the syntax structures of H.265 that stand inside larger parameter sets and slice headers.
 * Each function reads from the current position of the BitReader and leaves it just behind its
 * structure, so calls must follow the bitstream's order and even unwanted fields have to be
 * consumed. The void functions report nothing, which leaves the caller to ask the reader about its
 * end and errors. Reference picture sets build up in a vector, because a later set may be coded as
 * a difference to an earlier one.
 */
#include "codec/H265Syntax.h"

#include <algorithm>

namespace Tavemo {
namespace Codec {

namespace {
// At most 16 pictures in a decoded picture buffer.
constexpr uint32_t kMaxDeltaPocs = 16;
constexpr size_t kMaxSetSize = 32;
}  // namespace

void ReadProfileTierLevel(BitReader& br, uint32_t maxSubLayersMinus1, H265GeneralProfile* general)
{
    H265GeneralProfile g;
    g.profile = static_cast<uint8_t>(br.Read(8));
    g.compatibilityFlags = br.Read(32);
    for (uint16_t& flags : g.constraintFlags)
        flags = static_cast<uint16_t>(br.Read(16));
    g.levelIdc = static_cast<uint8_t>(br.Read(8));
    if (general)
        *general = g;
    // At 7 the indices stay within the eight-entry arrays and 8 - maxSubLayersMinus1 below cannot
    // wrap. With 2 sub-layers, 4 flag bits are read and 12 skipped.
    maxSubLayersMinus1 = std::min<uint32_t>(maxSubLayersMinus1, 7);
    bool profilePresent[8] = {};
    bool levelPresent[8] = {};
    for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
        profilePresent[i] = br.ReadBit() != 0;
        levelPresent[i] = br.ReadBit() != 0;
    }
    if (maxSubLayersMinus1 > 0)
        br.Skip(2 * (8 - maxSubLayersMinus1));   // reserved_zero_2bits up to 16 bits in all
    // The flags of all sub-layers come before any of their data, hence two loops. The 88 bits are
    // a profile without its level byte.
    for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
        if (profilePresent[i])
            br.Skip(8 + 32 + 48);
        if (levelPresent[i])
            br.Skip(8);
    }
}

void ReadSubLayerOrdering(BitReader& br, uint32_t maxSubLayersMinus1, H265SubLayerOrdering* highest)
{
    const bool allLayers = br.ReadBit() != 0;
    H265SubLayerOrdering layer;
    // A clear flag means that only the highest sub-layer is coded. Either way the last pass reads
    // the highest one, so `layer` ends up with its values: for maxSubLayersMinus1 of 2, three
    // triples or one.
    for (uint32_t i = allLayers ? 0 : maxSubLayersMinus1; i <= maxSubLayersMinus1; ++i) {
        layer.maxDecPicBufferingMinus1 = br.ReadUE();
        layer.maxNumReorderPics = br.ReadUE();
        layer.maxLatencyIncreasePlus1 = br.ReadUE();
    }
    if (highest)
        *highest = layer;
}

void SkipScalingListData(BitReader& br)
{
    for (int sizeId = 0; sizeId < 4; ++sizeId) {
        // The largest size codes only matrices 0 and 3.
        for (int matrixId = 0; matrixId < 6; matrixId += (sizeId == 3) ? 3 : 1) {
            if (!br.ReadBit()) {
                br.ReadUE();   // scaling_list_pred_matrix_id_delta
                continue;
            }
            const int coefs = sizeId == 0 ? 16 : 64;
            if (sizeId > 1)
                br.ReadSE();   // scaling_list_dc_coef_minus8
            // The coefficients are dropped, but each has a variable length and must be decoded to
            // find the next one.
            for (int i = 0; i < coefs && !br.Exhausted(); ++i)
                br.ReadSE();
        }
    }
}

bool ReadShortTermRefPicSet(BitReader& br, uint32_t idx, uint32_t numSets, std::vector<H265RefPicSet>& sets)
{
    // Sets are read in index order, since prediction looks them up by position. On failure the
    // vector stays as it was.
    if (sets.size() != idx)
        return false;
    H265RefPicSet set;
    const bool predicted = idx != 0 && br.ReadBit();
    if (predicted) {
        uint32_t deltaIdxMinus1 = 0;
        if (idx == numSets)
            deltaIdxMinus1 = br.ReadUE();   // only in a slice header
        if (deltaIdxMinus1 >= idx)
            return false;
        const H265RefPicSet& ref = sets[idx - (deltaIdxMinus1 + 1)];
        const uint32_t sign = br.ReadBit();
        const int64_t absDelta = int64_t(br.ReadUE()) + 1;
        const int64_t deltaRps = sign ? -absDelta : absDelta;
        const size_t n = ref.count();
        // One flag for each picture of the reference set, s0 before s1, and a last one for the
        // reference set's own picture. A flag not coded counts as 1.
        std::vector<uint8_t> useDelta(n + 1, 1);
        for (size_t j = 0; j <= n; ++j) {
            if (!br.ReadBit())   // used_by_curr_pic_flag
                useDelta[j] = static_cast<uint8_t>(br.ReadBit());
        }
        const size_t neg = ref.s0.size();
        // Keeps s0 ordered from the nearest picture outwards. With s0 {-1, -3}, s1 {2} and
        // deltaRps -3, the three steps give -1, then -3, then -4 and -6. A distance of 0 would be
        // the current picture and enters neither list.
        for (size_t j = ref.s1.size(); j-- > 0;) {
            const int64_t d = ref.s1[j] + deltaRps;
            if (d < 0 && useDelta[neg + j])
                set.s0.push_back(static_cast<int32_t>(d));
        }
        if (deltaRps < 0 && useDelta[n])
            set.s0.push_back(static_cast<int32_t>(deltaRps));
        for (size_t j = 0; j < neg; ++j) {
            const int64_t d = ref.s0[j] + deltaRps;
            if (d < 0 && useDelta[j])
                set.s0.push_back(static_cast<int32_t>(d));
        }
        // The mirror image for later pictures: the same reference set with deltaRps 2 gives s1 {1,
        // 2, 4}.
        for (size_t j = neg; j-- > 0;) {
            const int64_t d = ref.s0[j] + deltaRps;
            if (d > 0 && useDelta[j])
                set.s1.push_back(static_cast<int32_t>(d));
        }
        if (deltaRps > 0 && useDelta[n])
            set.s1.push_back(static_cast<int32_t>(deltaRps));
        for (size_t j = 0; j < ref.s1.size(); ++j) {
            const int64_t d = ref.s1[j] + deltaRps;
            if (d > 0 && useDelta[neg + j])
                set.s1.push_back(static_cast<int32_t>(d));
        }
    } else {
        const uint32_t negative = br.ReadUE();
        const uint32_t positive = br.ReadUE();
        if (negative > kMaxDeltaPocs || positive > kMaxDeltaPocs)
            return false;
        // Distances are coded as steps less one, so coded 0 and 1 give -1 and -3. The sum is kept
        // in 64 bits and clamped when stored.
        int64_t poc = 0;
        for (uint32_t i = 0; i < negative; ++i) {
            poc -= int64_t(br.ReadUE()) + 1;
            br.Skip(1);   // used_by_curr_pic_s0_flag
            set.s0.push_back(static_cast<int32_t>(std::max<int64_t>(poc, INT32_MIN)));
        }
        poc = 0;
        for (uint32_t i = 0; i < positive; ++i) {
            poc += int64_t(br.ReadUE()) + 1;
            br.Skip(1);   // used_by_curr_pic_s1_flag
            set.s1.push_back(static_cast<int32_t>(std::min<int64_t>(poc, INT32_MAX)));
        }
    }
    // Only a predicted set can get here too large, as each prediction may add one picture to its
    // reference.
    if (set.count() > kMaxSetSize)
        return false;
    sets.push_back(std::move(set));
    return true;
}

}  // namespace Codec
}  // namespace Tavemo
