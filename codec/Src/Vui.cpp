#include "codec/Vui.h"

namespace Tavemo {
namespace Codec {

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
        br.ReadUE();
        br.ReadUE();
    }
}

}  // namespace Codec
}  // namespace Tavemo
