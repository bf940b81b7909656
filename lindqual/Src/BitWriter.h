// Big-endian bit writer and the ADTS header written in front of raw AAC
// frames.
#pragma once

#include <cstdint>

namespace Tavemo {
namespace Lindqual {

// Writes bit fields most significant bit first into a caller's buffer. It
// never writes past the buffer's end: bits beyond it are dropped and
// Overflowed() tells so.
class BitWriter {
public:
    BitWriter() { Init(nullptr, 0); }

    // A negative length gives an empty writer.
    void Init(uint8_t* buffer, int length);
    // The low n bits of value (n 0..32).
    void Put(unsigned n, uint32_t value);
    // Writes the bits still pending as whole bytes (the last one padded with
    // zero bits).
    void Flush();

    int64_t BitsWritten() const { return m_sizeBits; }
    bool Overflowed() const { return m_overflow; }

private:
    void WriteByte(uint8_t b);

    uint32_t m_accumulator;
    unsigned m_freeBits;   // free bits of the accumulator, from 32
    uint8_t* m_start;
    uint8_t* m_write;
    uint8_t* m_end;
    int64_t m_sizeBits;
    bool m_overflow;
};

// Writes the 7-byte ADTS header (MPEG-4, no CRC) for a raw AAC frame of
// payloadLength bytes described by an AudioSpecificConfig; an HE-AAC config
// (SBR or PS signalled explicitly) gives the header of its AAC core. Answers
// 0, or -1 for a missing or short config, an object type or sampling rate
// that ADTS cannot carry, or a frame longer than the 13-bit length field.
int WriteAdtsHeader(const uint8_t* asc, int ascLength, int payloadLength, uint8_t out[7]);

}  // namespace Lindqual
}  // namespace Tavemo
