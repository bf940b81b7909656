/*
 * Works out the display order of H.265 pictures from raw stream bytes. Take walks the units of the
 * base layer, keeps the few parameter set fields a slice header depends on, and passes the first
 * slice to TakeSlice. That method joins the low bits sent in the slice with high bits derived from
 * the last anchor picture, m_prevTid0Poc. Pictures must therefore come in decoding order, one per
 * call.
 */
#include "codec/H265PictureOrder.h"

#include "codec/BitReader.h"
#include "codec/H265Pps.h"
#include "codec/NalScan.h"
#include "codec/H265Sps.h"
#include "codec/NalUnitTypes.h"

namespace Tavemo {
namespace Codec {

namespace {

constexpr size_t kMaxHeaderBytes = 4096;

using namespace H265Nal;

}  // namespace

// Reading stops after the coding sizes, because the width of the low count bits is known by then.
// On failure the earlier set with that id stays in use.
void H265PictureOrderReader::TakeSps(const uint8_t* rbsp, size_t size)
{
    BitReader br(rbsp, size);
    H265Sps read;
    if (ReadH265SpsHead(br, &read) != H265SpsStatus::kOk || ReadH265SpsCodingSizes(br, &read) != H265SpsStatus::kOk)
        return;
    Sps& sps = m_sps[read.spsId];
    sps.valid = true;
    sps.log2MaxPocLsb = read.log2MaxPocLsbMinus4 + 4;
    sps.separateColourPlane = read.separateColourPlane;
}

void H265PictureOrderReader::TakePps(const uint8_t* rbsp, size_t size)
{
    BitReader br(rbsp, size);
    H265Pps read;
    if (!ReadH265Pps(br, &read) || br.Exhausted())
        return;
    Pps& pps = m_pps[read.ppsId];
    pps.valid = true;
    pps.spsId = read.spsId;
    pps.dependentSliceSegments = read.dependentSliceSegmentsEnabled;
    pps.outputFlagPresent = read.outputFlagPresent;
    pps.extraSliceHeaderBits = read.numExtraSliceHeaderBits;
}

// Returns false without touching the count's state when the header is unusable, so a pending loss
// or stream start is still there for the next picture.
bool H265PictureOrderReader::TakeSlice(BitReader& br, uint32_t nalType, uint32_t temporalId, PictureOrder* out)
{
    if (!br.ReadBit())
        return false;   // not the first segment of a picture
    // The flag that follows exists for this whole range of types, reserved ones included, so the
    // range rather than single types is tested.
    const bool irap = nalType >= kBlaWLp && nalType <= kReservedIrap23;
    if (irap)
        br.Skip(1);   // no_output_of_prior_pics_flag
    const uint32_t ppsId = br.ReadUE(64);
    // The order of the tests matters: the id is bounded before it indexes m_pps, and the pps must
    // be valid before its spsId is used.
    if (ppsId > 63 || !m_pps[ppsId].valid || !m_sps[m_pps[ppsId].spsId].valid)
        return false;
    const Pps& pps = m_pps[ppsId];
    const Sps& sps = m_sps[pps.spsId];
    // The number of extra bits comes from the pps; with a wrong count the low bits of the order
    // would be read from the wrong place.
    br.Skip(pps.extraSliceHeaderBits);   // slice_reserved_flag
    br.ReadUE();                         // slice_type
    if (pps.outputFlagPresent)
        br.Skip(1);   // pic_output_flag
    if (sps.separateColourPlane)
        br.Skip(2);   // colour_plane_id
    const bool idr = nalType == kIdrWRadl || nalType == kIdrNLp;
    // IDR slices do not carry the low bits; their count is 0.
    const int64_t lsb = idr ? 0 : br.Read(sps.log2MaxPocLsb);
    if (br.HasError() || br.Exhausted())
        return false;
    // IDR and BLA pictures, and a CRA picture that begins the stream, start
    // the count anew.
    const bool newPeriod = irap && (nalType != kCraNut || m_first);
    m_first = false;
    const bool afterLoss = m_lost && !newPeriod;
    m_lost = false;
    const int64_t maxLsb = int64_t(1) << sps.log2MaxPocLsb;
    int64_t msb = 0;
    if (afterLoss) {
        // The wraps of the lost pictures' counts are not known.
        if (m_lostNear) {
            // The multiple of maxLsb nearest expected - lsb.
            const int64_t d = m_lostExpected - lsb + maxLsb / 2;
            // Division rounded down, for negative d too. With maxLsb 256, expected 500 and lsb
            // 250, d is 378 and msb 256, so the count is 506.
            msb = (d >= 0 ? d / maxLsb : -((-d + maxLsb - 1) / maxLsb)) * maxLsb;
        }
    } else if (!newPeriod) {
        // The mask also works for negative counts: -3 with maxLsb 16 gives prevLsb 13 and prevMsb
        // -16.
        const int64_t prevLsb = m_prevTid0Poc & (maxLsb - 1);
        const int64_t prevMsb = m_prevTid0Poc - prevLsb;
        msb = prevMsb;
        // A jump of half the range is taken as a wrap. With maxLsb 16, prevLsb 14 and lsb 2 the
        // high part grows by 16; the other way round it shrinks by 16.
        if (lsb < prevLsb && prevLsb - lsb >= maxLsb / 2)
            msb = prevMsb + maxLsb;
        else if (lsb > prevLsb && lsb - prevLsb > maxLsb / 2)
            msb = prevMsb - maxLsb;
    }
    const int64_t poc = msb + lsb;
    // Leading pictures and sub-layer non-reference pictures are no anchor
    // for the count of the pictures after them.
    const bool subLayerNonRef = nalType <= kReservedVclN14 && nalType % 2 == 0;
    const bool leading = nalType >= kRadlN && nalType <= kRaslR;
    // After a loss any picture becomes the anchor, as the old one no longer helps.
    if ((temporalId == 0 && !subLayerNonRef && !leading) || afterLoss)
        m_prevTid0Poc = poc;
    const int32_t value = static_cast<int32_t>(poc < INT32_MIN ? INT32_MIN : (poc > INT32_MAX ? INT32_MAX : poc));
    out->top = out->bottom = out->poc = value;
    out->newPeriod = newPeriod;
    return true;
}

bool H265PictureOrderReader::Take(const uint8_t* data, size_t size, PictureOrder* out)
{
    if (!data || !out)
        return false;
    uint8_t copy[kMaxHeaderBytes];
    // A start code counts with both bytes of the unit's header after it.
    for (size_t i = Utils::FindStartCode(data, size, 0, 2); i < size; i = Utils::FindStartCode(data, size, i + 5, 2)) {
        const size_t at = i + 3;
        const uint32_t type = static_cast<uint32_t>(TypeOf(data[at]));
        // The layer id is split over the two header bytes: its top bit is the lowest bit of the
        // first, the other five lead the second.
        const uint32_t layer = ((data[at] & 1) << 5) | (data[at + 1] >> 3);
        const uint32_t temporalIdPlus1 = data[at + 1] & 7;
        // Tested before the layer filter. The next CRA picture then starts the count anew, as at
        // the start of a stream.
        if (type == kEndOfSequence) {
            m_first = true;
            continue;
        }
        // A temporal id field of 0 is not valid, and dropping it here keeps temporalIdPlus1 - 1
        // below from wrapping.
        if (layer != 0 || temporalIdPlus1 == 0 || (type > kReservedIrap23 && type != kSps && type != kPps) ||
            (type > kRaslR && type < kBlaWLp))
            continue;
        if (type == kSps) {
            TakeSps(copy, UnescapeNalUnit(data + at + 2, size - at - 2, copy, sizeof copy));
        } else if (type == kPps) {
            TakePps(copy, UnescapeNalUnit(data + at + 2, size - at - 2, copy, sizeof copy));
        } else {
            // The slice header is all that is read of the picture.
            return ReadNalHead(data, size, at + 2, copy, sizeof copy, [&](BitReader& br) {
                return TakeSlice(br, type, temporalIdPlus1 - 1, out);
            });
        }
    }
    return false;
}

}  // namespace Codec
}  // namespace Tavemo
