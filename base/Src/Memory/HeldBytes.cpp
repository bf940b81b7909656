#include "Memory/HeldBytes.h"

#include <sys/mman.h>

#include <cstring>
#include <new>

namespace Tavemo {
namespace Memory {

namespace {

// The stretch grows by whole 2 MiB pages, at least doubling. The first one
// is made of small pages, so that a few frames that wait cost what they use.
constexpr size_t kPage = size_t(2) << 20;
constexpr size_t kFirstCapacity = kPage;

size_t CapacityFor(size_t capacity, size_t needed)
{
    size_t grown = capacity == 0 ? kFirstCapacity : capacity;
    while (grown < needed) {
        if (grown > (~size_t(0)) / 4)
            throw std::bad_alloc();
        grown *= 2;
    }
    return (grown + kPage - 1) / kPage * kPage;
}

}  // namespace

size_t HeldBytes::Append(const uint8_t* data, size_t length)
{
    if (length > ~size_t(0) - m_used)
        throw std::bad_alloc();
    const size_t needed = m_used + length;
    if (needed > m_capacity) {
        const size_t capacity = CapacityFor(m_capacity, needed);
        void* p = m_base ? mremap(m_base, m_capacity, capacity, MREMAP_MAYMOVE)
                         : mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        // Pages untouched cost nothing; without large pages the hint is void.
        if (capacity > kFirstCapacity)
            madvise(p, capacity, MADV_HUGEPAGE);
        m_base = static_cast<uint8_t*>(p);
        m_capacity = capacity;
    }
    const size_t at = m_used;
    if (length > 0)
        std::memcpy(m_base + at, data, length);
    m_used = needed;
    return at;
}

void HeldBytes::Clear()
{
    if (m_base)
        munmap(m_base, m_capacity);
    m_base = nullptr;
    m_used = 0;
    m_capacity = 0;
}

}  // namespace Memory
}  // namespace Tavemo
