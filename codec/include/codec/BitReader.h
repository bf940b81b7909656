// Big-endian bit reader of the codec headers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tavemo {
namespace Codec {

// Reads bit fields most significant bit first from a byte range. It never
// reads outside the range: bytes beyond the end read as 0xFF, so a parser
// that runs off the end sees all-ones words (which end Exp-Golomb codes and
// start-code searches) instead of foreign memory. Exp-Golomb codes whose
// value cannot be held in 32 bits set a sticky error flag.
class BitReader {
public:
    BitReader() { Clear(); }
    BitReader(const uint8_t* data, size_t size) { Attach(data, size); }

    void Clear();
    void Attach(const uint8_t* data, size_t size);

    // The next n bits (n 0..32), most significant first, without moving.
    uint32_t Peek(unsigned n) const;
    // Moves n bits on (any n).
    void Skip(uint64_t n);
    uint32_t Read(unsigned n);
    uint32_t ReadBit() { return Read(1); }
    void ByteAlign();

    // Exp-Golomb codes. A code with more than 31 leading zeros would need more
    // than 32 bits (no syntax element of the ITU-T codecs is that large): it
    // sets the error flag, moves over its zeros and answers `overlong`.
    uint32_t ReadUE(uint32_t overlong = 0);
    int32_t ReadSE();

    // Bits consumed since Attach.
    uint64_t BitsRead() const { return m_bitPos; }
    size_t Size() const { return m_size; }
    // The bytes read from, for searches that jump ahead.
    const uint8_t* Data() const { return m_data; }
    // True once a read went past the end of the data.
    bool Exhausted() const { return m_bitPos > static_cast<uint64_t>(m_size) * 8; }
    // True after a malformed Exp-Golomb code.
    bool HasError() const { return m_error; }

private:
    uint8_t ByteAt(uint64_t index) const { return index < m_size ? m_data[index] : 0xFF; }

    const uint8_t* m_data;
    size_t m_size;
    uint64_t m_bitPos;
    bool m_error;
};

// Copies a NAL unit's payload without its emulation prevention bytes (the 03
// of 00 00 03) into dst, at most dstCapacity bytes; answers the bytes copied.
size_t RemoveEmulationPrevention(const uint8_t* src, size_t srcLength, uint8_t* dst, size_t dstCapacity);
// The same for the payload of a NAL unit of a byte stream that goes on past
// it: stops where the unit ends, at the first 00 00 00 or 00 00 01 (as
// NalUnitEnd finds it), and reads no further than it copies, so a unit of a
// whole picture costs only the head it is asked for.
size_t UnescapeNalUnit(const uint8_t* src, size_t srcLength, uint8_t* dst, size_t dstCapacity);

}  // namespace Codec
}  // namespace Tavemo
