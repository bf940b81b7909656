/*
 * Reads an H.265 sequence parameter set in three parts that continue on the same BitReader: the
 * head with the picture size, the coding sizes, and the tail with reference sets and VUI. A caller
 * needing only the early fields can stop after a part, but none can be skipped, since the later
 * ones use bit positions and values left by the earlier ones. The first value out of range ends
 * the reading with a status, and the structure is then only partly filled.
 */
#include "codec/H265Sps.h"

#include <algorithm>
#include <vector>

namespace Tavemo {
namespace Codec {

namespace {

constexpr uint32_t kMaxSubLayersMinus1 = 6;
constexpr uint32_t kMaxSpsId = 15;
constexpr uint32_t kMaxPocLsbMinus4 = 12;
constexpr uint32_t kMaxShortTermSets = 64;
constexpr uint32_t kMaxLongTermPics = 32;
// Transform blocks are at most 32 x 32.
constexpr uint64_t kMaxTransformLog2 = 5;

}  // namespace

// Returns nullptr for kOk and for statuses not listed, such as kDamaged or kSizeRange, so test the
// result before printing it.
const char* H265SpsStatusMessage(H265SpsStatus status)
{
    switch (status) {
    case H265SpsStatus::kSubLayersRange: return "sps max_sub_layer  is out of range.";
    case H265SpsStatus::kSpsIdRange: return "sps id  is out of range.";
    case H265SpsStatus::kChromaFormatRange: return "chroma_format_idc is invalid.";
    case H265SpsStatus::kBitDepthMismatch: return "bit_depth_luma not equal bit_depth_chroma.";
    case H265SpsStatus::kPocLsbRange: return "pic_order_cnt_lsb out range.";
    case H265SpsStatus::kCodingBlockRange: return "log2_min_luma_coding_block_size Invalid.";
    case H265SpsStatus::kCodingBlockDiffRange: return "log2_diff_max_min_luma_coding_block_size Invalid.";
    case H265SpsStatus::kTransformBlockRange: return "log2_min_luma_transform_block_size Invalid.";
    case H265SpsStatus::kTransformDiffRange: return "log2_diff_max_min_luma_transform_block_size Invalid.";
    default: return nullptr;
    }
}

// Covers everything up to the bit depths. Whether the two depths agree is judged in the next part,
// not here.
H265SpsStatus ReadH265SpsHead(BitReader& br, H265Sps* sps)
{
    sps->vpsId = br.Read(4);
    sps->maxSubLayersMinus1 = br.Read(3);
    // Must be known to be in range before the profile data is read, because the length of that
    // data depends on the number of sub-layers.
    if (sps->maxSubLayersMinus1 > kMaxSubLayersMinus1)
        return H265SpsStatus::kSubLayersRange;
    br.Skip(1);   // sps_temporal_id_nesting_flag
    ReadProfileTierLevel(br, sps->maxSubLayersMinus1, &sps->general);
    sps->spsId = br.ReadUE(UINT32_MAX);
    if (sps->spsId > kMaxSpsId)
        return H265SpsStatus::kSpsIdRange;
    sps->chromaFormatIdc = br.ReadUE(UINT32_MAX);
    if (sps->chromaFormatIdc > 3)
        return H265SpsStatus::kChromaFormatRange;
    if (sps->chromaFormatIdc == 3)
        sps->separateColourPlane = br.ReadBit();
    sps->codedWidth = br.ReadUE();
    sps->codedHeight = br.ReadUE();
    uint64_t width = sps->codedWidth;
    uint64_t height = sps->codedHeight;
    if (br.ReadBit()) {   // conformance_window_flag
        // Offsets count chroma samples: SubWidthC and SubHeightC by ChromaArrayType.
        static const uint64_t kSubWidth[4] = {1, 2, 2, 1};
        static const uint64_t kSubHeight[4] = {1, 2, 1, 1};
        const uint64_t left = br.ReadUE();
        const uint64_t right = br.ReadUE();
        const uint64_t top = br.ReadUE();
        const uint64_t bottom = br.ReadUE();
        const uint64_t cutX = kSubWidth[sps->ChromaArrayType()] * (left + right);
        const uint64_t cutY = kSubHeight[sps->ChromaArrayType()] * (top + bottom);
        // Refusing a window that leaves nothing also keeps the unsigned subtraction from wrapping.
        if (cutX >= width || cutY >= height)
            return H265SpsStatus::kSizeRange;
        width -= cutX;
        height -= cutY;
    }
    // Without a window the coded size has not been checked yet, so a size of 0 is caught here.
    if (width == 0 || height == 0)
        return H265SpsStatus::kSizeRange;
    sps->width = width;
    sps->height = height;
    sps->bitDepthLumaMinus8 = br.ReadUE();
    sps->bitDepthChromaMinus8 = br.ReadUE();
    if (br.HasError() || br.Exhausted())
        return H265SpsStatus::kDamaged;
    return H265SpsStatus::kOk;
}

// Needs a structure filled by ReadH265SpsHead, whose bit depths, chroma format and sub-layer count
// it uses, and a reader left where that method stopped.
H265SpsStatus ReadH265SpsCodingSizes(BitReader& br, H265Sps* sps)
{
    // Without chroma samples beside luma in a picture the chroma depth has no effect, so a
    // difference is let through.
    if (sps->bitDepthLumaMinus8 != sps->bitDepthChromaMinus8 && sps->ChromaArrayType() != 0)
        return H265SpsStatus::kBitDepthMismatch;
    // Bounded at 12, so the low part of the order count has 4 to 16 bits; slice headers take this
    // as their field width.
    sps->log2MaxPocLsbMinus4 = br.ReadUE(UINT32_MAX);
    if (sps->log2MaxPocLsbMinus4 > kMaxPocLsbMinus4)
        return H265SpsStatus::kPocLsbRange;
    ReadSubLayerOrdering(br, sps->maxSubLayersMinus1, &sps->ordering);
    sps->log2MinCbMinus3 = br.ReadUE(UINT32_MAX);
    if (sps->log2MinCbMinus3 > 27)
        return H265SpsStatus::kCodingBlockRange;
    sps->log2DiffMaxMinCb = br.ReadUE(UINT32_MAX);
    if (sps->log2DiffMaxMinCb > 30)
        return H265SpsStatus::kCodingBlockDiffRange;
    sps->log2MinTbMinus2 = br.ReadUE(UINT32_MAX);
    // The smallest transform block must be smaller than the smallest coding block: 4 against 8
    // passes, 8 against 8 does not. 64 bits keep the additions from wrapping for the largest
    // codes.
    if (uint64_t(sps->log2MinTbMinus2) + 2 >= uint64_t(sps->log2MinCbMinus3) + 3)
        return H265SpsStatus::kTransformBlockRange;
    // The largest transform block fits in the coding tree block and in 32 x 32.
    sps->log2DiffMaxMinTb = br.ReadUE(UINT32_MAX);
    // With a smallest block of 4 (log2 2) and a difference of 3 the largest is 32 (log2 5); that
    // is accepted for tree blocks of 32 or 64 but refused for 16.
    const uint64_t maxTbLog2 = uint64_t(sps->log2MinTbMinus2) + 2 + sps->log2DiffMaxMinTb;
    if (maxTbLog2 > std::min<uint64_t>(sps->CtbLog2(), kMaxTransformLog2))
        return H265SpsStatus::kTransformDiffRange;
    if (br.HasError())
        return H265SpsStatus::kDamaged;
    return H265SpsStatus::kOk;
}

// Needs the values of both earlier parts; the width of the long-term entries comes from
// log2MaxPocLsbMinus4.
H265SpsStatus ReadH265SpsTail(BitReader& br, H265Sps* sps)
{
    br.ReadUE();   // max_transform_hierarchy_depth_inter
    br.ReadUE();   // max_transform_hierarchy_depth_intra
    // The second flag is in the stream only when the first is set, and the short circuit leaves
    // its bit alone otherwise.
    if (br.ReadBit() && br.ReadBit())   // scaling_list_enabled_flag, sps_scaling_list_data_present_flag
        SkipScalingListData(br);
    br.Skip(2);   // amp_enabled_flag, sample_adaptive_offset_enabled_flag
    if (br.ReadBit()) {   // pcm_enabled_flag
        br.Skip(4 + 4);   // PCM sample bit depths
        // Two codes for the PCM block sizes and one loop filter flag follow the sample depths.
        br.ReadUE();
        br.ReadUE();
        br.Skip(1);
    }
    sps->numShortTermRefPicSets = br.ReadUE(UINT32_MAX);
    // Checked before the reserve, so a damaged count cannot ask for a huge allocation.
    if (sps->numShortTermRefPicSets > kMaxShortTermSets)
        return H265SpsStatus::kRefPicSetRange;
    // A set may be coded as a difference from an earlier one, so the sets are kept while reading
    // and dropped at the end; only their number stays in sps.
    std::vector<H265RefPicSet> sets;
    sets.reserve(sps->numShortTermRefPicSets);
    for (uint32_t i = 0; i < sps->numShortTermRefPicSets; ++i)
        if (!ReadShortTermRefPicSet(br, i, sps->numShortTermRefPicSets, sets))
            return H265SpsStatus::kRefPicSetRange;
    // An over-long code in the sets leaves nothing after it readable.
    if (br.HasError())
        return H265SpsStatus::kDamaged;
    if (br.ReadBit()) {   // long_term_ref_pics_present_flag
        // An entry is the low count bits plus one flag: with log2MaxPocLsbMinus4 of 4, three
        // entries take 3 * 9 = 27 bits.
        sps->numLongTermRefPicsSps = br.ReadUE(UINT32_MAX);
        if (sps->numLongTermRefPicsSps > kMaxLongTermPics)
            return H265SpsStatus::kLongTermRange;
        // lt_ref_pic_poc_lsb_sps and used_by_curr_pic_lt_sps_flag
        br.Skip(uint64_t(sps->numLongTermRefPicsSps) * (sps->log2MaxPocLsbMinus4 + 4 + 1));
    }
    br.Skip(2);   // sps_temporal_mvp_enabled_flag, strong_intra_smoothing_enabled_flag
    sps->vuiPresent = br.ReadBit() != 0;
    if (!sps->vuiPresent)
        return H265SpsStatus::kOk;
    ReadVuiHead(br, &sps->vui);
    br.Skip(2);   // neutral_chroma_indication_flag, field_seq_flag
    sps->frameFieldInfoPresent = br.ReadBit();
    if (br.ReadBit()) {   // default_display_window_flag
        for (int i = 0; i < 4; ++i)
            br.ReadUE();
    }
    if (br.ReadBit()) {   // vui_timing_info_present_flag
        sps->numUnitsInTick = br.Read(32);
        sps->timeScale = br.Read(32);
        // Both numbers count only if the data reached that far. A cut-off VUI still returns kOk,
        // since the fields before it are usable.
        sps->timingPresent = !br.Exhausted() && !br.HasError();
    }
    return H265SpsStatus::kOk;
}

// Runs the three parts in their required order and returns the first status that is not kOk; later
// parts are then not read.
H265SpsStatus ReadH265Sps(BitReader& br, H265Sps* sps)
{
    H265SpsStatus status = ReadH265SpsHead(br, sps);
    if (status == H265SpsStatus::kOk)
        status = ReadH265SpsCodingSizes(br, sps);
    if (status == H265SpsStatus::kOk)
        status = ReadH265SpsTail(br, sps);
    return status;
}

}  // namespace Codec
}  // namespace Tavemo
