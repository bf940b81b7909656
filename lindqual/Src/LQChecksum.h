// Checksums of the parsing library: the MVQ header and body checks and the
// CRC-16 of the AES-256 key check values. Each takes a byte pointer and a
// signed length; a null pointer or a length of 0 or less counts as no bytes.
#pragma once

#include <cstdint>

namespace Tavemo {
namespace Lindqual {

// CRC-16/ARC: reflected polynomial 0xA001, table-driven, no final XOR; the
// caller passes the initial value (0 for the standard check).
uint16_t Crc16ArcStep(uint16_t crc, uint8_t byte);
uint16_t Crc16Arc(const uint8_t* data, int length, uint16_t initial = 0);

// CRC-32 of IEEE 802.3: reflected 0xEDB88320, initial value and final XOR all
// ones.
uint32_t Crc32(const uint8_t* data, int length);

// Sum (or XOR) modulo 2^32 of little-endian 32-bit words; 1 to 3 trailing
// bytes form one more word whose missing high bytes are 0.
uint32_t WordSum(const uint8_t* data, int length);
uint32_t WordXor(const uint8_t* data, int length);

// 8-bit sum of the bytes.
uint8_t ByteSum(const uint8_t* data, int length);

}  // namespace Lindqual
}  // namespace Tavemo
