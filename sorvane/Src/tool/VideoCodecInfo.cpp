/*
 * Finds a video stream's sample aspect ratio from its codec data. GetVideoCodecInfo picks a parser
 * by codec number, lets it fill a local VideoCodecInfo, and copies the two aspect fields out.
 * ApplyVuiAspect writes those same fields from parsed VUI values, using SampleAspectFromIdc for
 * the predefined ratios.
 */
#include "tool/VideoCodecInfo.h"

#include "tool/AvcConvert.h"
#include "tool/HvcConvert.h"
#include "tool/MPEG4ESParser.h"
#include "CodecTable.h"

namespace Tavemo {
namespace Sorvane {

// Indexes the table directly with idc, so 2 gives 12:11 and 16 gives 2:1; outside 1 to 16 the
// outputs stay untouched.
bool SampleAspectFromIdc(uint32_t idc, int32_t* width, int32_t* height)
{
    static const int32_t kTable[17][2] = {{0, 0},   {1, 1},   {12, 11}, {10, 11}, {16, 11}, {40, 33},
                                          {24, 11}, {20, 11}, {32, 11}, {80, 33}, {18, 11}, {15, 11},
                                          {64, 33}, {160, 99}, {4, 3},  {3, 2},   {2, 1}};
    if (idc < 1 || idc > 16 || !width || !height)
        return false;
    *width = kTable[idc][0];
    *height = kTable[idc][1];
    return true;
}

void ApplyVuiAspect(const Codec::VuiHead& vui, VideoCodecInfo* info)
{
    if (vui.aspectRatioIdc == Codec::kExtendedSar) {
        info->aspect_width = static_cast<int32_t>(vui.sarWidth);
        info->aspect_height = static_cast<int32_t>(vui.sarHeight);
    } else if (vui.aspectRatioIdc > 1) {
        // 1 is square: leaving 0/0 keeps the coded width as display width.
        SampleAspectFromIdc(vui.aspectRatioIdc, &info->aspect_width, &info->aspect_height);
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
        // Only a pair of zeros counts as unknown and becomes 0/1, which keeps the second value
        // nonzero; 4/3 passes through as it is.
        bool unknown = info.aspect_width == 0 && info.aspect_height == 0;
        aspect[0] = unknown ? 0 : static_cast<uint32_t>(info.aspect_width);
        aspect[1] = unknown ? 1 : static_cast<uint32_t>(info.aspect_height);
    }
    return 0;
}

}  // namespace Sorvane
}  // namespace Tavemo
