#include "tool/H265ESParser.h"

#include <algorithm>

#include "SVLog.h"
#include "tool/BitReader.h"
#include "tool/NalScan.h"

namespace Tavemo {
namespace Sorvane {

namespace {
constexpr size_t kSpsCopyLimit = 256;
constexpr uint32_t kSpsNalType = 33;
}  // namespace

int CH265ESParser::parseSPSForHvcC(const uint8_t* nal, int len, HvcCHeader* header)
{
    if (!nal || len <= 0 || !header)
        return -1;
    uint8_t rbsp[kSpsCopyLimit] = {};
    size_t rbspLen = RemoveEmulation(nal, std::min<size_t>(static_cast<size_t>(len), kSpsCopyLimit), rbsp,
                                     sizeof rbsp);
    BitReader br;
    br.Attach(rbsp, static_cast<uint32_t>(rbspLen));

    br.Skip(1);  // forbidden_zero_bit
    if (br.Read(6) != kSpsNalType) {
        SV_LOG_WARN("Error NAL type, need SPS!\n");
        return -1;
    }
    br.Skip(6 + 3);  // nuh_layer_id, nuh_temporal_id_plus1
    br.Skip(4);      // sps_video_parameter_set_id
    uint32_t maxSubLayersMinus1 = br.Read(3);
    br.Skip(1);  // sps_temporal_id_nesting_flag

    header->profile = static_cast<uint8_t>(br.Read(8));
    header->profileCompatibilityFlags = br.Read(32);
    for (uint16_t& flags : header->constraintIndicatorFlags)
        flags = static_cast<uint16_t>(br.Read(16));
    header->levelIdc = static_cast<uint8_t>(br.Read(8));

    uint8_t profilePresent[8] = {}, levelPresent[8] = {};
    for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
        profilePresent[i] = static_cast<uint8_t>(br.ReadBit());
        levelPresent[i] = static_cast<uint8_t>(br.ReadBit());
    }
    if (maxSubLayersMinus1 > 0 && maxSubLayersMinus1 < 8)
        br.Skip(2 * (8 - maxSubLayersMinus1));
    for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
        if (profilePresent[i])
            br.Skip(88);
        if (levelPresent[i])
            br.Skip(8);
    }

    br.ReadUE();  // sps_seq_parameter_set_id
    uint32_t chromaFormat = br.ReadUE();
    header->chromaFormat = static_cast<uint8_t>(0xFC | (chromaFormat & 3));
    if (chromaFormat == 3)
        br.Skip(1);  // separate_colour_plane_flag
    br.ReadUE();     // pic_width_in_luma_samples
    br.ReadUE();     // pic_height_in_luma_samples
    if (br.ReadBit()) {
        for (int i = 0; i < 4; ++i)
            br.ReadUE();
    }
    header->bitDepthLumaMinus8 = static_cast<uint8_t>(0xF8 | (br.ReadUE() & 7));
    header->bitDepthChromaMinus8 = static_cast<uint8_t>(0xF8 | (br.ReadUE() & 7));
    return 0;
}

}  // namespace Sorvane
}  // namespace Tavemo
