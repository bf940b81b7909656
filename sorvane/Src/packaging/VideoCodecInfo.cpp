/*
 * Picks the header parser by codec and turns the sample aspect ratio it finds into a width and
 * height pair. Each call starts from a zeroed VideoCodecInfo, so nothing carries over between
 * pictures.
 */
#include "packaging/VideoCodecInfo.h"

#include "packaging/AvcConvert.h"
#include "packaging/HvcConvert.h"
#include "packaging/MPEG4ESParser.h"
#include "CodecTable.h"

namespace Tavemo {
namespace Sorvane {

void ApplyVuiAspect(const Codec::VuiHead& vui, VideoCodecInfo* info)
{
    // Codes 0 and 1 write nothing, so info keeps what it held before.
    if (vui.aspectRatioIdc == Codec::kExtendedSar) {
        info->aspect_width = static_cast<int32_t>(vui.sarWidth);
        info->aspect_height = static_cast<int32_t>(vui.sarHeight);
    } else if (vui.aspectRatioIdc > 1) {
        // 1 is square: leaving 0/0 keeps the coded width as display width.
        Codec::SampleAspectFromIdc(vui.aspectRatioIdc, &info->aspect_width, &info->aspect_height);
    }
}

int GetVideoCodecInfo(int32_t encodetype, const uint8_t* data, uint32_t len, uint32_t aspect[2])
{
    VideoCodecInfo info;
    if (encodetype == Media::Video::kMpeg4) {
        CMPEG4ESParser parser;
        parser.Mpeg4ESParser(data, len, &info);
    } else if (Media::IsH264(encodetype)) {
        AvcFindAndParseSps(data, len, &info);
    } else if (Media::IsH265(encodetype)) {
        HevcFindAndParseSps(data, len, &info);
    }
    if (aspect) {
        // Encode types without a parser above also arrive here as 0/0 and yield 0/1.
        bool unknown = info.aspect_width == 0 && info.aspect_height == 0;
        aspect[0] = unknown ? 0 : static_cast<uint32_t>(info.aspect_width);
        aspect[1] = unknown ? 1 : static_cast<uint32_t>(info.aspect_height);
    }
    // The parser's result is not passed on; the return value is 0 either way.
    return 0;
}

}  // namespace Sorvane
}  // namespace Tavemo
