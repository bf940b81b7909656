// MPEG-4 part 2 (ISO/IEC 14496-2) video: picture kind, size and rate from
// the video object layer and VOP headers.
#pragma once

#include "ESParse/ESParser.h"

namespace Tavemo {
namespace Lindqual {

struct ESPicSize {
    int width;
    int height;
};

class CMPEG4ESParser : public CESParser {
public:
    int ParseFrame(const uint8_t* data, uint32_t length, FrameRecord* record) override;
    int GetFrameType(const uint8_t* data, uint32_t length) override;
    int GetEncodeType() override { return ES_ENCODE_MPEG4; }
    bool IsValidFrame(const uint8_t* data, uint32_t length) override;
    bool IsFrameStart(const uint8_t* data, uint32_t length) override;

    // Size from the VOL, studio-profile VOLs included.
    bool GetPicSize(const uint8_t* data, uint32_t length, ESPicSize* out);

    // Frame rate from the fixed VOL layouts some encoders write. bytes are
    // the bytes after a 00 00 01 20 code; flag is set for one of the layouts.
    // A rate that cannot be computed (a zero divisor, too few bytes) leaves
    // the record's rate unchanged.
    static void ParseVolFrameRate(const uint8_t* bytes, uint32_t length, FrameRecord* record, bool* flag);
};

}  // namespace Lindqual
}  // namespace Tavemo
