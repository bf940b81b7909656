// MPEG-4 Visual (ISO/IEC 14496-2) tool of the writers: the picture size and
// pixel aspect ratio from the VOL header.
#pragma once

#include <cstdint>

#include "packaging/BitReader.h"
#include "packaging/VideoCodecInfo.h"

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

}  // namespace Sorvane
}  // namespace Tavemo
