// H.265 (ITU-T H.265) picture order count of the pictures of a byte stream,
// from the first slice segment header of each picture.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "codec/PictureOrder.h"

namespace Tavemo {
namespace Codec {

class BitReader;

// Reads the parameter sets and the first slice segment of H.265 access
// units (Annex B byte stream, decoding order) and answers each picture's
// order. An IDR or BLA picture, and the first picture, start a new period;
// a CRA picture does not (its leading pictures are shown before it and after
// the pictures before them).
class H265PictureOrderReader {
public:
    // False when the unit holds no slice this reader can place (its
    // parameter sets are still taken).
    bool Take(const uint8_t* data, size_t size, PictureOrder* out);
    // Pictures were lost before the next one: the most significant part of
    // its count is not known from the pictures before. With `near`, it is the
    // count nearest `expected`; without, the count its least significant
    // bits give. The pictures after it count on from it.
    void AfterLoss(bool near, int64_t expected)
    {
        m_lost = true;
        m_lostNear = near;
        m_lostExpected = expected;
    }

private:
    struct Sps {
        bool valid = false;
        uint32_t log2MaxPocLsb = 4;
        uint32_t separateColourPlane = 0;
    };
    struct Pps {
        bool valid = false;
        uint32_t spsId = 0;
        uint32_t dependentSliceSegments = 0;
        uint32_t outputFlagPresent = 0;
        uint32_t extraSliceHeaderBits = 0;
    };
    void TakeSps(const uint8_t* rbsp, size_t size);
    void TakePps(const uint8_t* rbsp, size_t size);
    bool TakeSlice(BitReader& br, uint32_t nalType, uint32_t temporalId, PictureOrder* out);

    std::array<Sps, 16> m_sps;
    std::array<Pps, 64> m_pps;
    bool m_first = true;       // the next picture is the first of the stream or follows an end of sequence
    int64_t m_prevTid0Poc = 0;  // of the last temporal layer 0 picture that others may refer to
    bool m_lost = false;
    bool m_lostNear = false;
    int64_t m_lostExpected = 0;
};

}  // namespace Codec
}  // namespace Tavemo
