#include "GrowBuffer.h"

#include <cstring>
#include <new>

#include "LQErrorCode.h"
#include "Memory/GrowthSteps.h"

namespace Tavemo {
namespace Lindqual {

int64_t GrowBuffer::NextCapacity(int64_t capacity)
{
    return static_cast<int64_t>(Memory::NextGrowthCapacity(capacity <= 0 ? 0 : static_cast<uint64_t>(capacity)));
}

int GrowBuffer::Reserve(int64_t length)
{
    m_used = 0;
    if (m_capacity >= length) {
        return LQ_SUCCESS;
    }
    m_data.reset();
    m_capacity = 0;
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[length]());
    if (!block) {
        return LQ_OUT_OF_MEMORY;
    }
    m_data = std::move(block);
    m_capacity = length;
    return LQ_SUCCESS;
}

int GrowBuffer::TryAppend(const uint8_t* data, int64_t length)
{
    if (data == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    if (length <= 0) {
        return LQ_SUCCESS;
    }
    if (length > m_capacity - m_used) {
        return LQ_BUFFER_OVERFLOW;
    }
    if (!m_data) {
        return LQ_OUT_OF_MEMORY;
    }
    std::memcpy(m_data.get() + m_used, data, static_cast<size_t>(length));
    m_used += length;
    return LQ_SUCCESS;
}

int GrowBuffer::Reallocate(int64_t capacity, bool keepOld)
{
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[capacity]);
    if (!block) {
        return LQ_OUT_OF_MEMORY;
    }
    if (m_used > 0) {
        std::memcpy(block.get(), m_data.get(), static_cast<size_t>(m_used));
    }
    if (keepOld && m_data) {
        m_retired.push_back(std::move(m_data));
    }
    m_data = std::move(block);
    m_capacity = capacity;
    return LQ_SUCCESS;
}

int GrowBuffer::Grow(bool keepOld)
{
    if (m_capacity == 0) {
        return Reserve(0x4000);
    }
    return Reallocate(NextCapacity(m_capacity), keepOld);
}

int GrowBuffer::Append(const uint8_t* data, int64_t length, bool keepOld)
{
    if (data == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    if (length <= 0) {
        return LQ_SUCCESS;
    }
    if (length > m_capacity - m_used || !m_data) {
        const int64_t needed = m_used + length;
        const int64_t capacity = static_cast<int64_t>(
            Memory::GrowthCapacityFor(static_cast<uint64_t>(m_capacity), static_cast<uint64_t>(needed)));
        int rc = Reallocate(capacity, keepOld);
        if (rc != LQ_SUCCESS) {
            return rc;
        }
    }
    return TryAppend(data, length);
}

void GrowBuffer::Clear()
{
    m_used = 0;
    m_retired.clear();
}

std::unique_ptr<uint8_t[]> GrowBuffer::SwapBlock(std::unique_ptr<uint8_t[]> block, int64_t capacity)
{
    std::unique_ptr<uint8_t[]> old = std::move(m_data);
    m_data = std::move(block);
    m_capacity = m_data ? capacity : 0;
    m_used = 0;
    m_retired.clear();
    return old;
}

int GrowBuffer::Zero()
{
    if (!m_data) {
        return LQ_OUT_OF_MEMORY;
    }
    std::memset(m_data.get(), 0, static_cast<size_t>(m_capacity));
    return LQ_SUCCESS;
}

}  // namespace Lindqual
}  // namespace Tavemo
