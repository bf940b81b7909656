// MPEG-2 video (ISO/IEC 13818-2): picture kind, size, rate and picture
// structure from the sequence, picture and extension headers.
#pragma once

#include "ESParse/ESParser.h"

namespace Tavemo {
namespace Lindqual {

class CMPEG2ESParser : public CESParser {
public:
    // ParseFrame results besides 0 (a slice reached) and -1 (no slice).
    enum Result {
        MPEG2_BAD_SIZE = -1,
        MPEG2_BAD_ASPECT = -2,
        MPEG2_BAD_RATE = -3,
        MPEG2_MISPLACED_EXTENSION = -4,
    };

    int ParseFrame(const uint8_t* data, uint32_t length, FrameRecord* record) override;
    int GetFrameType(const uint8_t* data, uint32_t length) override;
    int GetEncodeType() override { return ES_ENCODE_MPEG2; }
    bool IsValidFrame(const uint8_t* data, uint32_t length) override;
    bool IsFrameStart(const uint8_t* data, uint32_t length) override;

    // frame_rate_code -> the stored rate: the NTSC-style rates are stored as
    // their numerators (24000, 30000, 60000); 0 for a reserved code.
    static int FrameRateFromCode(uint32_t code);
    // frame_rate_code with the sequence extension's factor
    // (frame_rate_extension_n + 1) / (frame_rate_extension_d + 1).
    Codec::FrameRate StatedRate() const override { return m_statedRate; }

private:
    int m_width = 0;
    int m_height = 0;
    int m_rate = 0;
    Codec::FrameRate m_statedRate;
};

}  // namespace Lindqual
}  // namespace Tavemo
