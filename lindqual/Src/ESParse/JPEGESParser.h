// Motion JPEG pictures: every picture is a key picture; the size comes from
// the start-of-frame segment.
#pragma once

#include "ESParse/ESParser.h"
#include "ESParse/MPEG4ESParser.h"

namespace Tavemo {
namespace Lindqual {

class CJPEGESParser : public CESParser {
public:
    // Reads nothing into the record: the size is asked for with GetPicSize.
    int ParseFrame(const uint8_t*, uint32_t, FrameRecord*) override { return -1; }
    int GetFrameType(const uint8_t*, uint32_t) override { return ES_FRAME_INTRA; }
    int GetEncodeType() override { return ES_ENCODE_JPEG; }
    bool IsValidFrame(const uint8_t*, uint32_t) override { return true; }
    bool IsFrameStart(const uint8_t*, uint32_t) override { return true; }

    static bool GetPicSize(const uint8_t* data, uint32_t length, ESPicSize* out);

};

}  // namespace Lindqual
}  // namespace Tavemo
