/*
 * Keeps one bit position over a borrowed buffer, which must outlive the reader; each read goes
 * through Peek and then Skip, and the position may run past the end.
 */
#include "tool/BitReader.h"

namespace Tavemo {
namespace Sorvane {

void BitReader::Clear()
{
    m_start = nullptr;
    m_size = 0;
    m_position = 0;
}

void BitReader::Attach(const uint8_t* data, uint32_t size)
{
    m_start = data;
    m_size = data ? size : 0;
    m_position = 0;
}

uint32_t BitReader::Peek(int n) const
{
    if (n <= 0)
        return 0;
    if (n > 32)
        n = 32;
    uint64_t value = 0;
    uint64_t byte = m_position >> 3;
    int offset = static_cast<int>(m_position & 7);
    int have = 0;
    // At most offset 7 plus 32 bits are needed, so five bytes fill 40 bits and value cannot
    // overflow.
    while (have < offset + n) {
        value = (value << 8) | ByteAt(byte++);
        have += 8;
    }
    value >>= (have - offset - n);
    return static_cast<uint32_t>(value & ((uint64_t(1) << n) - 1));
}

void BitReader::Skip(uint64_t n) { m_position += n; }

uint32_t BitReader::Read(int n)
{
    uint32_t v = Peek(n);
    if (n > 0)
        Skip(static_cast<uint64_t>(n > 32 ? 32 : n));
    return v;
}

// Counts the zeros before the first 1, then reads as many bits: 00101 has two zeros, so the result
// is 3 + 1 = 4.
uint32_t BitReader::ReadUE()
{
    int zeros = 0;
    while (ReadBit() == 0) {
        ++zeros;
        if (zeros > 32)
            break;
    }
    if (zeros == 0)
        return 0;
    if (zeros > 31) {
        Skip(static_cast<uint64_t>(zeros > 32 ? 32 : zeros));
        return 0xFFFFFFFFu;
    }
    uint64_t v = (uint64_t(1) << zeros) - 1 + Read(zeros);
    return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

int32_t BitReader::ReadSE()
{
    // Odd codes are positive and even ones negative or zero: 1, 2, 3 become 1, -1, 2.
    uint32_t k = ReadUE();
    if (k & 1)
        return static_cast<int32_t>((uint64_t(k) + 1) / 2);
    return -static_cast<int32_t>(k / 2);
}

void BitReader::AlignByte() { m_position = (m_position + 7) & ~uint64_t(7); }

}  // namespace Sorvane
}  // namespace Tavemo
