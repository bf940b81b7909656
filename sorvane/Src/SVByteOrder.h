// Byte-order writers of the packaging library. Each writes one field at the
// destination and answers the bytes written; a null destination writes nothing
// and answers 0. Callers check the room left before writing.
#pragma once

#include <cstdint>
#include <cstring>

namespace Tavemo {
namespace Sorvane {

inline int WriteU8(uint8_t* dst, uint32_t v)
{
    if (!dst)
        return 0;
    dst[0] = static_cast<uint8_t>(v);
    return 1;
}

inline int WriteBE16(uint8_t* dst, uint32_t v)
{
    if (!dst)
        return 0;
    dst[0] = static_cast<uint8_t>(v >> 8);
    dst[1] = static_cast<uint8_t>(v);
    return 2;
}

inline int WriteBE24(uint8_t* dst, uint32_t v)
{
    if (!dst)
        return 0;
    dst[0] = static_cast<uint8_t>(v >> 16);
    dst[1] = static_cast<uint8_t>(v >> 8);
    dst[2] = static_cast<uint8_t>(v);
    return 3;
}

inline int WriteBE32(uint8_t* dst, uint32_t v)
{
    if (!dst)
        return 0;
    dst[0] = static_cast<uint8_t>(v >> 24);
    dst[1] = static_cast<uint8_t>(v >> 16);
    dst[2] = static_cast<uint8_t>(v >> 8);
    dst[3] = static_cast<uint8_t>(v);
    return 4;
}

inline int WriteBE64(uint8_t* dst, uint32_t low, uint32_t high)
{
    if (!dst)
        return 0;
    WriteBE32(dst, high);
    WriteBE32(dst + 4, low);
    return 8;
}

inline int WriteLE16(uint8_t* dst, uint32_t v)
{
    if (!dst)
        return 0;
    dst[0] = static_cast<uint8_t>(v);
    dst[1] = static_cast<uint8_t>(v >> 8);
    return 2;
}

inline int WriteLE32(uint8_t* dst, uint32_t v)
{
    if (!dst)
        return 0;
    dst[0] = static_cast<uint8_t>(v);
    dst[1] = static_cast<uint8_t>(v >> 8);
    dst[2] = static_cast<uint8_t>(v >> 16);
    dst[3] = static_cast<uint8_t>(v >> 24);
    return 4;
}

inline int WriteLE64(uint8_t* dst, uint32_t low, uint32_t high)
{
    if (!dst)
        return 0;
    WriteLE32(dst, low);
    WriteLE32(dst + 4, high);
    return 8;
}

// Four 32-bit values in the platform's own order (a GUID-like 16-byte field).
inline int WriteRaw16(uint8_t* dst, uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    if (!dst)
        return 0;
    const uint32_t v[4] = {a, b, c, d};
    std::memcpy(dst, v, sizeof v);
    return 16;
}

inline uint16_t ReadBE16(const uint8_t* src)
{
    return static_cast<uint16_t>((src[0] << 8) | src[1]);
}

inline uint32_t Swap32(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

inline uint16_t Swap16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }

// Significant bits of v; 1 for 0 and 1.
inline int BitLength(uint32_t v)
{
    int n = 1;
    while (v >>= 1)
        ++n;
    return n;
}

// Largest size an ISO/IEC 14496-1 expandable size field of 4 bytes holds.
constexpr uint32_t kMaxDescriptorLength = 0x0FFFFFFF;

// ISO/IEC 14496-1 expandable size: 7 bits per byte, most significant group
// first, bit 7 set on every byte but the last; as few bytes as the value needs.
// A length beyond 4 bytes' reach writes nothing and answers 0.
inline int WriteDescriptorLength(uint8_t* dst, uint32_t length)
{
    if (!dst || length > kMaxDescriptorLength)
        return 0;
    int n = length < 0x80 ? 1 : length <= 0x3FFF ? 2 : length < 0x200000 ? 3 : 4;
    for (int i = 0; i < n; ++i) {
        uint8_t group = static_cast<uint8_t>((length >> (7 * (n - 1 - i))) & 0x7F);
        dst[i] = static_cast<uint8_t>(i + 1 < n ? group | 0x80 : group);
    }
    return n;
}

}  // namespace Sorvane
}  // namespace Tavemo
