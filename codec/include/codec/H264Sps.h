// H.264 (ITU-T H.264) sequence parameter set: the fields the parsers and the
// writers need, read once for both.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/BitReader.h"
#include "codec/Vui.h"

namespace Tavemo {
namespace Codec {

struct H264Sps {
    uint32_t profileIdc = 0;
    uint32_t spsId = 0;
    uint32_t chromaFormatIdc = 1;   // 4:2:0 unless a high profile says otherwise
    uint32_t separateColourPlane = 0;
    uint32_t bitDepthLumaMinus8 = 0;
    uint32_t log2MaxFrameNumMinus4 = 0;
    // Picture order count: how the display order is coded.
    uint32_t picOrderCntType = 0;
    uint32_t log2MaxPicOrderCntLsbMinus4 = 0;       // type 0
    uint32_t deltaPicOrderAlwaysZero = 0;           // type 1
    int32_t offsetForNonRefPic = 0;                 // type 1
    int32_t offsetForTopToBottomField = 0;          // type 1
    std::vector<int32_t> offsetForRefFrame;         // type 1: the cycle, at most 255
    uint32_t frameMbsOnly = 1;
    // The picture size in luma samples after the frame cropping.
    uint64_t width = 0;
    uint64_t height = 0;
    // Only with the VUI.
    bool vuiPresent = false;
    VuiHead vui;
    bool timingPresent = false;   // timing_info_present_flag, and the values were inside the data
    uint32_t numUnitsInTick = 0;
    uint32_t timeScale = 0;
    // bitstream_restriction_flag, and its values were inside the data.
    bool reorderStated = false;
    uint32_t maxNumReorderFrames = 0;

    // Frames per second of the VUI timing (a tick is one field); 0 without it.
    uint32_t FrameRate() const;
};

// Why ReadH264Sps stopped.
enum class H264SpsStatus {
    kOk,
    kSpsIdRange,          // seq_parameter_set_id > 31
    kChromaFormatRange,   // chroma_format_idc > 3
    kBitDepthMismatch,    // luma and chroma bit depth differ: not handled here
    kBitDepthRange,       // bit_depth_luma_minus8 > 6
    kFrameNumRange,       // log2_max_frame_num_minus4 > 12
    kPocLsbRange,         // log2_max_pic_order_cnt_lsb_minus4 > 12
    kPocCycleRange,       // num_ref_frames_in_pic_order_cnt_cycle > 255
    kPocTypeRange,        // pic_order_cnt_type > 2
    kCropRange,           // the cropping leaves no picture
    kDamaged,             // an over-long Exp-Golomb code, or the data ended before the size
};

// The warning the tools log for a status, without line end; null for the
// statuses they pass over silently.
const char* H264SpsStatusMessage(H264SpsStatus status);

// Reads an SPS from its first field (profile_idc) up to the frame cropping,
// and the VUI up to its bitstream restriction when withVui. br must stand behind the NAL
// header byte and read emulation-free data. Fields are filled as they are
// read; only kOk makes all of them valid.
H264SpsStatus ReadH264Sps(BitReader& br, H264Sps* sps, bool withVui);

}  // namespace Codec
}  // namespace Tavemo
