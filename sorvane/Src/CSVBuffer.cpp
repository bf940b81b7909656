/*
 * Collects bytes in memory that is either the buffer's own or lent to it, with m_length counting
 * the bytes held. Append stays within the present capacity, while AppendGrow and Grow move the
 * contents to larger memory of its own, which ends a loan. Pointers into the buffer go stale when
 * that happens.
 */
#include "CSVBuffer.h"

#include <cstring>
#include <new>

#include "Memory/GrowthSteps.h"
#include "SVRecords.h"

namespace Tavemo {
namespace Sorvane {

int CSVBuffer::Allocate(uint32_t capacity)
{
    m_lent = nullptr;
    // The old memory is released before the new is requested, so both need not fit at once, but a
    // failure leaves no contents.
    m_data.reset();
    m_capacity = capacity;
    m_length = 0;
    m_data.reset(new (std::nothrow) uint8_t[capacity]());
    return m_data ? SV_OK : SV_ERR_MEMORY;
}

int CSVBuffer::Append(const void* source, uint32_t length)
{
    if (!source)
        return SV_ERR_NULL_SOURCE;
    // The sum is taken in 64 bits: 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 bits and pass.
    if (!Data() || static_cast<uint64_t>(m_length) + length > Capacity())
        return SV_ERR_MEMORY;
    if (length)
        std::memcpy(Data() + m_length, source, length);
    m_length += length;
    return SV_OK;
}

void CSVBuffer::Lend(uint8_t* area, uint32_t capacity)
{
    m_length = 0;
    // A null area ends the loan; the buffer's own memory stays allocated either way.
    m_lent = area;
    m_lentCapacity = area ? capacity : 0;
}

int CSVBuffer::Grow()
{
    const uint32_t capacity = Capacity();
    if (capacity == 0 && !m_lent)
        return Allocate(static_cast<uint32_t>(Memory::kGrowthFirst));
    return GrowTo(Memory::NextGrowthCapacity(capacity));
}

int CSVBuffer::GrowTo(uint64_t next)
{
    // Leaving lent memory, the buffer's own starts at no less than its
    // first size.
    if (m_lent && next < Memory::kGrowthFirst)
        next = Memory::kGrowthFirst;
    if (next > 0xFFFFFFFFu)
        return SV_ERR_MEMORY;
    std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[next]());
    if (!grown)
        return SV_ERR_MEMORY;
    // The copy comes before m_data is replaced, as the move frees the own memory the bytes may lie
    // in.
    if (Data() && m_length)
        std::memcpy(grown.get(), Data(), m_length);
    m_data = std::move(grown);
    m_capacity = static_cast<uint32_t>(next);
    m_lent = nullptr;
    return SV_OK;
}

int CSVBuffer::AppendGrow(const void* source, uint32_t length)
{
    if (!source)
        return SV_ERR_NULL_SOURCE;
    if (length == 0)
        return SV_OK;
    if (Append(source, length) == SV_OK)
        return SV_OK;
    // One growth, straight to the first capacity of the steps that holds the
    // bytes.
    const uint64_t needed = static_cast<uint64_t>(Data() ? m_length : 0) + length;
    // When growing fails, the bytes already held stay as they were.
    if (GrowTo(Memory::GrowthCapacityFor(Data() ? Capacity() : 0, needed)) != SV_OK)
        return SV_ERR_MEMORY;
    return Append(source, length) == SV_OK ? SV_OK : SV_ERR_MEMORY;
}

}  // namespace Sorvane
}  // namespace Tavemo
