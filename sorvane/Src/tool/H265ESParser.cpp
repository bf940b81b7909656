/*
 * Fills the codec fields of an hvcC header from one H.265 SPS. The unit is passed with its
 * two-byte NAL header but without a start code; its emulation bytes are removed into a local
 * buffer, and BitReader then walks the fields in order up to the bit depths, where parsing stops.
 */
#include "tool/H265ESParser.h"

#include <algorithm>

#include "SVLog.h"
#include "codec/H265Syntax.h"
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
    // The type is checked before anything is stored, so a wrong unit leaves the header untouched.
    if (br.Read(6) != kSpsNalType) {
        SV_LOG_WARN("Error NAL type, need SPS!\n");
        return -1;
    }
    br.Skip(6 + 3);  // nuh_layer_id, nuh_temporal_id_plus1
    br.Skip(4);      // sps_video_parameter_set_id
    uint32_t maxSubLayersMinus1 = br.Read(3);
    br.Skip(1);  // sps_temporal_id_nesting_flag

    Codec::H265GeneralProfile general;
    Codec::ReadProfileTierLevel(br, maxSubLayersMinus1, &general);
    header->profile = general.profile;
    header->profileCompatibilityFlags = general.compatibilityFlags;
    for (int i = 0; i < 3; ++i)
        header->constraintIndicatorFlags[i] = general.constraintFlags[i];
    header->levelIdc = general.levelIdc;

    br.ReadUE();  // sps_seq_parameter_set_id
    uint32_t chromaFormat = br.ReadUE();
    // The unused upper bits of these hvcC bytes are set to 1: 4:2:0 (1) becomes 0xFD here, and a
    // 10-bit depth (2) becomes 0xFA below.
    header->chromaFormat = static_cast<uint8_t>(0xFC | (chromaFormat & 3));
    if (chromaFormat == 3)
        br.Skip(1);  // separate_colour_plane_flag
    br.ReadUE();     // pic_width_in_luma_samples
    br.ReadUE();     // pic_height_in_luma_samples
    // The four cropping offsets are read only to reach the bit depths.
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
