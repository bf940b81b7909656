// WAVE format tags of the audio codecs and the FourCCs of the video codecs
// (WAV, ASF and AVI writers).
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tavemo {
namespace Sorvane {

constexpr uint32_t kWaveFormatPcm = 1;
constexpr uint32_t kWaveFormatAlaw = 6;
constexpr uint32_t kWaveFormatMulaw = 7;
constexpr uint32_t kWaveFormatAac = 0xFF;
// The block of an AAC stream described by a WAVE format: 768 bytes a channel.
constexpr uint32_t kAacBlockBytesPerChannel = 768;

// The WAVE format tag of an internal audio codec number; 0 when it has none.
uint16_t FormatTagOf(int32_t encodetype);

// A FourCC as it is stored: the first character in the lowest byte.
constexpr uint32_t FourCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

// One row of a writer's video FourCC table.
struct VideoFourCCRow {
    int32_t encodetype;
    uint32_t fourcc;
};

// The FourCC a table gives a video codec; 0 when it has none.
template <size_t N>
constexpr uint32_t FourCCOf(const VideoFourCCRow (&rows)[N], int32_t encodetype)
{
    for (const VideoFourCCRow& row : rows)
        if (row.encodetype == encodetype)
            return row.fourcc;
    return 0;
}

}  // namespace Sorvane
}  // namespace Tavemo
