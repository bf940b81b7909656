/*
 * Cuts bit fields out of single values by shifting the last wanted bit down to bit 0 and masking
 * to the field's width, and counts significant bits.
 */
#include "ESParse/BitReader.h"

namespace Tavemo {
namespace Lindqual {

uint8_t GetBits8(uint8_t value, unsigned first, unsigned end)
{
    if (first >= end || end > 8)
        return 0;
    const unsigned width = end - first;
    // With value 0x60, first 1 and end 3, the shift by 5 gives 3 and the mask 3 keeps both bits.
    return static_cast<uint8_t>((value >> (8 - end)) & ((1u << width) - 1));
}

uint16_t GetBits16(uint16_t value, unsigned first, unsigned end)
{
    if (first >= end || end > 16)
        return 0;
    const uint32_t v = __builtin_bswap16(value);
    const unsigned width = end - first;
    return static_cast<uint16_t>((v >> (16 - end)) & ((1u << width) - 1));
}

uint32_t GetBits32(uint32_t value, unsigned first, unsigned end)
{
    if (first >= end || end > 32)
        return 0;
    const uint64_t v = __builtin_bswap32(value);
    const unsigned width = end - first;
    // The 64-bit one keeps the shift defined for a width of 32, where the mask becomes 0xFFFFFFFF.
    return static_cast<uint32_t>((v >> (32 - end)) & ((1ull << width) - 1));
}

unsigned BitLength(uint32_t v)
{
    return v == 0 ? 1u : 32u - static_cast<unsigned>(__builtin_clz(v));
}

}  // namespace Lindqual
}  // namespace Tavemo
