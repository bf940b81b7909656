// Sorenson H.263 pictures as carried in FLV: size and picture type from the
// picture header.
#pragma once

#include "ESParse/ESParser.h"

namespace Tavemo {
namespace Lindqual {

class CFLV1ESParser : public CESParser {
public:
    // Fills subType, width, height and rate (always 25: the format carries
    // none); answers -1.
    int ParseFrame(const uint8_t* data, uint32_t length, FrameRecord* record) override;
    // The picture type of the last parsed frame: 0 intra, 1 inter,
    // 2 disposable inter.
    int GetFrameType(const uint8_t*, uint32_t) override { return m_pictureType; }
    int GetEncodeType() override { return ES_ENCODE_FLV1; }
    bool IsValidFrame(const uint8_t* data, uint32_t length) override;
    bool IsFrameStart(const uint8_t*, uint32_t) override { return true; }

private:
    int m_pictureType = -1;
};

}  // namespace Lindqual
}  // namespace Tavemo
