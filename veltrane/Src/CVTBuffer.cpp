#include "CVTBuffer.h"

#include <atomic>
#include <cstring>
#include <new>

#include "Memory/GrowthSteps.h"
#include "VeltraneTypes.h"

namespace Tavemo {
namespace Veltrane {

namespace {

std::atomic<uint64_t>& Ceiling()
{
    static std::atomic<uint64_t> ceiling{0};
    return ceiling;
}

}  // namespace

void CVTBuffer::SetCeilingForTest(uint64_t bytes) { Ceiling().store(bytes); }

int CVTBuffer::Allocate(uint32_t n)
{
    m_used = 0;
    m_capacity = n;
    m_data.reset(new (std::nothrow) uint8_t[n]());
    if (!m_data) {
        m_capacity = 0;
        return ConvErrorNoMemory;
    }
    return 0;
}

int CVTBuffer::TryAppend(const uint8_t* data, uint32_t length)
{
    if (!data)
        return 1;
    if (!m_data || uint64_t(m_used) + length > m_capacity)
        return ConvErrorNoMemory;
    if (length)
        std::memcpy(m_data.get() + m_used, data, length);
    m_used += length;
    return 0;
}

int CVTBuffer::Grow()
{
    return GrowTo(Memory::NextGrowthCapacity(m_data ? m_capacity : 0));
}

int CVTBuffer::GrowTo(uint64_t capacity)
{
    const uint64_t ceiling = Ceiling().load();
    if (capacity > UINT32_MAX || (ceiling != 0 && capacity > ceiling))
        return ConvErrorNoMemory;
    // The first block of the steps is a fresh zero-filled one; a larger first
    // block (for a large picture's output) is not filled: only the bytes
    // written into it are ever read, and filling would make all of it
    // resident at once.
    if (!m_data && capacity <= Memory::kGrowthFirst)
        return Allocate(static_cast<uint32_t>(capacity));
    std::unique_ptr<uint8_t[]> bigger(new (std::nothrow) uint8_t[capacity]);
    if (!bigger) {
        // The old bytes are given up with the storage, as when the grown block
        // cannot be had after the old one was freed.
        m_data.reset();
        m_capacity = 0;
        m_used = 0;
        return ConvErrorNoMemory;
    }
    if (m_used)
        std::memcpy(bigger.get(), m_data.get(), m_used);
    m_data = std::move(bigger);
    m_capacity = static_cast<uint32_t>(capacity);
    return 0;
}

int CVTBuffer::GrowFor(uint32_t length)
{
    if (m_data && uint64_t(m_used) + length <= m_capacity)
        return 0;
    return GrowTo(Memory::GrowthCapacityFor(m_data ? m_capacity : 0, uint64_t(m_data ? m_used : 0) + length));
}

uint8_t* CVTBuffer::Reserve(uint32_t length)
{
    return GrowFor(length) == 0 ? m_data.get() + m_used : nullptr;
}

bool CVTBuffer::TakeWritten(const uint8_t* data, uint32_t length)
{
    if (!m_data || data != m_data.get() + m_used || uint64_t(m_used) + length > m_capacity)
        return false;
    m_used += length;
    return true;
}

std::unique_ptr<uint8_t[]> CVTBuffer::TakeStorage(uint32_t& used)
{
    used = m_data ? m_used : 0;
    m_capacity = 0;
    m_used = 0;
    return std::move(m_data);
}

int CVTBuffer::Append(const uint8_t* data, uint32_t length)
{
    if (!data)
        return 1;
    if (length == 0)
        return 0;
    if (GrowFor(length) != 0)
        return ConvErrorNoMemory;
    return TryAppend(data, length);
}

}  // namespace Veltrane
}  // namespace Tavemo
