/*
 * Copies a byte block into heap storage the list owns; the returned pointer lasts until Clear or
 * destruction.
 */
#include "CVTBlockList.h"

#include <cstring>
#include <new>

namespace Tavemo {
namespace Veltrane {

uint8_t* CVTBlockList::Copy(const uint8_t* data, uint32_t length)
{
    if (!data || length == 0)
        return nullptr;
    std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[length]);
    if (!copy)
        return nullptr;
    std::memcpy(copy.get(), data, length);
    // Read before the move below leaves copy null.
    uint8_t* result = copy.get();
    try {
        m_blocks.push_back(std::move(copy));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return result;
}

}  // namespace Veltrane
}  // namespace Tavemo
