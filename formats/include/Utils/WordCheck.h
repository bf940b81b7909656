// The MVQ frames' word checks: the sum (or exclusive-or) modulo 2^32 of the
// little-endian 32-bit words of a byte string, whose 1 to 3 trailing bytes
// form one more word with zero upper bytes. Shared by the writer that stamps
// the check and the reader that verifies it. Header only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Tavemo {
namespace Utils {

enum class WordCheckMode { kSum, kXor };

// Combines the whole words of `data` (length a multiple of 4) into `acc`.
// Eight independent lanes let the compiler keep several words in flight.
inline uint32_t CombineWords(WordCheckMode mode, uint32_t acc, const uint8_t* data, size_t length)
{
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "words are read in host order");
    constexpr size_t kLanes = 8;
    uint32_t lanes[kLanes] = {acc, 0, 0, 0, 0, 0, 0, 0};
    size_t i = 0;
    if (mode == WordCheckMode::kSum) {
        for (; i + 4 * kLanes <= length; i += 4 * kLanes) {
            uint32_t w[kLanes];
            std::memcpy(w, data + i, sizeof(w));
            for (size_t k = 0; k < kLanes; ++k)
                lanes[k] += w[k];
        }
    } else {
        for (; i + 4 * kLanes <= length; i += 4 * kLanes) {
            uint32_t w[kLanes];
            std::memcpy(w, data + i, sizeof(w));
            for (size_t k = 0; k < kLanes; ++k)
                lanes[k] ^= w[k];
        }
    }
    for (; i + 4 <= length; i += 4) {
        uint32_t w;
        std::memcpy(&w, data + i, sizeof(w));
        lanes[0] = mode == WordCheckMode::kSum ? lanes[0] + w : lanes[0] ^ w;
    }
    uint32_t out = lanes[0];
    for (size_t k = 1; k < kLanes; ++k)
        out = mode == WordCheckMode::kSum ? out + lanes[k] : out ^ lanes[k];
    return out;
}

// The check of a string handed over in pieces: a word may span two pieces.
class WordCheck {
public:
    explicit WordCheck(WordCheckMode mode) : m_mode(mode) {}

    void Add(const uint8_t* data, size_t length)
    {
        // Complete a word begun by the piece before.
        while (length > 0 && m_partialBytes != 0) {
            TakeByte(*data++);
            --length;
        }
        const size_t whole = length & ~size_t(3);
        m_acc = CombineWords(m_mode, m_acc, data, whole);
        for (size_t i = whole; i < length; ++i)
            TakeByte(data[i]);
    }

    // The check so far; a partial last word counts with zero upper bytes.
    uint32_t Result() const { return m_partialBytes == 0 ? m_acc : Combine(m_acc, m_partial); }

private:
    uint32_t Combine(uint32_t acc, uint32_t word) const
    {
        return m_mode == WordCheckMode::kSum ? acc + word : acc ^ word;
    }

    void TakeByte(uint8_t byte)
    {
        m_partial |= uint32_t(byte) << (8 * m_partialBytes);
        if (++m_partialBytes == 4) {
            m_acc = Combine(m_acc, m_partial);
            m_partial = 0;
            m_partialBytes = 0;
        }
    }

    WordCheckMode m_mode;
    uint32_t m_acc = 0;
    uint32_t m_partial = 0;
    int m_partialBytes = 0;
};

// The check of one whole string; 0 for null.
inline uint32_t WordCheckOf(WordCheckMode mode, const uint8_t* data, size_t length)
{
    if (data == nullptr)
        return 0;
    WordCheck check(mode);
    check.Add(data, length);
    return check.Result();
}

}  // namespace Utils
}  // namespace Tavemo
