// H.265 (ITU-T H.265) sequence parameter set: the fields the parsers and the
// writers need, read once for both.
#pragma once

#include <cstdint>

#include "codec/BitReader.h"
#include "codec/H265Syntax.h"
#include "codec/Vui.h"

namespace Tavemo {
namespace Codec {

struct H265Sps {
    // The head, up to the bit depths.
    uint32_t vpsId = 0;
    uint32_t maxSubLayersMinus1 = 0;
    H265GeneralProfile general;
    uint32_t spsId = 0;
    uint32_t chromaFormatIdc = 1;
    uint32_t separateColourPlane = 0;
    uint64_t codedWidth = 0;    // pic_width_in_luma_samples
    uint64_t codedHeight = 0;   // pic_height_in_luma_samples
    uint64_t width = 0;         // the picture inside the conformance window
    uint64_t height = 0;
    uint32_t bitDepthLumaMinus8 = 0;
    uint32_t bitDepthChromaMinus8 = 0;
    // The coding sizes.
    uint32_t log2MaxPocLsbMinus4 = 0;
    H265SubLayerOrdering ordering;   // of the highest sub-layer
    uint32_t log2MinCbMinus3 = 0;
    uint32_t log2DiffMaxMinCb = 0;
    uint32_t log2MinTbMinus2 = 0;
    uint32_t log2DiffMaxMinTb = 0;
    // The tail, up to the VUI timing.
    uint32_t numShortTermRefPicSets = 0;
    uint32_t numLongTermRefPicsSps = 0;   // 0 without long_term_ref_pics_present_flag
    bool vuiPresent = false;
    VuiHead vui;
    uint32_t frameFieldInfoPresent = 0;
    bool timingPresent = false;   // vui_timing_info_present_flag, and the values were inside the data
    uint32_t numUnitsInTick = 0;
    uint32_t timeScale = 0;

    // 0 for monochrome pictures and separately coded colour planes.
    uint32_t ChromaArrayType() const { return separateColourPlane ? 0 : chromaFormatIdc; }
    uint32_t CtbLog2() const { return log2MinCbMinus3 + 3 + log2DiffMaxMinCb; }
};

// Why a reader of the SPS stopped.
enum class H265SpsStatus {
    kOk,
    kSubLayersRange,        // sps_max_sub_layers_minus1 > 6
    kSpsIdRange,            // sps_seq_parameter_set_id > 15
    kChromaFormatRange,     // chroma_format_idc > 3
    kSizeRange,             // a side of 0, or a conformance window that leaves no picture
    kBitDepthMismatch,      // luma and chroma bit depth differ in pictures with chroma
    kPocLsbRange,           // log2_max_pic_order_cnt_lsb_minus4 > 12
    kCodingBlockRange,      // log2_min_luma_coding_block_size_minus3 > 27
    kCodingBlockDiffRange,  // log2_diff_max_min_luma_coding_block_size > 30
    kTransformBlockRange,   // the smallest transform block not smaller than the smallest coding block
    kTransformDiffRange,    // the largest transform block above the coding tree block or 32 x 32
    kRefPicSetRange,        // more than 64 short-term sets, or a set no picture buffer holds
    kLongTermRange,         // num_long_term_ref_pics_sps > 32
    kDamaged,               // an over-long Exp-Golomb code, or the head ended with the data
};

// The warning the parsers log for a status, without line end; null for the
// statuses they pass over silently.
const char* H265SpsStatusMessage(H265SpsStatus status);

// The SPS in three steps, so that a caller may stop after the picture size
// or keep what the coding sizes say when a later part is damaged. br stands
// behind the two-byte NAL unit header and reads emulation-free data; each
// step goes on where the one before stopped with kOk. Fields are filled as
// they are read.
//
// The head: from sps_video_parameter_set_id to the bit depths.
H265SpsStatus ReadH265SpsHead(BitReader& br, H265Sps* sps);
// The coding sizes: the bit depths' agreement, the POC size, the sub-layer
// ordering and the coding and transform block sizes.
H265SpsStatus ReadH265SpsCodingSizes(BitReader& br, H265Sps* sps);
// The tail: scaling lists, PCM and reference picture sets passed over, then
// the VUI up to its timing.
H265SpsStatus ReadH265SpsTail(BitReader& br, H265Sps* sps);
// All three.
H265SpsStatus ReadH265Sps(BitReader& br, H265Sps* sps);

}  // namespace Codec
}  // namespace Tavemo
