/*
 * Reads the start of the video usability information that H.264 and H.265 share, leaving the
 * reader just behind the chroma location fields, and turns aspect ratio codes into width:height
 * pairs.
 */
#include "codec/Vui.h"

namespace Tavemo {
namespace Codec {

bool SampleAspectFromIdc(uint32_t idc, int32_t* width, int32_t* height)
{
    static const int32_t kTable[17][2] = {{0, 0},   {1, 1},   {12, 11}, {10, 11}, {16, 11}, {40, 33},
                                          {24, 11}, {20, 11}, {32, 11}, {80, 33}, {18, 11}, {15, 11},
                                          {64, 33}, {160, 99}, {4, 3},  {3, 2},   {2, 1}};
    // Code 0 (unspecified) and codes above 16 leave both outputs untouched; 14 gives 4:3.
    if (idc < 1 || idc > 16 || !width || !height)
        return false;
    *width = kTable[idc][0];
    *height = kTable[idc][1];
    return true;
}

// Gives no status: past the end flags read as 1, so truncation shows only in br.Exhausted().
void ReadVuiHead(BitReader& br, VuiHead* vui)
{
    *vui = VuiHead();
    if (br.ReadBit()) {   // aspect_ratio_info_present_flag
        vui->aspectRatioIdc = br.Read(8);
        if (vui->aspectRatioIdc == kExtendedSar) {
            vui->sarWidth = br.Read(16);
            vui->sarHeight = br.Read(16);
        }
    }
    if (br.ReadBit())
        br.Skip(1);   // overscan_appropriate_flag
    if (br.ReadBit()) {   // video_signal_type_present_flag
        br.Skip(3 + 1);   // video_format, video_full_range_flag
        if (br.ReadBit())
            br.Skip(24);   // colour primaries, transfer characteristics, matrix coefficients
    }
    if (br.ReadBit()) {   // chroma_loc_info_present_flag
        // Variable-length codes, so they must be decoded to be passed over.
        br.ReadUE();
        br.ReadUE();
    }
}

}  // namespace Codec
}  // namespace Tavemo
