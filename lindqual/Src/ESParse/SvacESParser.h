// SVAC (GB/T 25724) video: picture kind from the NAL unit types, size and
// rate from the sequence header.
#pragma once

#include "ESParse/ESParser.h"

namespace Tavemo {
namespace Lindqual {

// What a sequence header says.
struct SvacSequenceInfo {
    int width;
    int height;
    int rate;
    int progressive;
};

struct SvacSliceInfo {
    int kind;
    int fieldFlag;   // 1 top field, 2 bottom field, 3 frame
    uint32_t firstMb;   // number of the slice's first macroblock; 0 opens a picture
    uint32_t frameNum;
};

class CSvacESParser : public CESParser {
public:
    // NAL unit types: (header byte >> 2) & 0x0F.
    enum NalType {
        SVAC_NAL_SLICE = 1,
        SVAC_NAL_IDR_SLICE = 2,
        SVAC_NAL_EL_SLICE = 3,
        SVAC_NAL_EL_IDR_SLICE = 4,
        SVAC_NAL_SEQUENCE_HEADER = 7,
    };

    int ParseFrame(const uint8_t* data, uint32_t length, FrameRecord* record) override;
    int GetFrameType(const uint8_t* data, uint32_t length) override;
    int GetEncodeType() override { return ES_ENCODE_SVAC; }
    bool IsValidFrame(const uint8_t* data, uint32_t length) override;
    bool IsFrameStart(const uint8_t* data, uint32_t length) override;

    // nal points behind the start code, at the header byte. Both read from a
    // copy of at most 256 bytes without emulation-prevention bytes.
    virtual bool ParseSequenceHeader(const uint8_t* nal, uint32_t length, SvacSequenceInfo* out);
    virtual bool ParseSliceHeader(const uint8_t* nal, uint32_t length, SvacSliceInfo* out);

    // The sequence header as the frame parse reads it (from a copy of at most
    // 256 bytes without emulation-prevention bytes): a header of 2 bytes
    // when the first header byte's lowest bit is set, else 1; sizes of
    // 1088 and 736 lines are the padded 1080 and 720; a set flag doubles both
    // sizes; the rate needs the two marker bits. False when the unit ends
    // before the sizes.
    static bool ReadSequenceHeader(const uint8_t* nal, uint32_t length, SvacSequenceInfo* out);

private:
    int m_width = 0;
    int m_height = 0;
    int m_rate = 0;
    int m_progressive = 1;
};

}  // namespace Lindqual
}  // namespace Tavemo
