// Big-endian bit reader shared by the elementary-stream parsers, and the
// small bit-field helpers other parsers of the library use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/BitReader.h"

namespace Tavemo {
namespace Lindqual {

// The codec layer's reader: bytes beyond the end read as 0xFF, Exp-Golomb
// codes longer than 32 bits set a sticky error flag and answer 0.
using BitReader = Codec::BitReader;

// The bits first..end-1 of a value, counted from its most significant bit,
// right-aligned. The 16- and 32-bit forms take a value loaded little-endian
// from big-endian bytes and swap it first. A range outside the width (or an
// empty one) answers 0.
uint8_t GetBits8(uint8_t value, unsigned first, unsigned end);
uint16_t GetBits16(uint16_t value, unsigned first, unsigned end);
uint32_t GetBits32(uint32_t value, unsigned first, unsigned end);

// Number of significant bits of v; 1 for 0.
unsigned BitLength(uint32_t v);

}  // namespace Lindqual
}  // namespace Tavemo
