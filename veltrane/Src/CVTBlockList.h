// Owned copies of byte blocks, kept in insertion order until Clear.
#pragma once

#include <cstdint>
#include <list>
#include <memory>

namespace Tavemo {
namespace Veltrane {

class CVTBlockList {
public:
    CVTBlockList() = default;
    ~CVTBlockList() { Clear(); }
    CVTBlockList(const CVTBlockList&) = delete;
    CVTBlockList& operator=(const CVTBlockList&) = delete;

    // The copy, or null for null data, a length of 0 or no memory.
    uint8_t* Copy(const uint8_t* data, uint32_t length);
    void Clear() { m_blocks.clear(); }
    size_t count() const { return m_blocks.size(); }

private:
    std::list<std::unique_ptr<uint8_t[]>> m_blocks;
};

}  // namespace Veltrane
}  // namespace Tavemo
