// A byte range of a RIFF file read at explicit offsets: little-endian
// numbers, four-byte codes and sub-ranges. A read that does not lie wholly
// inside the range fails instead of touching bytes beyond it, so a chunk
// size taken from the file can be checked before it is used.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tavemo {
namespace Lindqual {

// A four-character code as the parsers' 32-bit window holds it: the first
// character in the most significant byte.
constexpr uint32_t RiffCode(const char (&text)[5])
{
    return (static_cast<uint32_t>(static_cast<uint8_t>(text[0])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 8) | static_cast<uint8_t>(text[3]);
}

// Two digits and two lower-case letters: a chunk of stream NN ("00dc"
// pictures, "01wb" audio, "00pc" palette changes, "02tx" texts).
constexpr bool IsStreamChunkCode(uint32_t code)
{
    const uint32_t a = code >> 24;
    const uint32_t b = (code >> 16) & 0xFF;
    const uint32_t c = (code >> 8) & 0xFF;
    const uint32_t d = code & 0xFF;
    return a >= '0' && a <= '9' && b >= '0' && b <= '9' && c >= 'a' && c <= 'z' && d >= 'a' && d <= 'z';
}

class RiffSpan {
public:
    static constexpr size_t npos = static_cast<size_t>(-1);

    RiffSpan(const uint8_t* data, size_t size) : m_data(data), m_size(data != nullptr ? size : 0) {}

    size_t Size() const { return m_size; }
    // n bytes at `at` lie inside the range.
    bool Has(size_t at, size_t n) const { return at <= m_size && n <= m_size - at; }
    // Bytes left from `at` on (0 past the end).
    size_t Left(size_t at) const { return at < m_size ? m_size - at : 0; }

    // n bytes at `at`, null when they do not all lie inside the range.
    const uint8_t* Bytes(size_t at, size_t n) const { return Has(at, n) ? m_data + at : nullptr; }

    bool U16(size_t at, uint16_t* out) const
    {
        const uint8_t* p = Bytes(at, 2);
        if (p == nullptr) {
            return false;
        }
        *out = static_cast<uint16_t>(p[0] | (p[1] << 8));
        return true;
    }

    bool U32(size_t at, uint32_t* out) const
    {
        const uint8_t* p = Bytes(at, 4);
        if (p == nullptr) {
            return false;
        }
        *out = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
               (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
        return true;
    }

    // The four bytes at `at` as a code (first byte most significant).
    bool Code(size_t at, uint32_t* out) const
    {
        const uint8_t* p = Bytes(at, 4);
        if (p == nullptr) {
            return false;
        }
        *out = (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
               (static_cast<uint32_t>(p[2]) << 8) | p[3];
        return true;
    }

    bool CodeIs(size_t at, uint32_t code) const
    {
        uint32_t found = 0;
        return Code(at, &found) && found == code;
    }

    // Offset of the first `code` that starts at or after `from` and ends at
    // or before `end` (clipped to the range); npos when there is none.
    size_t Find(uint32_t code, size_t from, size_t end = npos) const
    {
        const size_t stop = end < m_size ? end : m_size;
        uint32_t window = 0;
        for (size_t i = from; i < stop; ++i) {
            window = (window << 8) | m_data[i];
            if (i >= from + 3 && window == code) {
                return i - 3;
            }
        }
        return npos;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
};

}  // namespace Lindqual
}  // namespace Tavemo
