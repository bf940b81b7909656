// Growable byte buffer kept in one heap block (a header followed by the data).
// Sizes are full 64-bit values; growth that would not fit in memory fails
// instead of wrapping around.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tavemo {
namespace Memory {

class CBuffer {
public:
    CBuffer() = default;
    ~CBuffer();
    CBuffer(const CBuffer&) = delete;
    CBuffer& operator=(const CBuffer&) = delete;

    // Appends `length` bytes; answers the count appended, 0 on failure (the
    // buffer and its contents then stay as they were).
    size_t putBuffer(const void* data, size_t length);

    // Start of the data; null when there is no block or nothing is in use.
    uint8_t* getBuffer() const;

    size_t size() const;
    size_t capacity() const;

    // Makes the size n. Bytes that come into use are zero.
    void resize(size_t n);
    // Makes the capacity at least n (exactly n when it has to grow); the size stays.
    void reserve(size_t n);
    // Growth by putBuffer and resize rounds the new capacity up to a multiple of n.
    void setIncreasedSize(size_t n);
    // Frees the block.
    void clear();

private:
    struct Header;
    static Header* allocate(size_t capacity);
    bool moveTo(size_t capacity);

    Header* m_block = nullptr;
};

}  // namespace Memory
}  // namespace Tavemo
