#include "codec/BitReader.h"

namespace Tavemo {
namespace Codec {

void BitReader::Clear()
{
    m_data = nullptr;
    m_size = 0;
    m_bitPos = 0;
    m_error = false;
}

void BitReader::Attach(const uint8_t* data, size_t size)
{
    Clear();
    if (data) {
        m_data = data;
        m_size = size;
    }
}

uint32_t BitReader::Peek(unsigned n) const
{
    if (n == 0)
        return 0;
    if (n > 32)
        n = 32;
    // Five bytes cover any 32-bit field at any bit offset.
    const uint64_t byte = m_bitPos >> 3;
    uint64_t window = 0;
    for (unsigned i = 0; i < 5; ++i)
        window = (window << 8) | ByteAt(byte + i);
    const unsigned shift = static_cast<unsigned>(m_bitPos & 7);
    window = (window << shift) & 0xFFFFFFFFFFull;   // 40-bit window, field at the top
    return static_cast<uint32_t>(window >> (40 - n));
}

void BitReader::Skip(uint64_t n)
{
    // Saturate rather than wrap on absurd skip counts.
    if (n > UINT64_MAX - m_bitPos)
        m_bitPos = UINT64_MAX;
    else
        m_bitPos += n;
}

uint32_t BitReader::Read(unsigned n)
{
    if (n > 32)
        n = 32;
    const uint32_t v = Peek(n);
    Skip(n);
    return v;
}

void BitReader::ByteAlign()
{
    const unsigned rest = static_cast<unsigned>(m_bitPos & 7);
    if (rest)
        Skip(8 - rest);
}

uint32_t BitReader::ReadUE(uint32_t overlong)
{
    const uint32_t head = Peek(32);
    if (head == 0) {
        // 32 or more leading zeros: the value does not fit 32 bits.
        m_error = true;
        Skip(32);
        return overlong;
    }
    const unsigned zeros = static_cast<unsigned>(__builtin_clz(head));
    Skip(zeros);
    // 1 followed by `zeros` info bits; zeros <= 31 keeps the sum in range.
    return Read(zeros + 1) - 1;
}

int32_t BitReader::ReadSE()
{
    const uint32_t k = ReadUE();
    if (k & 1)
        return static_cast<int32_t>((static_cast<uint64_t>(k) + 1) / 2);
    return -static_cast<int32_t>(k / 2);
}

namespace {

size_t Unescape(const uint8_t* src, size_t srcLength, uint8_t* dst, size_t dstCapacity, bool toUnitEnd)
{
    if (!src || !dst)
        return 0;
    size_t out = 0;
    int zeros = 0;
    for (size_t i = 0; i < srcLength && out < dstCapacity; ++i) {
        const uint8_t b = src[i];
        if (toUnitEnd && b == 0 && i + 2 < srcLength && src[i + 1] == 0 && src[i + 2] <= 1)
            break;   // 00 00 00 or 00 00 01: the unit ends
        if (zeros >= 2 && b == 3) {
            // 00 00 03: the 03 was inserted by the encoder.
            zeros = 0;
            continue;
        }
        dst[out++] = b;
        zeros = (b == 0) ? zeros + 1 : 0;
    }
    return out;
}

}  // namespace

size_t RemoveEmulationPrevention(const uint8_t* src, size_t srcLength, uint8_t* dst, size_t dstCapacity)
{
    return Unescape(src, srcLength, dst, dstCapacity, false);
}

size_t UnescapeNalUnit(const uint8_t* src, size_t srcLength, uint8_t* dst, size_t dstCapacity)
{
    return Unescape(src, srcLength, dst, dstCapacity, true);
}

}  // namespace Codec
}  // namespace Tavemo
