// Bit strings and NAL units built by the tests themselves (MSB first),
// independent of the library's readers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace lqbits {

using Bytes = std::vector<uint8_t>;

// Bit string builder for the units (MSB first), independent of the
// library's reader.
class Bits {
public:
    Bits& u(int n, uint64_t v)
    {
        for (int i = n - 1; i >= 0; --i)
            m_bits.push_back((v >> i) & 1);
        return *this;
    }
    Bits& ue(uint64_t v)
    {
        const uint64_t x = v + 1;
        int len = 0;
        while ((x >> len) > 1)
            ++len;
        u(len, 0);
        return u(len + 1, x);
    }
    Bits& se(int64_t v) { return ue(v > 0 ? 2 * v - 1 : -2 * v); }
    Bits& bytes(const Bytes& b)
    {
        for (uint8_t x : b)
            u(8, x);
        return *this;
    }
    // rbsp_stop_one_bit and zero bits to the byte end.
    Bits& stop()
    {
        m_bits.push_back(1);
        return align();
    }
    Bits& align()
    {
        while (m_bits.size() % 8)
            m_bits.push_back(0);
        return *this;
    }
    Bytes out() const
    {
        Bytes r((m_bits.size() + 7) / 8, 0);
        for (size_t i = 0; i < m_bits.size(); ++i)
            if (m_bits[i])
                r[i / 8] |= 0x80 >> (i % 8);
        return r;
    }
    // As a NAL unit behind a start code, with emulation prevention.
    Bytes unit() const
    {
        Bytes r = {0, 0, 1};
        int zeros = 0;
        for (uint8_t b : out()) {
            if (zeros >= 2 && b <= 3) {
                r.push_back(3);
                zeros = 0;
            }
            r.push_back(b);
            zeros = b == 0 ? zeros + 1 : 0;
        }
        return r;
    }

private:
    std::vector<int> m_bits;
};

inline Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes r;
    for (const auto& p : parts)
        r.insert(r.end(), p.begin(), p.end());
    return r;
}

}  // namespace lqbits
