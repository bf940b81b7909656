// H.264 (ITU-T H.264) picture parameter set head, slice header and picture
// order count: what the display order of the pictures needs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "codec/BitReader.h"
#include "codec/H264Sps.h"
#include "codec/PictureOrder.h"
#include "codec/NalUnitTypes.h"

namespace Tavemo {
namespace Codec {

// A picture parameter set up to the fields the slice header depends on.
struct H264Pps {
    uint32_t ppsId = 0;
    uint32_t spsId = 0;
    uint32_t entropyCodingMode = 0;
    uint32_t bottomFieldPicOrderInFramePresent = 0;
    uint32_t numSliceGroupsMinus1 = 0;
    uint32_t numRefIdxL0DefaultMinus1 = 0;
    uint32_t numRefIdxL1DefaultMinus1 = 0;
    uint32_t weightedPred = 0;
    uint32_t weightedBipredIdc = 0;
    uint32_t redundantPicCntPresent = 0;
};

// Reads a PPS from its first field (pic_parameter_set_id); br stands behind
// the NAL header byte and reads emulation-free data. False for values out of
// range or data that ended.
bool ReadH264Pps(BitReader& br, H264Pps* pps);

struct H264SliceHeader {
    uint32_t nalUnitType = 0;
    uint32_t nalRefIdc = 0;
    uint32_t firstMb = 0;
    uint32_t sliceType = 0;
    uint32_t ppsId = 0;
    uint32_t frameNum = 0;
    uint32_t fieldPic = 0;
    uint32_t bottomField = 0;
    uint32_t idrPicId = 0;
    uint32_t picOrderCntLsb = 0;
    int32_t deltaPicOrderCntBottom = 0;
    int32_t deltaPicOrderCnt[2] = {0, 0};
    // memory_management_control_operation 5 (all references dropped, the
    // picture order count starts anew) among the reference markings.
    bool mmco5 = false;

    bool Idr() const { return nalUnitType == H264Nal::kIdrSlice; }
};

// Reads a slice header from first_mb_in_slice; br stands behind the NAL
// header byte `nalHeader` and reads emulation-free data. Without a PPS it
// stops after field_pic_flag/bottom_field_flag (the picture structure);
// with one it reads the picture order count fields and the reference
// markings (for memory_management_control_operation 5). False for values
// out of range or an over-long code; a caller that wants the fields read so
// far has them.
bool ReadH264SliceHeader(BitReader& br, uint8_t nalHeader, const H264Sps& sps, const H264Pps* pps,
                         H264SliceHeader* out);

// Picture order count of the pictures of one stream, decoding order.
class H264PocDecoder {
public:
    PictureOrder Decode(const H264Sps& sps, const H264SliceHeader& slice);
    // Pictures were lost before the next one: the most significant part of
    // its count (type 0) is not known from the pictures before. With `near`,
    // it is the count nearest `expected`; without, the count its least
    // significant bits give. The pictures after it count on from it.
    void AfterLoss(bool near, int64_t expected);

private:
    bool m_lost = false;
    bool m_lostNear = false;
    int64_t m_lostExpected = 0;
    // Of the previous reference picture (count type 0).
    int64_t m_prevMsb = 0;
    int64_t m_prevLsb = 0;
    // Of the previous picture (types 1 and 2).
    int64_t m_prevFrameNumOffset = 0;
    uint32_t m_prevFrameNum = 0;
};

// Reads the parameter sets and the first slice of H.264 access units
// (Annex B byte stream, decoding order) and answers each picture's order.
class H264PictureOrderReader {
public:
    H264PictureOrderReader();
    ~H264PictureOrderReader();
    // False when the unit holds no slice this reader can place (its
    // parameter sets are still taken).
    bool Take(const uint8_t* data, size_t size, PictureOrder* out);
    // Pictures were lost before the next unit (H264PocDecoder::AfterLoss).
    void AfterLoss(bool near, int64_t expected) { m_decoder.AfterLoss(near, expected); }

private:
    std::array<std::unique_ptr<H264Sps>, 32> m_sps;
    std::array<std::unique_ptr<H264Pps>, 256> m_pps;
    H264PocDecoder m_decoder;
};

}  // namespace Codec
}  // namespace Tavemo
