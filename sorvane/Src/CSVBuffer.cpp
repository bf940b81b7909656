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
    if (!m_data || static_cast<uint64_t>(m_length) + length > m_capacity)
        return SV_ERR_MEMORY;
    if (length)
        std::memcpy(m_data.get() + m_length, source, length);
    m_length += length;
    return SV_OK;
}

int CSVBuffer::Grow()
{
    if (m_capacity == 0)
        return Allocate(kFirstCapacity);
    uint64_t next = m_capacity > kDoublingLimit ? uint64_t(m_capacity) + kLinearStep : uint64_t(m_capacity) * 2;
    if (next > 0xFFFFFFFFu)
        return SV_ERR_MEMORY;
    std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[next]());
    if (!grown)
        return SV_ERR_MEMORY;
    if (m_data && m_length)
        std::memcpy(grown.get(), m_data.get(), m_length);
    m_data = std::move(grown);
    m_capacity = static_cast<uint32_t>(next);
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
