// Heap copies of frame bytes that a parser hands out and owns until it clears
// them (frames it assembled from pieces, or moved out of the input).
#pragma once

#include <cstdint>
#include <list>
#include <memory>

namespace Tavemo {
namespace Lindqual {

class FrameCopyList {
public:
    FrameCopyList() = default;
    FrameCopyList(const FrameCopyList&) = delete;
    FrameCopyList& operator=(const FrameCopyList&) = delete;

    // A new copy of `length` bytes, kept until Clear; null for null data, a
    // length <= 0 or when memory fails.
    uint8_t* Copy(const uint8_t* data, int length);
    void Clear();
    size_t Count() const { return m_copies.size(); }

private:
    std::list<std::unique_ptr<uint8_t[]>> m_copies;
};

}  // namespace Lindqual
}  // namespace Tavemo
