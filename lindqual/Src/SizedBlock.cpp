#include "SizedBlock.h"

#include <cstring>
#include <new>

#include "LQErrorCode.h"

namespace Tavemo {
namespace Lindqual {

SizedBlock::SizedBlock(const SizedBlock& other)
{
    *this = other;
}

SizedBlock& SizedBlock::operator=(const SizedBlock& other)
{
    if (this == &other) {
        return *this;
    }
    Free();
    if (other.m_data && other.m_length > 0) {
        // A copy that cannot be allocated leaves an empty block.
        if (Allocate(other.m_length) == LQ_SUCCESS) {
            std::memcpy(m_data.get(), other.m_data.get(), static_cast<size_t>(other.m_length));
        }
    }
    return *this;
}

void SizedBlock::Free()
{
    m_data.reset();
    m_capacity = 0;
    m_length = 0;
}

int SizedBlock::Allocate(int length)
{
    if (length < 0) {
        return LQ_BAD_PARAMETER;
    }
    Free();
    if (length == 0) {
        return LQ_SUCCESS;
    }
    m_data.reset(new (std::nothrow) uint8_t[length]());
    if (!m_data) {
        return LQ_OUT_OF_MEMORY;
    }
    m_capacity = length;
    m_length = length;
    return LQ_SUCCESS;
}

int SizedBlock::Assign(const uint8_t* data, int length)
{
    if (data == nullptr || length < 0) {
        return LQ_BAD_PARAMETER;
    }
    if (!m_data) {
        int rc = Allocate(length);
        if (rc != LQ_SUCCESS) {
            return rc;
        }
    } else if (m_capacity < length) {
        return LQ_BAD_PARAMETER;
    }
    if (length > 0) {
        std::memcpy(m_data.get(), data, static_cast<size_t>(length));
    }
    m_length = length;
    return LQ_SUCCESS;
}

}  // namespace Lindqual
}  // namespace Tavemo
