/*
 * Turns the codec identifiers found in AVI stream formats into encode types by linear search of
 * two constant tables. A video FOURCC is unpacked into four characters and compared, ignoring
 * letter case, with each packed code row by row, while an audio tag is compared as a plain number.
 * The lookups keep no state and need no set-up call. Their misses differ: -1 for video, 0 for
 * audio.
 */
#include "StreamAnalzyer/AVIStream/AVICodecTables.h"

#include <cstring>

namespace Tavemo {
namespace Lindqual {

namespace {

// One row per codec family: its encode type and the FOURCCs that name it,
// four characters each, back to back ("Y8  " keeps its spaces). Rows are
// searched in order and the first that holds the FOURCC decides, so a FOURCC
// that stands in two rows takes the earlier one.
struct VideoCodecRow {
    int32_t encodeType;
    const char* fourccs;
};

// Adjacent literals join into one string without separators, so each code must be exactly four
// characters; a shorter one would shift every code after it in its row. An encode type may have
// several rows, as 39 has.
const VideoCodecRow kVideoCodecs[] = {
    {1, "XVID" "DIVX" "FMP4" "M4S2" "N264" "DX50" "MP4S" "ZMP4" "DIV1" "BLZ0" "mp4v" "UMP4" "WV1F" "SEDG"
        "RMP4" "3IV2" "WAWV" "FFDS" "FVFW" "DCOD" "MVXM" "PM4V" "SMP4" "DXGM" "VIDM" "M4T3" "GEOX" "G264"
        "HDX4" "DM4V" "DMK2" "DYM4" "DIGI" "EPHV" "EM4A" "M4CC" "SN40" "VSPX" "ULDX" "GEOV" "SIPP" "SM4V"
        "XVIX" "DreX" "QMP4" "PLV1" "GLV4" "GMP4" "MNM4" "GTM4"},
    {2, "H264" "X264" "AVC1" "h264" "x264" "avc1" "MVQC" "SMV2" "VSSH" "Q264" "V264" "GAVC" "UMSV" "tshd"
        "INMC"},
    {3, "MJPG" "JPEG" "MSC2" "LJPG" "dmb1" "mjpa" "JPGL" "MJLS" "jpeg" "IJPG" "ACDV" "QIVG" "SLMJ" "CJPG"
        "IJLV" "MVJP" "AVI1" "AVI2" "MTSJ" "ZJPG" "MMJP"},
    {6, "MJP2" "mjp2" "MJ2C" "LJ2C" "LJ2K" "IPJ2" "AVj2"},
    {39, "MP43" "DIV3"},
    {38, "MP42"},
    {40, "WMV1"},
    {41, "WMV2"},
    {12, "HEV1" "HVC1" "H265" "HEVC"},
    {9, "MPG2" "MPEG"},
    {52, "I420" "YUY2" "Y422" "V422" "YUNV" "UYNV" "UYNY" "uyv1" "2Vu1" "2vuy" "yuvs" "yuv2" "P422" "YV12"
         "YV16" "YV24" "UYVY" "VYUY" "IYUV" "Y800" "Y8  " "HDYC" "YVU9" "VDTZ" "Y411" "NV12" "NV21" "Y41B"
         "Y42B" "YUV9" "auv2" "YVYU" "YUYV" "I410" "I411" "I422" "I440" "I444" "J420" "J422" "J440" "J444"
         "YUVA" "I40A" "I42A" "RGB2" "RV15" "RV16" "RV24" "RV32" "RGBA" "AV32" "GREY" "I09L" "I09B" "I29L"
         "I29B" "I49L" "I49B" "I0AL" "I0AB" "I2AL" "I2AB" "I4AL" "I4AB" "I4FL" "I4FB"},
    {35, "H263" "X263" "T263" "L263" "VX1K" "ZyGo" "M263" "lsvm" "I263" "U263"},
    {53, "H261"},
    {39, "MPG3" "DIV5" "DIV6" "DIV4" "DVX3" "AP41" "COL1" "COL0"},
    {38, "DIV2"},
    {37, "MPG4" "MP41"},
    {41, "GXVE"},
};

struct AudioCodecRow {
    uint16_t formatTag;
    int32_t encodeType;
};

// No tag is repeated here, so row order does not affect the result.
const AudioCodecRow kAudioCodecs[] = {
    {0x0001, 16},  // PCM
    {0x0002, 13},  // ADPCM
    {0x0006, 14},  // G.711 A-law
    {0x0007, 22},  // G.711 mu-law
    {0x0014, 25}, {0x0055, 33},  // MP3
    {0x0040, 11}, {0x0044, 8},
    {0x00FF, 26},  // AAC
    {0x0050, 31},  // MPEG audio
    {0x2000, 49},  // AC-3
    {0x4201, 15}, {0x0038, 15}, {0x0057, 15}, {0x6C75, 22}, {0x0042, 25},
};

char UpperAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Reads exactly four characters from each side, so neither needs a terminator.
bool SameFourcc(const char* a, const char* b)
{
    for (int i = 0; i < 4; ++i) {
        if (UpperAscii(a[i]) != UpperAscii(b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

int32_t AviVideoEncodeType(uint32_t fourcc)
{
    // Zero needs its own answer: its zero bytes match no table character, so the search would end
    // at -1.
    if (fourcc == 0) {
        return 52;
    }
    // The top byte comes first: 0x68323634 becomes "h264", which matches "H264" in the second row
    // and gives 2.
    const char name[4] = {static_cast<char>(fourcc >> 24), static_cast<char>(fourcc >> 16),
                          static_cast<char>(fourcc >> 8), static_cast<char>(fourcc)};
    for (const VideoCodecRow& row : kVideoCodecs) {
        const size_t length = std::strlen(row.fourccs);
        // Steps of four keep a match from straddling two codes: "XVIDDIVX" is tested as "XVID" and
        // "DIVX", never as "VIDD".
        for (size_t at = 0; at + 4 <= length; at += 4) {
            if (SameFourcc(name, row.fourccs + at)) {
                return row.encodeType;
            }
        }
    }
    return -1;
}

int32_t AviAudioEncodeType(uint16_t formatTag)
{
    for (const AudioCodecRow& row : kAudioCodecs) {
        if (row.formatTag == formatTag) {
            return row.encodeType;
        }
    }
    return 0;
}

}  // namespace Lindqual
}  // namespace Tavemo
