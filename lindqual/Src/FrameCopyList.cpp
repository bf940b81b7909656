#include "FrameCopyList.h"

#include <cstring>
#include <new>

namespace Tavemo {
namespace Lindqual {

uint8_t* FrameCopyList::Copy(const uint8_t* data, int length)
{
    if (data == nullptr || length <= 0) {
        return nullptr;
    }
    std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[length]);
    if (!copy) {
        return nullptr;
    }
    std::memcpy(copy.get(), data, static_cast<size_t>(length));
    try {
        m_copies.push_back(std::move(copy));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return m_copies.back().get();
}

void FrameCopyList::Clear()
{
    m_copies.clear();
}

}  // namespace Lindqual
}  // namespace Tavemo
