/*
 * Reads an H.264 sequence parameter set into an H264Sps: the picture size after cropping, the
 * fields the picture order count needs and, on request, the timing and reordering hints of the
 * VUI. ReadH264Sps follows the bits in stream order and stops at the first value out of range with
 * a status, which H264SpsStatusMessage can turn into text for some cases. Fields are stored as
 * they are read, so after a failure the structure is only partly filled.
 */
#include "codec/H264Sps.h"

namespace Tavemo {
namespace Codec {

namespace {

// Profiles whose SPS carries chroma format, bit depths and scaling matrices.
bool HasChromaInfo(uint32_t profile)
{
    static const uint32_t kProfiles[] = {44, 83, 86, 100, 110, 118, 122, 128, 138, 144, 244};
    for (uint32_t p : kProfiles)
        if (p == profile)
            return true;
    return false;
}

// The values are not kept, but they must be followed, because a scale of 0 ends the deltas early
// and so decides how many codes the list has.
void SkipScalingList(BitReader& br, int size)
{
    int lastScale = 8;
    int nextScale = 8;
    for (int j = 0; j < size && !br.Exhausted(); ++j) {
        if (nextScale != 0) {
            // delta_scale is -128..127 in a valid list; a damaged one may be
            // any 32-bit value, so the sum is taken in 64 bits.
            const int64_t delta = br.ReadSE();
            // The second remainder brings a negative result back into 0..255. From lastScale 8 a
            // delta of -8 gives 0, after which no more codes are read; a delta of -20 gives 244.
            nextScale = static_cast<int>(((lastScale + delta + 256) % 256 + 256) % 256);
        }
        lastScale = nextScale == 0 ? lastScale : nextScale;
    }
}

}  // namespace

// Returns nullptr for kOk and for the statuses without a text here, so test the result before
// printing it.
const char* H264SpsStatusMessage(H264SpsStatus status)
{
    switch (status) {
    case H264SpsStatus::kSpsIdRange: return "sps_id out of range";
    case H264SpsStatus::kBitDepthMismatch: return "Different chroma and luma bit depth.";
    case H264SpsStatus::kBitDepthRange: return "Illagel bit depth.";
    case H264SpsStatus::kPocLsbRange: return "Out of range.";
    default: return nullptr;
    }
}

// A frame lasts two ticks, hence the factor 2, taken in 64 bits so that it cannot overflow. The
// result is rounded down: 60000 / (2 * 1001) gives 29. 0 means the rate is unknown.
uint32_t H264Sps::FrameRate() const
{
    if (!timingPresent || numUnitsInTick == 0)
        return 0;
    return static_cast<uint32_t>(uint64_t(timeScale) / (2 * uint64_t(numUnitsInTick)));
}

namespace {

// hrd_parameters(); false when its count cannot be right.
bool SkipHrdParameters(BitReader& br)
{
    const uint32_t count = br.ReadUE() + 1;   // cpb_cnt_minus1 + 1, at most 32
    if (count > 32)
        return false;
    br.Skip(8);   // bit_rate_scale, cpb_size_scale
    for (uint32_t i = 0; i < count; ++i) {
        br.ReadUE();   // bit_rate_value_minus1
        br.ReadUE();   // cpb_size_value_minus1
        br.Skip(1);    // cbr_flag
    }
    // Four lengths of 5 bits each.
    br.Skip(20);   // the four delay and offset lengths
    return true;
}

}  // namespace

// Expects br behind the unit's header byte. Without withVui it returns as soon as the size is
// known.
H264SpsStatus ReadH264Sps(BitReader& br, H264Sps* sps, bool withVui)
{
    sps->profileIdc = br.Read(8);
    br.Skip(8);   // constraint flags and reserved bits
    br.Skip(8);   // level_idc
    sps->spsId = br.ReadUE();
    if (sps->spsId > 31)
        return H264SpsStatus::kSpsIdRange;
    // For other profiles these fields are not in the stream and keep the values the caller's
    // structure came with.
    if (HasChromaInfo(sps->profileIdc)) {
        sps->chromaFormatIdc = br.ReadUE();
        if (sps->chromaFormatIdc > 3)
            return H264SpsStatus::kChromaFormatRange;
        if (sps->chromaFormatIdc == 3)
            sps->separateColourPlane = br.ReadBit();
        sps->bitDepthLumaMinus8 = br.ReadUE();
        // The second read is the chroma depth; it is compared but not stored, as only equal depths
        // are accepted.
        if (sps->bitDepthLumaMinus8 != br.ReadUE())
            return H264SpsStatus::kBitDepthMismatch;
        if (sps->bitDepthLumaMinus8 > 6)
            return H264SpsStatus::kBitDepthRange;
        br.Skip(1);   // qpprime_y_zero_transform_bypass_flag
        if (br.ReadBit()) {
            // 4:4:4 streams carry six 8x8 lists instead of two.
            const int lists = sps->chromaFormatIdc != 3 ? 8 : 12;
            // The first six lists are 4x4 with 16 entries, the others 8x8 with 64. A clear flag
            // means the list is not sent.
            for (int i = 0; i < lists; ++i)
                if (br.ReadBit())
                    SkipScalingList(br, i < 6 ? 16 : 64);
        }
    }
    sps->log2MaxFrameNumMinus4 = br.ReadUE();
    if (sps->log2MaxFrameNumMinus4 > 12)
        return H264SpsStatus::kFrameNumRange;
    sps->picOrderCntType = br.ReadUE();
    // push_back below appends, so a structure used again must not keep its old cycle.
    sps->offsetForRefFrame.clear();
    if (sps->picOrderCntType == 0) {
        sps->log2MaxPicOrderCntLsbMinus4 = br.ReadUE();
        if (sps->log2MaxPicOrderCntLsbMinus4 > 12)
            return H264SpsStatus::kPocLsbRange;
    } else if (sps->picOrderCntType == 1) {
        sps->deltaPicOrderAlwaysZero = br.ReadBit();
        sps->offsetForNonRefPic = br.ReadSE();
        sps->offsetForTopToBottomField = br.ReadSE();
        const uint32_t cycle = br.ReadUE();
        if (cycle > 255)
            return H264SpsStatus::kPocCycleRange;
        for (uint32_t i = 0; i < cycle && !br.Exhausted(); ++i)
            sps->offsetForRefFrame.push_back(br.ReadSE());
    } else if (sps->picOrderCntType != 2) {
        return H264SpsStatus::kPocTypeRange;
    }
    br.ReadUE();   // max_num_ref_frames
    br.Skip(1);    // gaps_in_frame_num_value_allowed_flag
    // Widened before adding 1, so that the largest code does not wrap to 0.
    const uint64_t widthMbs = static_cast<uint64_t>(br.ReadUE()) + 1;
    const uint64_t heightUnits = static_cast<uint64_t>(br.ReadUE()) + 1;
    sps->frameMbsOnly = br.ReadBit();
    if (!sps->frameMbsOnly)
        br.Skip(1);   // mb_adaptive_frame_field_flag
    br.Skip(1);       // direct_8x8_inference_flag
    uint64_t width = widthMbs * 16;
    // Without frameMbsOnly the height is counted in field units, so it doubles. 68 units of frame
    // macroblocks give 1088 lines.
    uint64_t height = (2 - sps->frameMbsOnly) * heightUnits * 16;
    if (br.ReadBit()) {
        const uint64_t left = br.ReadUE();
        const uint64_t right = br.ReadUE();
        const uint64_t top = br.ReadUE();
        const uint64_t bottom = br.ReadUE();
        // Crop units follow ChromaArrayType (4:2:0 is 2 by 2 per field row);
        // separate colour planes are coded as monochrome pictures.
        const uint32_t arrayType = sps->separateColourPlane ? 0 : sps->chromaFormatIdc;
        const uint64_t cropX = (arrayType == 1 || arrayType == 2) ? 2 : 1;
        // For 4:2:0 frames a unit is 2 lines, so a bottom crop of 4 takes 1088 to 1080; where
        // fields are allowed, a unit is 4 lines.
        const uint64_t cropY = (arrayType == 1 ? 2 : 1) * (2 - sps->frameMbsOnly);
        const uint64_t cutX = cropX * (left + right);
        const uint64_t cutY = cropY * (top + bottom);
        // A crop that leaves nothing is refused, which also keeps the unsigned subtraction from
        // wrapping.
        if (cutX >= width || cutY >= height)
            return H264SpsStatus::kCropRange;
        width -= cutX;
        height -= cutY;
    }
    // The size is stored only after the data proved long enough for it.
    if (br.HasError() || br.Exhausted())
        return H264SpsStatus::kDamaged;
    sps->width = width;
    sps->height = height;
    if (!withVui)
        return H264SpsStatus::kOk;
    sps->vuiPresent = br.ReadBit() != 0;
    if (!sps->vuiPresent)
        return H264SpsStatus::kOk;
    ReadVuiHead(br, &sps->vui);
    if (br.ReadBit()) {   // timing_info_present_flag
        sps->numUnitsInTick = br.Read(32);
        sps->timeScale = br.Read(32);
        br.Skip(1);   // fixed_frame_rate_flag
        sps->timingPresent = !br.Exhausted() && !br.HasError();
    }
    const bool nalHrd = br.ReadBit() != 0;
    // A bad count ends the reading of the VUI but not the parameter set: what was read before
    // remains valid, and reorderStated is simply not set.
    if (nalHrd && !SkipHrdParameters(br))
        return H264SpsStatus::kOk;
    const bool vclHrd = br.ReadBit() != 0;
    if (vclHrd && !SkipHrdParameters(br))
        return H264SpsStatus::kOk;
    // This flag is sent once, when at least one of the two HRD blocks is present.
    if (nalHrd || vclHrd)
        br.Skip(1);   // low_delay_hrd_flag
    br.Skip(1);       // pic_struct_present_flag
    if (br.ReadBit()) {   // bitstream_restriction_flag
        br.Skip(1);   // motion_vectors_over_pic_boundaries_flag
        for (int i = 0; i < 4; ++i)
            br.ReadUE();   // max_bytes_per_pic_denom .. log2_max_mv_length_vertical
        sps->maxNumReorderFrames = br.ReadUE();
        // Marks the number as usable only if it was really read, since a cut-off VUI still returns
        // kOk.
        sps->reorderStated = !br.Exhausted() && !br.HasError();
    }
    return H264SpsStatus::kOk;
}

}  // namespace Codec
}  // namespace Tavemo
