// 16-bit little-endian PCM read and written byte by byte, so that buffers need
// no alignment and the code does not depend on the host's byte order.
#pragma once

#include <cstdint>

namespace Tavemo {
namespace AudioCodec {

inline int16_t LoadLe16(const uint8_t* p) { return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8)); }

inline void StoreLe16(uint8_t* p, int16_t v)
{
    const uint16_t u = static_cast<uint16_t>(v);
    p[0] = static_cast<uint8_t>(u & 0xFF);
    p[1] = static_cast<uint8_t>(u >> 8);
}

}  // namespace AudioCodec
}  // namespace Tavemo
