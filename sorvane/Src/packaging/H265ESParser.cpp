/*
 * Copies profile, level, chroma format and bit depths from an SPS NAL unit into the hvcC header,
 * which is written only after the whole read has succeeded.
 */
#include "packaging/H265ESParser.h"

#include <algorithm>

#include "SVLog.h"
#include "packaging/HvcConvert.h"
#include "codec/BitReader.h"
#include "codec/NalUnitTypes.h"

namespace Tavemo {
namespace Sorvane {

namespace {
constexpr size_t kSpsCopyLimit = 256;
constexpr uint32_t kSpsNalType = Codec::H265Nal::kSps;
}  // namespace

int CH265ESParser::parseSPSForHvcC(const uint8_t* nal, int len, HvcCHeader* header)
{
    if (!nal || len <= 0 || !header)
        return -1;
    // The limit counts raw bytes, NAL unit header included, before emulation prevention bytes are
    // removed.
    uint8_t rbsp[kSpsCopyLimit] = {};
    size_t rbspLen = Codec::RemoveEmulationPrevention(nal, std::min<size_t>(static_cast<size_t>(len), kSpsCopyLimit), rbsp,
                                     sizeof rbsp);
    Codec::BitReader br(rbsp, rbspLen);

    br.Skip(1);  // forbidden_zero_bit
    if (br.Read(6) != kSpsNalType) {
        SV_LOG_WARN("Error NAL type, need SPS!\n");
        return -1;
    }
    // With the 7 bits already read this makes up the 16-bit header, leaving the reader where
    // ReadHevcSps expects it.
    br.Skip(6 + 3);  // nuh_layer_id, nuh_temporal_id_plus1
    Codec::H265Sps sps;
    if (!ReadHevcSps(br, true, &sps))
        return -1;   // a damaged SPS leaves the record as it is without one
    header->profile = sps.general.profile;
    header->profileCompatibilityFlags = sps.general.compatibilityFlags;
    for (int i = 0; i < 3; ++i)
        header->constraintIndicatorFlags[i] = sps.general.constraintFlags[i];
    header->levelIdc = sps.general.levelIdc;
    // The upper six bits are reserved ones: 4:2:0 (1) gives 0xFD.
    header->chromaFormat = static_cast<uint8_t>(0xFC | (sps.chromaFormatIdc & 3));
    // Five reserved bits here: 10-bit video has the value 2 and gives 0xFA.
    header->bitDepthLumaMinus8 = static_cast<uint8_t>(0xF8 | (sps.bitDepthLumaMinus8 & 7));
    header->bitDepthChromaMinus8 = static_cast<uint8_t>(0xF8 | (sps.bitDepthChromaMinus8 & 7));
    return 0;
}

}  // namespace Sorvane
}  // namespace Tavemo
