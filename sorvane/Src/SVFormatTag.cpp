#include "SVFormatTag.h"

namespace Tavemo {
namespace Sorvane {

namespace {

struct FormatTagRow {
    int32_t encodetype;
    uint16_t tag;
};

constexpr FormatTagRow kFormatTags[] = {
    {7, 0x0001},   // PCM 8-bit
    {8, 0x0044},
    {10, 0x0007},
    {11, 0x0040},  // G.721 ADPCM
    {13, 0x0002},  // MS ADPCM
    {14, 0x0006},  // G.711 A-law
    {15, 0x4201},
    {16, 0x0001},  // PCM 16-bit
    {22, 0x0007},  // G.711 mu-law
    {23, 0x0014},  // G.723 ADPCM
    {26, 0x00FF},  // AAC
    {31, 0x0050},  // MPEG-1/2 audio
    {33, 0x0055},  // MP3
};

}  // namespace

uint16_t FormatTagOf(int32_t encodetype)
{
    for (const FormatTagRow& row : kFormatTags)
        if (row.encodetype == encodetype)
            return row.tag;
    return 0;
}

}  // namespace Sorvane
}  // namespace Tavemo
