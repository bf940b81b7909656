/*
 * Copies single H.265 parameter sets or SEI units out of a start-code stream, and reads picture
 * size and frame rate from an SPS. The extract functions differ only in the NAL type they pass to
 * ExtractHevc. HevcFindAndParseSps finds the SPS and gives CHvcConvert::ParseSPS the bytes after
 * its NAL header. The parser has to step through every field before the VUI, because the frame
 * rate sits there and most earlier fields have variable length. A field out of range ends the
 * parse with -1.
 */
#include "tool/HvcConvert.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "SVLog.h"
#include "codec/H265Syntax.h"
#include "tool/BitReader.h"
#include "tool/NalScan.h"

namespace Tavemo {
namespace Sorvane {

namespace {

constexpr size_t kSpsCopyLimit = 256;
constexpr uint32_t kMaxShortTermRefPicSets = 64;
constexpr uint32_t kMaxLongTermRefPicsSps = 32;
constexpr int32_t kDefaultFrameRate = 25;

// Writes a 2-byte big-endian length and then the unit, so a 300-byte unit is stored as 01 2C plus
// its bytes and the answer is 302. 0 means that no unit matched, or that the first match is over
// 0xFFFF bytes or too large for dst. The mask 0x7E keeps the six type bits, so headerBits is the
// type shifted left by one: 33 becomes 0x42.
uint32_t ExtractHevc(const uint8_t* src, uint32_t srcLen, uint8_t* dst, uint32_t dstCapacity, uint8_t headerBits)
{
    if (!dst || dstCapacity == 0)
        return kToolError;
    if (!src)
        return 0;
    for (size_t i = 0; i + 3 < srcLen; ++i) {
        if (src[i] == 0 && src[i + 1] == 0 && src[i + 2] == 1 && (src[i + 3] & 0x7E) == headerBits) {
            size_t start = i + 3;
            size_t length = NextStartCode(src, srcLen, start) - start;
            if (length > 0xFFFF || length + 2 > dstCapacity)
                return 0;
            dst[0] = static_cast<uint8_t>(length >> 8);
            dst[1] = static_cast<uint8_t>(length);
            std::memcpy(dst + 2, src + start, length);
            return static_cast<uint32_t>(length + 2);
        }
    }
    return 0;
}

}  // namespace

uint32_t HevcExtractVps(const uint8_t* src, uint32_t srcLen, uint8_t* dst, uint32_t dstCapacity)
{
    return ExtractHevc(src, srcLen, dst, dstCapacity, 32 << 1);
}

uint32_t HevcExtractSps(const uint8_t* src, uint32_t srcLen, uint8_t* dst, uint32_t dstCapacity)
{
    return ExtractHevc(src, srcLen, dst, dstCapacity, 33 << 1);
}

uint32_t HevcExtractPps(const uint8_t* src, uint32_t srcLen, uint8_t* dst, uint32_t dstCapacity)
{
    return ExtractHevc(src, srcLen, dst, dstCapacity, 34 << 1);
}

uint32_t HevcExtractSei(const uint8_t* src, uint32_t srcLen, uint8_t* dst, uint32_t dstCapacity)
{
    return ExtractHevc(src, srcLen, dst, dstCapacity, 39 << 1);
}

int HevcFindAndParseSps(const uint8_t* data, uint32_t len, VideoCodecInfo* info)
{
    if (!data || len == 0)
        return -1;
    for (size_t i = 0; i + 3 < len; ++i) {
        int sc = StartCodeAt(data, len, i);
        if (sc && i + sc < len && ((data[i + sc] >> 1) & 0x3F) == 33) {
            // The H.265 NAL header has two bytes, and ParseSPS expects the data right after them.
            // An SPS with nothing behind its header gives -1, while a stream without an SPS gives
            // 0.
            size_t payload = i + sc + 2;
            if (payload >= len)
                return -1;
            CHvcConvert convert;
            return convert.ParseSPS(data + payload, static_cast<uint32_t>(len - payload), info);
        }
    }
    return 0;
}

int CHvcConvert::ParseSPS(const uint8_t* data, uint32_t len, VideoCodecInfo* info)
{
    if (!data || len == 0 || !info)
        return -1;
    uint8_t rbsp[kSpsCopyLimit] = {};
    size_t rbspLen = RemoveEmulation(data, len, rbsp, sizeof rbsp);
    BitReader br;
    br.Attach(rbsp, static_cast<uint32_t>(rbspLen));

    br.Skip(4);  // sps_video_parameter_set_id: 4 bits are always in range
    uint32_t maxSubLayersMinus1 = br.Read(3);
    // The 3-bit field can hold 7, which would mean eight sub-layers; 0 to 6 pass.
    if (maxSubLayersMinus1 + 1 > 7) {
        SV_LOG_WARN("sps max_sub_layer  is out of range.\n");
        return -1;
    }
    br.Skip(1);  // sps_temporal_id_nesting_flag
    // The profile values are not needed here; the call moves the reader past them.
    Codec::ReadProfileTierLevel(br, maxSubLayersMinus1, nullptr);

    if (br.ReadUE() >= 16) {
        SV_LOG_WARN("sps id  is out of range.\n");
        return -1;
    }
    uint32_t chromaFormat = br.ReadUE();
    if (chromaFormat > 3) {
        SV_LOG_WARN("chroma_format_idc is invalid.\n");
        return -1;
    }
    // From here on 0 selects crop units of 1 x 1 and turns off the comparison of the two bit
    // depths.
    if (chromaFormat == 3 && br.ReadBit())
        chromaFormat = 0;  // separate colour planes are coded as monochrome pictures
    int64_t width = br.ReadUE();
    int64_t height = br.ReadUE();
    if (br.ReadBit()) {
        static const int kSubWidthC[] = {1, 2, 2, 1};
        static const int kSubHeightC[] = {1, 2, 1, 1};
        int64_t left = br.ReadUE(), right = br.ReadUE(), top = br.ReadUE(), bottom = br.ReadUE();
        // Offsets count chroma samples: in 4:2:0 a coded height of 1088 with a bottom offset of 4
        // gives 1088 - 2 * 4 = 1080.
        width -= kSubWidthC[chromaFormat] * (left + right);
        height -= kSubHeightC[chromaFormat] * (top + bottom);
    }
    // The size is stored before the remaining checks, so info may already hold it when -1 is
    // returned.
    info->width = static_cast<int32_t>(std::clamp<int64_t>(width, 0, INT32_MAX));
    info->height = static_cast<int32_t>(std::clamp<int64_t>(height, 0, INT32_MAX));

    uint32_t lumaDepth = br.ReadUE();
    uint32_t chromaDepth = br.ReadUE();
    if (lumaDepth != chromaDepth && chromaFormat != 0) {
        SV_LOG_WARN("bit_depth_luma not equal bit_depth_chroma.\n");
        return -1;
    }
    // Kept for later, because it sets the width of each long-term reference entry.
    uint32_t pocLsbMinus4 = br.ReadUE();
    if (pocLsbMinus4 > 12) {
        SV_LOG_WARN("pic_order_cnt_lsb out range.\n");
        return -1;
    }
    Codec::SkipSubLayerOrdering(br, maxSubLayersMinus1);
    uint32_t minCbMinus3 = br.ReadUE();
    if (minCbMinus3 > 27) {
        SV_LOG_WARN("log2_min_luma_coding_block_size Invalid.\n");
        return -1;
    }
    uint32_t diffMaxMinCb = br.ReadUE();
    if (diffMaxMinCb >= 31) {
        SV_LOG_WARN("log2_diff_max_min_luma_coding_block_size Invalid.\n");
        return -1;
    }
    uint32_t minTbMinus2 = br.ReadUE();
    if (!(minTbMinus2 + 2 < minCbMinus3 + 3)) {
        SV_LOG_WARN("log2_min_luma_transform_block_size Invalid.\n");
        return -1;
    }
    // The largest transform block is at most the coding tree block and 32x32.
    uint32_t diffMaxMinTb = br.ReadUE();
    // With a smallest coding block of 8 (log2 3) and a difference of 3, ctbLog2 is 6, and the
    // limit is min(6, 5) = 5. A smallest transform block of 4 (log2 2) then allows a difference of
    // up to 3. The 64-bit sums keep large codes from wrapping below the limit.
    uint64_t ctbLog2 = uint64_t(minCbMinus3) + 3 + diffMaxMinCb;
    if (uint64_t(minTbMinus2) + 2 + diffMaxMinTb > std::min<uint64_t>(ctbLog2, 5)) {
        SV_LOG_WARN("log2_diff_max_min_luma_transform_block_size Invalid.\n");
        return -1;
    }
    br.ReadUE();  // max_transform_hierarchy_depth_inter
    br.ReadUE();  // max_transform_hierarchy_depth_intra
    // The second flag is in the stream only when the first is set, which the short-circuit
    // follows.
    if (br.ReadBit() && br.ReadBit())  // scaling_list_enabled_flag, sps_scaling_list_data_present_flag
        Codec::SkipScalingListData(br);
    br.Skip(2);  // amp_enabled_flag, sample_adaptive_offset_enabled_flag
    if (br.ReadBit()) {  // pcm_enabled_flag
        br.Skip(4 + 4);
        br.ReadUE();
        br.ReadUE();
        br.Skip(1);
    }
    uint32_t setCount = br.ReadUE();
    if (setCount > kMaxShortTermRefPicSets)
        return -1;
    // A set can be coded as a difference from an earlier one, so the sets are read in order and
    // the decoded ones are passed along.
    std::vector<Codec::H265RefPicSet> sets;
    sets.reserve(setCount);
    for (uint32_t i = 0; i < setCount; ++i)
        if (!Codec::ReadShortTermRefPicSet(br, i, setCount, sets))
            return -1;
    // An over-long Exp-Golomb code in the sets leaves nothing after it readable.
    if (br.HasError())
        return -1;
    if (br.ReadBit()) {  // long_term_ref_pics_present_flag
        uint32_t count = br.ReadUE();
        if (count > kMaxLongTermRefPicsSps)
            return -1;
        for (uint32_t i = 0; i < count; ++i) {
            // An entry is a picture order count of pocLsbMinus4 + 4 bits, at most 16, and a
            // one-bit flag.
            br.Skip(pocLsbMinus4 + 4);
            br.Skip(1);
        }
    }
    br.Skip(2);  // sps_temporal_mvp_enabled_flag, strong_intra_smoothing_enabled_flag

    if (br.ReadBit()) {  // vui_parameters_present_flag
        ReadVuiAspectToChromaLoc(br, info);
        br.Skip(3);  // neutral_chroma_indication, field_seq, frame_field_info_present flags
        // The default display window is read over and does not change the stored size.
        if (br.ReadBit()) {
            br.ReadUE();
            br.ReadUE();
            br.ReadUE();
            br.ReadUE();
        }
        if (br.ReadBit()) {
            uint32_t units = br.Read(32);
            uint32_t scale = br.Read(32);
            // The time scale is not halved as for H.264: 50 / 1 gives 50, and 60000 / 1001 gives
            // 59. A rate below one picture per second would become 0, so the earlier value is kept
            // instead.
            if (units != 0 && scale / units != 0) {
                int32_t rate = static_cast<int32_t>(std::min<uint32_t>(scale / units, INT32_MAX));
                if (info->frame_rate != 0 && info->frame_rate != rate)
                    SV_LOG_WARN("Rate is not same in VPS and VUI, prior to use VUI\n");
                info->frame_rate = rate;
            }
        }
    }
    // Applies only when neither the VUI nor the caller's info supplied a rate.
    if (info->frame_rate == 0)
        info->frame_rate = kDefaultFrameRate;
    return 0;
}

}  // namespace Sorvane
}  // namespace Tavemo
