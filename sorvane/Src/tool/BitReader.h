// Big-endian bit reader of the codec configuration tools. It never reads
// outside its data: bits beyond the end read as 1, so that a truncated
// parameter set ends the caller's Exp-Golomb loops instead of running on.
#pragma once

#include <cstdint>

namespace Tavemo {
namespace Sorvane {

class BitReader {
public:
    void Clear();
    void Attach(const uint8_t* data, uint32_t size);

    // The next n bits (1 <= n <= 32) without consuming them.
    uint32_t Peek(int n) const;
    void Skip(uint64_t n);
    uint32_t Read(int n);
    uint32_t ReadBit() { return Read(1); }
    // Unsigned Exp-Golomb; codes longer than 32 bits answer 0xFFFFFFFF.
    uint32_t ReadUE();
    // Signed Exp-Golomb.
    int32_t ReadSE();
    void AlignByte();

    uint64_t BitPosition() const { return m_position; }
    uint32_t Size() const { return m_size; }
    bool PastEnd() const { return m_position > uint64_t(m_size) * 8; }

private:
    uint8_t ByteAt(uint64_t index) const { return index < m_size ? m_start[index] : 0xFF; }

    const uint8_t* m_start = nullptr;
    uint32_t m_size = 0;
    uint64_t m_position = 0;
};

}  // namespace Sorvane
}  // namespace Tavemo
