#include "CVTBuffer.h"

#include <cstring>
#include <new>

namespace Tavemo {
namespace Veltrane {

namespace {

constexpr uint32_t kFirstCapacity = 16384;
constexpr uint32_t kDoublingLimit = 256000;
constexpr uint32_t kLinearStep = 65536;

}  // namespace

int CVTBuffer::Allocate(uint32_t n)
{
    m_used = 0;
    m_capacity = n;
    m_data.reset(new (std::nothrow) uint8_t[n]());
    if (!m_data) {
        m_capacity = 0;
        return 10;
    }
    return 0;
}

int CVTBuffer::TryAppend(const uint8_t* data, uint32_t length)
{
    if (!data)
        return 1;
    if (!m_data || uint64_t(m_used) + length > m_capacity)
        return 10;
    if (length)
        std::memcpy(m_data.get() + m_used, data, length);
    m_used += length;
    return 0;
}

int CVTBuffer::Grow()
{
    if (!m_data)
        return Allocate(kFirstCapacity);
    const uint64_t grown = m_capacity > kDoublingLimit ? uint64_t(m_capacity) + kLinearStep : uint64_t(m_capacity) * 2;
    if (grown > UINT32_MAX)
        return 10;
    std::unique_ptr<uint8_t[]> bigger(new (std::nothrow) uint8_t[grown]);
    if (!bigger) {
        // The old bytes are given up with the storage, as when the grown block
        // cannot be had after the old one was freed.
        m_data.reset();
        m_capacity = 0;
        m_used = 0;
        return 1;
    }
    std::memcpy(bigger.get(), m_data.get(), m_used);
    m_data = std::move(bigger);
    m_capacity = static_cast<uint32_t>(grown);
    return 0;
}

uint8_t* CVTBuffer::Reserve(uint32_t length)
{
    while (!m_data || uint64_t(m_used) + length > m_capacity) {
        if (Grow() != 0)
            return nullptr;
    }
    return m_data.get() + m_used;
}

bool CVTBuffer::TakeWritten(const uint8_t* data, uint32_t length)
{
    if (!m_data || data != m_data.get() + m_used || uint64_t(m_used) + length > m_capacity)
        return false;
    m_used += length;
    return true;
}

int CVTBuffer::Append(const uint8_t* data, uint32_t length)
{
    if (!data)
        return 1;
    if (length == 0)
        return 0;
    while (TryAppend(data, length) != 0) {
        if (Grow() != 0)
            return 10;
    }
    return 0;
}

}  // namespace Veltrane
}  // namespace Tavemo
