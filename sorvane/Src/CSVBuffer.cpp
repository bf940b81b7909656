#include "CSVBuffer.h"

#include <cstring>
#include <new>

#include "SVRecords.h"

namespace Tavemo {
namespace Sorvane {

namespace {
constexpr uint32_t kFirstCapacity = 16384;
constexpr uint32_t kDoublingLimit = 256000;
constexpr uint32_t kLinearStep = 65536;
}  // namespace

int CSVBuffer::Allocate(uint32_t capacity)
{
    m_lent = nullptr;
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
    m_lent = area;
    m_lentCapacity = area ? capacity : 0;
}

int CSVBuffer::Grow()
{
    const uint32_t capacity = Capacity();
    if (capacity == 0 && !m_lent)
        return Allocate(kFirstCapacity);
    uint64_t next = capacity > kDoublingLimit ? uint64_t(capacity) + kLinearStep : uint64_t(capacity) * 2;
    if (m_lent && next < kFirstCapacity)
        next = kFirstCapacity;
    if (next > 0xFFFFFFFFu)
        return SV_ERR_MEMORY;
    std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[next]());
    if (!grown)
        return SV_ERR_MEMORY;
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
    while (Append(source, length) != SV_OK) {
        if (Grow() != SV_OK)
            return SV_ERR_MEMORY;
    }
    return SV_OK;
}

}  // namespace Sorvane
}  // namespace Tavemo
