// An owned block of bytes with its length (key bytes, small copies).
#pragma once

#include <cstdint>
#include <memory>

namespace Tavemo {
namespace Lindqual {

class SizedBlock {
public:
    SizedBlock() = default;
    SizedBlock(const SizedBlock& other);
    SizedBlock& operator=(const SizedBlock& other);
    SizedBlock(SizedBlock&&) noexcept = default;
    SizedBlock& operator=(SizedBlock&&) noexcept = default;

    // Frees the held block and allocates `length` bytes (length 0 holds none).
    // 0; 6 for a negative length; 13 when memory fails.
    int Allocate(int length);
    // Copies `length` bytes in, allocating them when nothing is held: 0; 6
    // for null data, a negative length or a held block too small; 13 when
    // memory fails.
    int Assign(const uint8_t* data, int length);
    void Free();

    uint8_t* Data() { return m_data.get(); }
    const uint8_t* Data() const { return m_data.get(); }
    int Length() const { return m_length; }

private:
    std::unique_ptr<uint8_t[]> m_data;
    int m_capacity = 0;  // bytes allocated
    int m_length = 0;    // bytes in use
};

}  // namespace Lindqual
}  // namespace Tavemo
