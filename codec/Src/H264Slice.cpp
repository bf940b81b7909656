/*
 * Works out the display order of H.264 pictures from the raw bytes of the stream.
 * H264PictureOrderReader::Take walks the units between start codes, keeps the parameter sets it
 * meets and gives the first slice's header to H264PocDecoder::Decode. The decoder carries the high
 * part of the count, or the frame number offset, from one picture to the next, so pictures must
 * come in decoding order, once each. The header parsers step over fields the count does not need,
 * because variable-length codes leave no other way to reach the later ones.
 */
#include "codec/H264Slice.h"

#include <algorithm>

#include "codec/NalScan.h"

namespace Tavemo {
namespace Codec {

namespace {

// A reference list holds at most 32 entries (fields); a list of changes or
// markings is bounded by that too, so a longer one is damage.
constexpr uint32_t kMaxRefIdx = 31;
// 2 * (31 + 1) + 1 = 65 passes: the end mark takes a pass too, so 64 entries and their end still
// fit.
constexpr int kMaxListChanges = 2 * (kMaxRefIdx + 1) + 1;
// Parameter sets and slice headers are read from a copy of at most this many
// bytes (a header with weight tables for 32 references stays far below it).
constexpr size_t kMaxHeaderBytes = 4096;

// Slice types 5 to 9 mean the same as 0 to 4 but promise that the whole picture has that type,
// hence the remainder: 1 and 6 are both B.
bool IsBSlice(uint32_t sliceType) { return sliceType % 5 == 1; }
bool IsPOrSpSlice(uint32_t sliceType) { return sliceType % 5 == 0 || sliceType % 5 == 3; }

// False means a damaged list, not an absent one; a clear flag bit is a valid empty list.
bool SkipRefPicListModification(BitReader& br)
{
    if (!br.ReadBit())
        return true;
    for (int i = 0; i < kMaxListChanges; ++i) {
        const uint32_t idc = br.ReadUE(3);
        if (idc == 3)
            return true;
        if (idc > 3)
            return false;
        br.ReadUE();   // abs_diff_pic_num_minus1 or long_term_pic_num
        if (br.Exhausted())
            return false;
    }
    return false;
}

// count is the "minus 1" form used in the headers, so the loop includes it: 0 still reads one
// reference. Running out of data ends the loop early, and the caller's final test then refuses the
// header.
void SkipWeights(BitReader& br, uint32_t count, bool chroma)
{
    for (uint32_t i = 0; i <= count && !br.Exhausted(); ++i) {
        if (br.ReadBit()) {
            br.ReadSE();
            br.ReadSE();
        }
        // A weight and an offset for both chroma planes make four values.
        if (chroma && br.ReadBit()) {
            for (int j = 0; j < 4; ++j)
                br.ReadSE();
        }
    }
}

// dec_ref_pic_marking(): true when it holds operation 5.
bool ReadRefPicMarking(BitReader& br, bool idr, bool* mmco5)
{
    *mmco5 = false;
    // An IDR picture has two plain flags instead of a list of operations. The return value tells
    // whether the marking could be read; operation 5 is reported through *mmco5 alone.
    if (idr) {
        br.Skip(2);   // no_output_of_prior_pics_flag, long_term_reference_flag
        return true;
    }
    if (!br.ReadBit())   // adaptive_ref_pic_marking_mode_flag
        return true;
    for (int i = 0; i < kMaxListChanges; ++i) {
        const uint32_t op = br.ReadUE(0);
        if (op == 0)
            return !br.HasError();
        if (op > 6)
            return false;
        if (op == 1 || op == 3)
            br.ReadUE();   // difference_of_pic_nums_minus1
        if (op == 2)
            br.ReadUE();   // long_term_pic_num
        // Operation 3 takes two values, so it passes both this test and the one for operations 1
        // and 3; the order of the tests is the order of the values in the stream.
        if (op == 3 || op == 6)
            br.ReadUE();   // long_term_frame_idx
        if (op == 4)
            br.ReadUE();   // max_long_term_frame_idx_plus1
        if (op == 5)
            *mmco5 = true;
        if (br.Exhausted())
            return false;
    }
    return false;
}

}  // namespace

// Ids and counts are checked as they are read, since callers index tables and bound loops with
// them. The sequence set named by spsId need not be known yet; it is looked up only when a slice
// arrives.
bool ReadH264Pps(BitReader& br, H264Pps* pps)
{
    pps->ppsId = br.ReadUE(256);
    pps->spsId = br.ReadUE(32);
    if (pps->ppsId > 255 || pps->spsId > 31)
        return false;
    pps->entropyCodingMode = br.ReadBit();
    pps->bottomFieldPicOrderInFramePresent = br.ReadBit();
    pps->numSliceGroupsMinus1 = br.ReadUE(8);
    if (pps->numSliceGroupsMinus1 > 7)
        return false;
    if (pps->numSliceGroupsMinus1 > 0) {
        // Map type 1 is valid and has no parameters, so it matches no branch.
        const uint32_t mapType = br.ReadUE(7);
        if (mapType == 0) {
            for (uint32_t i = 0; i <= pps->numSliceGroupsMinus1; ++i)
                br.ReadUE();   // run_length_minus1
        } else if (mapType == 2) {
            // One rectangle fewer than there are groups: the last group is the background and
            // takes what the rectangles leave over.
            for (uint32_t i = 0; i < pps->numSliceGroupsMinus1; ++i) {
                br.ReadUE();   // top_left
                br.ReadUE();   // bottom_right
            }
        } else if (mapType >= 3 && mapType <= 5) {
            br.Skip(1);   // slice_group_change_direction_flag
            br.ReadUE();  // slice_group_change_rate_minus1
        } else if (mapType == 6) {
            // The bound on units keeps units + 1 from wrapping and the skip below within reason.
            const uint32_t units = br.ReadUE(UINT32_MAX);
            if (units >= (1u << 20) || br.Exhausted())
                return false;
            // Bits needed to name a group, rounded up: for 5 groups the loop passes 1, 2 and 4 and
            // stops at 8, giving 3 bits per map unit.
            unsigned bits = 0;
            while ((1u << bits) < pps->numSliceGroupsMinus1 + 1)
                ++bits;
            br.Skip(static_cast<uint64_t>(units + 1) * bits);   // slice_group_id
        } else if (mapType > 6) {
            return false;
        }
    }
    pps->numRefIdxL0DefaultMinus1 = br.ReadUE(kMaxRefIdx + 1);
    pps->numRefIdxL1DefaultMinus1 = br.ReadUE(kMaxRefIdx + 1);
    if (pps->numRefIdxL0DefaultMinus1 > kMaxRefIdx || pps->numRefIdxL1DefaultMinus1 > kMaxRefIdx)
        return false;
    pps->weightedPred = br.ReadBit();
    pps->weightedBipredIdc = br.Read(2);
    br.ReadSE();   // pic_init_qp_minus26
    br.ReadSE();   // pic_init_qs_minus26
    br.ReadSE();   // chroma_qp_index_offset
    br.Skip(2);    // deblocking_filter_control_present_flag, constrained_intra_pred_flag
    pps->redundantPicCntPresent = br.ReadBit();
    return !br.HasError() && !br.Exhausted();
}

// Expects br just behind the unit's header byte and an sps whose ranges were checked, as its log2
// values set the widths read here. Without a pps only the part up to the field flags is filled,
// because what follows depends on the picture parameter set.
bool ReadH264SliceHeader(BitReader& br, uint8_t nalHeader, const H264Sps& sps, const H264Pps* pps,
                         H264SliceHeader* out)
{
    out->nalUnitType = nalHeader & 0x1F;
    out->nalRefIdc = (nalHeader >> 5) & 3;
    out->firstMb = br.ReadUE();
    out->sliceType = br.ReadUE();
    out->ppsId = br.ReadUE();
    if (sps.separateColourPlane)
        br.Skip(2);   // colour_plane_id
    out->frameNum = br.Read(sps.log2MaxFrameNumMinus4 + 4);
    out->fieldPic = 0;
    out->bottomField = 0;
    if (!sps.frameMbsOnly && br.ReadBit()) {
        out->fieldPic = 1;
        out->bottomField = br.ReadBit();
    }
    if (!pps)
        return !br.HasError();
    // The pps must be the one the slice names; another one would make the optional fields below be
    // read at wrong positions.
    if (out->sliceType > 9 || out->ppsId != pps->ppsId)
        return false;
    // Field order is fixed by the syntax: the IDR id stands before the order count and exists only
    // in IDR slices.
    if (out->Idr())
        out->idrPicId = br.ReadUE();
    if (sps.picOrderCntType == 0) {
        out->picOrderCntLsb = br.Read(sps.log2MaxPicOrderCntLsbMinus4 + 4);
        // A field carries no distance to the other field, so the bottom delta is present for
        // frames only.
        if (pps->bottomFieldPicOrderInFramePresent && !out->fieldPic)
            out->deltaPicOrderCntBottom = br.ReadSE();
    } else if (sps.picOrderCntType == 1 && !sps.deltaPicOrderAlwaysZero) {
        out->deltaPicOrderCnt[0] = br.ReadSE();
        if (pps->bottomFieldPicOrderInFramePresent && !out->fieldPic)
            out->deltaPicOrderCnt[1] = br.ReadSE();
    }
    out->mmco5 = false;
    // A non-reference picture has no reference marking, so operation 5 is impossible and the rest
    // of the header need not be read.
    if (out->nalRefIdc == 0)
        return !br.HasError() && !br.Exhausted();
    // The reference markings that follow may reset the count.
    if (pps->redundantPicCntPresent)
        br.ReadUE();   // redundant_pic_cnt
    const bool b = IsBSlice(out->sliceType);
    if (b)
        br.Skip(1);   // direct_spatial_mv_pred_flag
    // The defaults of the pps hold unless the slice overrides them. For P and SP slices refs[1]
    // keeps its default and is not used for weights.
    uint32_t refs[2] = {pps->numRefIdxL0DefaultMinus1, pps->numRefIdxL1DefaultMinus1};
    if ((b || IsPOrSpSlice(out->sliceType)) && br.ReadBit()) {
        refs[0] = br.ReadUE(kMaxRefIdx + 1);
        if (b)
            refs[1] = br.ReadUE(kMaxRefIdx + 1);
        if (refs[0] > kMaxRefIdx || refs[1] > kMaxRefIdx)
            return false;
    }
    const uint32_t kind = out->sliceType % 5;
    if (kind != 2 && kind != 4 && !SkipRefPicListModification(br))
        return false;
    if (b && !SkipRefPicListModification(br))
        return false;
    // Explicit weight tables are sent for P and SP slices by a flag, but for B slices only when
    // the two-bit mode is 1.
    if ((pps->weightedPred && IsPOrSpSlice(out->sliceType)) || (pps->weightedBipredIdc == 1 && b)) {
        const bool chroma = !sps.separateColourPlane && sps.chromaFormatIdc != 0;
        br.ReadUE();   // luma_log2_weight_denom
        if (chroma)
            br.ReadUE();   // chroma_log2_weight_denom
        SkipWeights(br, refs[0], chroma);
        if (b)
            SkipWeights(br, refs[1], chroma);
    }
    if (!ReadRefPicMarking(br, out->Idr(), &out->mmco5))
        return false;
    return !br.HasError() && !br.Exhausted();
}

// Notes that pictures are missing before the next one. The note is used up by the next Decode
// call; with near set, expected is the count the next picture should lie close to.
void H264PocDecoder::AfterLoss(bool near, int64_t expected)
{
    m_lost = true;
    m_lostNear = near;
    m_lostExpected = expected;
}

// Computes both field counts in 64 bits by the type the sps selects, then stores what the next
// picture builds on. Calling it twice for a picture, or out of decoding order, can shift the
// counts that follow.
PictureOrder H264PocDecoder::Decode(const H264Sps& sps, const H264SliceHeader& slice)
{
    PictureOrder order;
    const bool idr = slice.Idr();
    // An IDR picture starts from zero by itself, so a loss before it does not matter.
    const bool afterLoss = m_lost && !idr;
    m_lost = false;
    // Operation 5 also opens a new period, as the picture's own count becomes 0 at the end of this
    // method.
    order.newPeriod = idr || slice.mmco5;
    const int64_t maxFrameNum = int64_t(1) << (sps.log2MaxFrameNumMinus4 + 4);
    int64_t top = 0;
    int64_t bottom = 0;
    int64_t frameNumOffset = 0;
    if (sps.picOrderCntType == 0) {
        // The wrap tests below still run for an IDR picture: with maxLsb 16 and lsb 12 its top
        // count becomes -4.
        if (idr) {
            m_prevMsb = 0;
            m_prevLsb = 0;
        }
        const int64_t maxLsb = int64_t(1) << (sps.log2MaxPicOrderCntLsbMinus4 + 4);
        const int64_t lsb = slice.picOrderCntLsb;
        int64_t msb = m_prevMsb;
        if (afterLoss) {
            // The wraps of the lost pictures' counts are not known.
            msb = 0;
            if (m_lostNear) {
                // The multiple of maxLsb nearest expected - lsb.
                const int64_t d = m_lostExpected - lsb + maxLsb / 2;
                // Division rounded down, for negative d too. With maxLsb 16, expected 37 and lsb
                // 3, d is 42 and msb 32, so the count is 35. With expected -10 and lsb 4, d is -6,
                // msb -16 and the count -12.
                msb = (d >= 0 ? d / maxLsb : -((-d + maxLsb - 1) / maxLsb)) * maxLsb;
            }
        } else if (lsb < m_prevLsb && m_prevLsb - lsb >= maxLsb / 2) {
            // A drop of half the range or more is a wrap forward: with maxLsb 16, going from lsb
            // 14 to 2 adds 16.
            msb = m_prevMsb + maxLsb;
        } else if (lsb > m_prevLsb && lsb - m_prevLsb > maxLsb / 2) {
            // A rise of more than half the range means a picture from before the wrap: from lsb 2
            // to 14, msb falls by 16.
            msb = m_prevMsb - maxLsb;
        }
        top = msb + lsb;
        if (slice.fieldPic)
            bottom = top;
        else
            bottom = top + slice.deltaPicOrderCntBottom;
        // Only reference pictures anchor the next count. After a loss any picture does, because
        // the old anchor is no longer usable.
        if (slice.nalRefIdc != 0 || afterLoss) {
            m_prevMsb = msb;
            m_prevLsb = lsb;
        }
    } else {
        // A frame number lower than the previous one has wrapped: with maxFrameNum 16, going from
        // 15 to 0 raises the offset by 16.
        if (!idr)
            frameNumOffset = m_prevFrameNumOffset + (m_prevFrameNum > slice.frameNum ? maxFrameNum : 0);
        if (sps.picOrderCntType == 1) {
            const int64_t cycle = static_cast<int64_t>(sps.offsetForRefFrame.size());
            // An empty cycle leaves absFrameNum at 0, which also keeps the division by cycle below
            // from being reached.
            int64_t absFrameNum = cycle != 0 ? frameNumOffset + slice.frameNum : 0;
            if (slice.nalRefIdc == 0 && absFrameNum > 0)
                --absFrameNum;
            int64_t expected = 0;
            if (absFrameNum > 0) {
                int64_t perCycle = 0;
                for (int32_t offset : sps.offsetForRefFrame)
                    perCycle += offset;
                // Whole cycles first, then the started one. Offsets {2, 4} and absFrameNum 5 give
                // two cycles of 6 plus the first offset, so 14.
                const int64_t cycleCount = (absFrameNum - 1) / cycle;
                const int64_t inCycle = (absFrameNum - 1) % cycle;
                expected = cycleCount * perCycle;
                for (int64_t i = 0; i <= inCycle; ++i)
                    expected += sps.offsetForRefFrame[static_cast<size_t>(i)];
            }
            if (slice.nalRefIdc == 0)
                expected += sps.offsetForNonRefPic;
            if (!slice.fieldPic) {
                top = expected + slice.deltaPicOrderCnt[0];
                bottom = top + sps.offsetForTopToBottomField + slice.deltaPicOrderCnt[1];
            } else if (!slice.bottomField) {
                top = bottom = expected + slice.deltaPicOrderCnt[0];
            } else {
                top = bottom = expected + sps.offsetForTopToBottomField + slice.deltaPicOrderCnt[0];
            }
        } else {
            // Output order equals decoding order here: frame number 3 gives 6 for a reference
            // picture and 5 for a non-reference one, which so falls just before it.
            const int64_t count = idr ? 0 : 2 * (frameNumOffset + slice.frameNum) - (slice.nalRefIdc == 0 ? 1 : 0);
            top = bottom = count;
        }
        m_prevFrameNumOffset = frameNumOffset;
        m_prevFrameNum = slice.frameNum;
    }
    // A frame is placed by the earlier of its two fields, a single field by its own count.
    int64_t poc = slice.fieldPic ? (slice.bottomField ? bottom : top) : std::min(top, bottom);
    if (slice.mmco5) {
        // After the picture the count starts anew from it: its own count
        // becomes 0, and so do the frame numbering's offset and number.
        top -= poc;
        bottom -= poc;
        poc = 0;
        m_prevMsb = 0;
        // top is already relative to the picture here. A frame with top 21 and bottom 20 leaves 1
        // and 0, so the next picture is measured from lsb 1; after a bottom field it is measured
        // from 0.
        m_prevLsb = slice.fieldPic && slice.bottomField ? 0 : top;
        m_prevFrameNumOffset = 0;
        m_prevFrameNum = 0;
    }
    auto clamp = [](int64_t v) { return static_cast<int32_t>(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, v))); };
    order.top = clamp(top);
    order.bottom = clamp(bottom);
    order.poc = clamp(poc);
    return order;
}

H264PictureOrderReader::H264PictureOrderReader() = default;
H264PictureOrderReader::~H264PictureOrderReader() = default;

// Gives the order of the first picture slice in data, or false when there is none or its header
// cannot be read. Parameter sets found on the way stay stored for later calls, so they may arrive
// in an earlier buffer than the slices using them.
bool H264PictureOrderReader::Take(const uint8_t* data, size_t size, PictureOrder* out)
{
    if (!data || !out)
        return false;
    uint8_t copy[kMaxHeaderBytes];
    // The step of 4 passes the three bytes of the start code and the header byte.
    for (size_t i = Utils::FindStartCode(data, size, 0); i < size; i = Utils::FindStartCode(data, size, i + 4)) {
        const size_t at = i + 3;
        const uint8_t header = data[at];
        const int type = H264Nal::TypeOf(header);
        if (type == H264Nal::kSps) {
            BitReader br(copy, UnescapeNalUnit(data + at + 1, size - at - 1, copy, sizeof copy));
            auto sps = std::make_unique<H264Sps>();
            // Only a complete set replaces the stored one; a damaged repeat leaves the earlier set
            // in use. The order count needs nothing from the VUI, so it is left unread.
            if (ReadH264Sps(br, sps.get(), false) == H264SpsStatus::kOk)
                m_sps[sps->spsId] = std::move(sps);
        } else if (type == H264Nal::kPps) {
            BitReader br(copy, UnescapeNalUnit(data + at + 1, size - at - 1, copy, sizeof copy));
            auto pps = std::make_unique<H264Pps>();
            if (ReadH264Pps(br, pps.get()))
                m_pps[pps->ppsId] = std::move(pps);
        } else if (H264Nal::IsPictureSlice(type)) {
            // The first slice places the picture; later slices repeat it.
            // Its header is all that is read of it.
            H264SliceHeader slice;
            const H264Sps* sps = nullptr;
            const bool read = ReadNalHead(data, size, at + 1, copy, sizeof copy, [&](BitReader& br) {
                // The pps id is the third value of the header, but the sps reached through it is
                // needed to read further. A copy of the reader looks ahead, and br itself still
                // stands at the start for the full parse.
                BitReader probe = br;
                probe.ReadUE();
                probe.ReadUE();
                const uint32_t ppsId = probe.ReadUE(256);
                if (ppsId > 255 || !m_pps[ppsId] || !m_sps[m_pps[ppsId]->spsId]) {
                    br = probe;   // where the reading ended
                    return false;
                }
                sps = m_sps[m_pps[ppsId]->spsId].get();
                return ReadH264SliceHeader(br, header, *sps, m_pps[ppsId].get(), &slice);
            });
            // Decode is not reached on failure, so its state and a pending loss note stay as they
            // were.
            if (!read)
                return false;
            *out = m_decoder.Decode(*sps, slice);
            return true;
        }
    }
    return false;
}

}  // namespace Codec
}  // namespace Tavemo
