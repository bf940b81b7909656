// MPEG-4 Visual (ISO/IEC 14496-2) tools: the VOL header parser and the search
// for the decoder configuration bytes of an esds box.
#pragma once

#include <cstdint>

#include "tool/BitReader.h"
#include "tool/VideoCodecInfo.h"

namespace Tavemo {
namespace Sorvane {

class CMPEG4ESParser {
public:
    virtual ~CMPEG4ESParser() = default;
    // Scans for a video object layer header and parses it: width, height and
    // pixel aspect ratio. False when there is none or it cannot be used.
    bool Mpeg4ESParser(const uint8_t* data, uint32_t len, VideoCodecInfo* info);

private:
    static constexpr int kProfileUnknown = -99;
    static constexpr int kStudioProfile = 14;

    bool Parse_VOL_Header(BitReader& br, VideoCodecInfo* info);

    int m_profile = kProfileUnknown;
    int m_studio = 0;
};

// The configuration bytes before the first VOP: from the first visual object
// sequence / visual object / VOL / user data / GOV start code up to the first
// VOP start code (length 0 when none follows). Answers start + length, or -1.
int64_t FindMpeg4DecoderConfig(uint32_t len, const uint8_t* data, uint32_t* start, uint32_t* length);

}  // namespace Sorvane
}  // namespace Tavemo
