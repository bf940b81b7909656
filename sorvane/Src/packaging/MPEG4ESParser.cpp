#include "packaging/MPEG4ESParser.h"

#include "SVLog.h"
#include "codec/Mpeg4Vol.h"

namespace Tavemo {
namespace Sorvane {

namespace {

constexpr uint32_t kVisualObjectSequenceStart = 0x000001B0;
constexpr uint32_t kVolStartFirst = 0x00000120;
constexpr uint32_t kVolStartLast = 0x0000012F;

// Start codes after which nothing of interest follows for 32 bits.
bool IsSkippedStartCode(uint32_t code)
{
    return code == 0x000001B2 || code == 0x000001B3 || (code >= 0x000001B5 && code <= 0x000001B8);
}

void TakeAspect(const Codec::Mpeg4Vol& vol, VideoCodecInfo* info)
{
    uint32_t w = 0, h = 0;
    vol.PixelAspect(&w, &h);
    info->aspect_width = static_cast<int32_t>(w);
    info->aspect_height = static_cast<int32_t>(h);
}

}  // namespace

bool CMPEG4ESParser::Mpeg4ESParser(const uint8_t* data, uint32_t len, VideoCodecInfo* info)
{
    if (!data || len == 0 || !info)
        return false;
    BitReader br;
    br.Attach(data, len);
    while (br.BitPosition() / 8 < len) {
        br.AlignByte();
        uint32_t code = br.Peek(32);
        if (code == kVisualObjectSequenceStart) {
            br.Skip(32);
            int profile = static_cast<int>(br.Read(4));
            int level = static_cast<int>(br.Read(4));
            if (profile == kStudioProfile && level >= 1 && level <= 8) {
                m_studio = 1;
                m_profile = kStudioProfile;
            } else if (m_studio) {
                SV_LOG_WARN("MPEG4 error patch\n");
                return false;
            } else {
                m_profile = profile;
            }
        } else if (code >= kVolStartFirst && code <= kVolStartLast) {
            return Parse_VOL_Header(br, info);
        } else if (IsSkippedStartCode(code)) {
            br.Skip(32);
        } else {
            br.Skip(8);
        }
    }
    return false;
}

bool CMPEG4ESParser::Parse_VOL_Header(BitReader& br, VideoCodecInfo* info)
{
    br.Skip(32);  // video_object_layer_start_code
    Codec::Mpeg4Vol vol;
    Codec::Mpeg4VolStatus status = Codec::ReadMpeg4Vol(br, &vol);
    if (status == Codec::Mpeg4VolStatus::kStudio) {
        if (m_profile != kProfileUnknown && m_profile != kStudioProfile) {
            SV_LOG_WARN("MPEG4 Invalid data.\n");
            return false;
        }
        m_studio = 1;
        m_profile = kStudioProfile;
        status = Codec::ReadMpeg4StudioVol(br, &vol);
        if (const char* message = Codec::Mpeg4VolStatusMessage(status))
            SV_LOG_WARN("%s\n", message);
        // The studio layer sends its pixel aspect ratio after the size.
        if (status != Codec::Mpeg4VolStatus::kOk)
            return false;
    } else if (m_studio) {
        SV_LOG_WARN("MPEG4 error patch\n");
        return false;
    } else {
        // Callers take the pixel aspect ratio even from a layer whose size is
        // not used: it comes before the shape.
        TakeAspect(vol, info);
        if (status != Codec::Mpeg4VolStatus::kOk || vol.timeIncrementResolution == 0)
            return false;
    }
    // Only rectangular pictures, and only a size that was inside the data.
    TakeAspect(vol, info);
    info->width = static_cast<int32_t>(vol.width);
    info->height = static_cast<int32_t>(vol.height);
    return true;
}

}  // namespace Sorvane
}  // namespace Tavemo
