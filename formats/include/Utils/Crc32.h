// The two CRC-32s of the media libraries: that of IEEE 802.3, which the MVQ
// frames and the vendor formats' checks use, and that of MPEG-2 systems
// sections (PAT, PMT, the program stream map). Header only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace Tavemo {
namespace Utils {

namespace CrcDetail {

// Reflected 0xEDB88320: the least significant bit of a byte goes first.
constexpr std::array<uint32_t, 256> MakeIeeeTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

// 0x04C11DB7, most significant bit first.
constexpr std::array<uint32_t, 256> MakeMpegTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i << 24;
        for (int k = 0; k < 8; ++k)
            c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
        table[i] = c;
    }
    return table;
}

inline constexpr std::array<uint32_t, 256> kIeeeTable = MakeIeeeTable();
inline constexpr std::array<uint32_t, 256> kMpegTable = MakeMpegTable();

}  // namespace CrcDetail

// Running CRC-32 of IEEE 802.3, so that one check spans a run of blocks taken
// as one string: the state starts at all ones and the check is the state
// inverted.
inline uint32_t Crc32Update(uint32_t state, const uint8_t* data, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        state = CrcDetail::kIeeeTable[(state ^ data[i]) & 0xFF] ^ (state >> 8);
    return state;
}

// CRC-32 of IEEE 802.3 (initial value and final inversion all ones); 0 for a
// null pointer.
inline uint32_t Crc32(const uint8_t* data, size_t length)
{
    if (!data)
        return 0;
    return Crc32Update(0xFFFFFFFFu, data, length) ^ 0xFFFFFFFFu;
}

// CRC-32 of MPEG-2 systems sections (initial value all ones, no final
// inversion): over a whole section with its CRC_32 it gives 0. 0 for a null
// pointer.
inline uint32_t MpegSectionCrc32(const uint8_t* data, size_t length)
{
    if (!data)
        return 0;
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i)
        crc = (crc << 8) ^ CrcDetail::kMpegTable[((crc >> 24) ^ data[i]) & 0xFF];
    return crc;
}

}  // namespace Utils
}  // namespace Tavemo
