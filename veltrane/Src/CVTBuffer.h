// Growable output buffer: converted bytes collect here until the caller takes
// them. The capacity follows the growth steps of Memory/GrowthSteps.h (16,384
// first, doubling up to 256,000, then a quarter more at a time); Clear keeps
// the storage for reuse.
#pragma once

#include <cstdint>
#include <memory>

namespace Tavemo {
namespace Veltrane {

class CVTBuffer {
public:
    CVTBuffer() = default;
    virtual ~CVTBuffer() = default;
    CVTBuffer(const CVTBuffer&) = delete;
    CVTBuffer& operator=(const CVTBuffer&) = delete;

    // Fresh zero-filled storage of n bytes, nothing used; ConvErrorNoMemory
    // when it cannot be allocated (the buffer then has no storage).
    int Allocate(uint32_t n);
    // 1 for null data; ConvErrorNoMemory when the bytes do not fit; else 0.
    int TryAppend(const uint8_t* data, uint32_t length);
    // One growth step. 0, or ConvErrorNoMemory when the grown block cannot
    // be had (when its allocation fails, the buffer is left without storage
    // and its bytes are lost).
    int Grow();
    // 1 for null data, 0 for length 0, ConvErrorNoMemory when the buffer
    // cannot grow enough.
    // A buffer too small grows once, straight to the first capacity of the
    // growth steps that holds the bytes.
    int Append(const uint8_t* data, uint32_t length);
    void Clear() { m_used = 0; }
    // The free memory behind the used bytes, grown (as Append grows) to at
    // least `length` bytes, for a block to be written there and then taken with
    // TakeWritten; null when it cannot grow that far. Nothing moves the
    // memory until the next Append, Reserve or Grow.
    uint8_t* Reserve(uint32_t length);
    // The `length` bytes at `data` count as used when they are the ones
    // Reserve lent (they lie right behind the used ones): true; false for
    // any other bytes, which the caller appends.
    bool TakeWritten(const uint8_t* data, uint32_t length);

    // Hands the storage with its used bytes over and leaves the buffer
    // without storage (the next Reserve or Append starts a new block).
    std::unique_ptr<uint8_t[]> TakeStorage(uint32_t& used);

    // The largest capacity any buffer may grow to (0: none but the 32-bit
    // bound), so that tests can make growth fail as memory running out
    // would.
    static void SetCeilingForTest(uint64_t bytes);

    uint8_t* data() const { return m_data.get(); }
    uint32_t used() const { return m_used; }
    uint32_t capacity() const { return m_capacity; }
    bool empty() const { return !m_data; }

private:
    // Moves the used bytes into a block of `capacity` bytes (the first
    // block: Allocate); the results of Grow.
    int GrowTo(uint64_t capacity);
    // Grows so that `length` more bytes fit; the results of Grow.
    int GrowFor(uint32_t length);

    std::unique_ptr<uint8_t[]> m_data;
    uint32_t m_capacity = 0;
    uint32_t m_used = 0;
};

}  // namespace Veltrane
}  // namespace Tavemo
