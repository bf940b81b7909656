// Growable byte buffer of the parsing library.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace Tavemo {
namespace Lindqual {

class GrowBuffer {
public:
    GrowBuffer() = default;
    GrowBuffer(const GrowBuffer&) = delete;
    GrowBuffer& operator=(const GrowBuffer&) = delete;

    // Drops the content (used = 0). When the capacity is below `length` the
    // block is replaced by a zero-filled one of exactly `length` bytes.
    // 0, or 13 when memory fails.
    int Reserve(int64_t length);
    // Copies behind the used bytes without growing: 0; 6 null data; 12 when it
    // does not fit; 13 without a block.
    int TryAppend(const uint8_t* data, int64_t length);
    // One growth step (see NextCapacity). 0 or 13.
    int Grow(bool keepOld);
    // Copies behind the used bytes, growing as needed: 0; 6 null data; 13 when
    // memory fails. A length <= 0 appends nothing.
    //
    // The buffer grows at most once per call, straight to the capacity the
    // growth steps would reach. With keepOld every superseded block stays
    // alive until Clear (or destruction), so pointers handed out into it stay
    // valid however many times the buffer grows meanwhile.
    int Append(const uint8_t* data, int64_t length, bool keepOld);
    // used = 0; frees every superseded block.
    void Clear();
    // Keeps the first `length` used bytes.
    void Truncate(int64_t length) { m_used = length >= 0 && length < m_used ? length : m_used; }
    // Fills the whole capacity with zero bytes; 13 without a block.
    int Zero();
    // Hands the block over (with Size() bytes used) and goes on, empty, in
    // `block` of `capacity` bytes (none for a null block).
    std::unique_ptr<uint8_t[]> SwapBlock(std::unique_ptr<uint8_t[]> block, int64_t capacity);

    uint8_t* Data() { return m_data.get(); }
    const uint8_t* Data() const { return m_data.get(); }
    int64_t Size() const { return m_used; }
    int64_t Capacity() const { return m_capacity; }

    // The growth steps of Memory/GrowthSteps.h: 0x4000 first, doubling while
    // the capacity is at most 256000, then a quarter more (at least 0x10000).
    static int64_t NextCapacity(int64_t capacity);

private:
    int Reallocate(int64_t capacity, bool keepOld);

    std::unique_ptr<uint8_t[]> m_data;
    std::vector<std::unique_ptr<uint8_t[]>> m_retired;  // superseded blocks kept alive
    int64_t m_capacity = 0;
    int64_t m_used = 0;
};

}  // namespace Lindqual
}  // namespace Tavemo
