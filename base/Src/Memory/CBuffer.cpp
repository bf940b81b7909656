#include "Memory/CBuffer.h"

#include "Baskel3/Log.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace Tavemo {
namespace Memory {

// The header keeps the data behind it aligned for any type.
struct alignas(std::max_align_t) CBuffer::Header {
    size_t size;       // bytes in use
    size_t capacity;   // bytes of data the block holds
    size_t increment;  // growth granule; 0 = grow to exactly what is needed
    uint8_t* data() { return reinterpret_cast<uint8_t*>(this + 1); }
};

namespace {

constexpr size_t kMaxCapacity = std::numeric_limits<size_t>::max() / 2 - sizeof(std::max_align_t) * 4;

// The capacity for `needed` bytes with the given granule, or 0 when it cannot
// be represented (the caller then reports an allocation failure).
size_t roundedCapacity(size_t needed, size_t increment)
{
    if (needed > kMaxCapacity)
        return 0;
    if (increment == 0 || needed % increment == 0)
        return needed;
    size_t rounded = (needed / increment + 1);
    if (rounded > kMaxCapacity / increment)
        return 0;
    rounded *= increment;
    return rounded > kMaxCapacity ? 0 : rounded;
}

}  // namespace

CBuffer::~CBuffer() { clear(); }

CBuffer::Header* CBuffer::allocate(size_t capacity)
{
    if (capacity > kMaxCapacity)
        return nullptr;
    Header* block = static_cast<Header*>(std::malloc(sizeof(Header) + capacity));
    if (!block)
        return nullptr;
    block->size = 0;
    block->capacity = capacity;
    block->increment = 0;
    return block;
}

// Moves the used bytes into a new block of the given capacity; false (and no
// change) when it cannot be allocated.
bool CBuffer::moveTo(size_t capacity)
{
    Header* block = allocate(capacity);
    if (!block)
        return false;
    block->size = m_block->size;
    block->increment = m_block->increment;
    if (m_block->size)
        std::memcpy(block->data(), m_block->data(), m_block->size);
    std::free(m_block);
    m_block = block;
    return true;
}

size_t CBuffer::putBuffer(const void* data, size_t length)
{
    if (!data && length)
        return 0;
    if (!m_block) {
        m_block = allocate(length);
        if (!m_block) {
            Baskel::printInfo(" CBuffer putbuffer Malloc fail:\n");
            return 0;
        }
    } else if (m_block->capacity - m_block->size < length) {
        const size_t needed = length > kMaxCapacity - m_block->size ? kMaxCapacity + 1 : m_block->size + length;
        const size_t capacity = roundedCapacity(needed, m_block->increment);
        if (capacity == 0 || !moveTo(capacity)) {
            Baskel::printInfo("CBuffer putbuffer ReMalloc fail:\n");
            return 0;
        }
    }
    if (length)
        std::memcpy(m_block->data() + m_block->size, data, length);
    m_block->size += length;
    return length;
}

uint8_t* CBuffer::getBuffer() const
{
    return m_block && m_block->size ? m_block->data() : nullptr;
}

size_t CBuffer::size() const { return m_block ? m_block->size : 0; }

size_t CBuffer::capacity() const { return m_block ? m_block->capacity : 0; }

void CBuffer::resize(size_t n)
{
    if (!m_block) {
        m_block = allocate(n);
        if (!m_block) {
            Baskel::printInfo(" CBuffer resize Malloc fail:\n");
            return;
        }
    } else if (n > m_block->capacity) {
        const size_t capacity = roundedCapacity(n, m_block->increment);
        if (capacity == 0 || !moveTo(capacity)) {
            Baskel::printInfo(" CBuffer resize ReMalloc fail:\n");
            return;
        }
    }
    // Bytes that come into use were never written by the caller; they must not
    // carry leftovers of earlier contents or uninitialised heap into output.
    if (n > m_block->size)
        std::memset(m_block->data() + m_block->size, 0, n - m_block->size);
    m_block->size = n;
}

void CBuffer::reserve(size_t n)
{
    if (!m_block) {
        m_block = allocate(n);
        if (!m_block)
            Baskel::printInfo(" CBuffer reserve Malloc fail:\n");
    } else if (n > m_block->capacity) {
        if (!moveTo(n))
            Baskel::printInfo(" CBuffer reserve Malloc fail:\n");
    }
}

void CBuffer::setIncreasedSize(size_t n)
{
    if (!m_block) {
        m_block = allocate(n);
        if (!m_block) {
            Baskel::printInfo(" CBuffer setIncreasedSize Malloc fail:\n");
            return;
        }
    }
    m_block->increment = n;
}

void CBuffer::clear()
{
    std::free(m_block);
    m_block = nullptr;
}

}  // namespace Memory
}  // namespace Tavemo
