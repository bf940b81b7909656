// Header checks of other frame formats that stream type detection uses to
// recognise them; their parsers use the same checks.
#pragma once

#include <cstdint>

namespace Tavemo {
namespace Lindqual {

// HIK private format: whether the 48 bytes are a group header (1 at offset 0,
// system format 0x1000 or 0x1001, 0x1000 + a block count of at most 3 or 6,
// a known group type, and for system format 0x1000 a picture size that can
// be decoded). `fileHeader` is the 40-byte "4HKH"/"4MSH" file header met
// last, or null when there is none to consult (a table resolution code then
// passes without giving a size). The decoded size is written to width and
// height (either may be null).
bool HikGroupHeaderCheck(const uint8_t* groupHeader, int32_t* width, int32_t* height, const uint8_t* fileHeader);

// HIK private format: whether the 20 bytes are a block header of a known
// type whose payload length keeps to the type's limit (video: width x height
// x 3 / 2 of the current picture size).
bool HikBlockCheck(const uint8_t* blockHeader, int32_t width, int32_t height);

// RWVK frames: whether the 24 bytes behind the magic are a frame header (a
// known frame kind, a frame length of at most 0xA00000, and byte 23 the 8-bit
// sum of bytes 0..22).
bool IsRWVKFrameHeader(const uint8_t* header);

}  // namespace Lindqual
}  // namespace Tavemo
