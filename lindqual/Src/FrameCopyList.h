// Heap copies of frame bytes that a parser hands out and owns until it clears
// them (frames it assembled from pieces, or moved out of the input).
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>

namespace Tavemo {
namespace Lindqual {

class GrowBuffer;

class FrameCopyList {
public:
    FrameCopyList() = default;
    FrameCopyList(const FrameCopyList&) = delete;
    FrameCopyList& operator=(const FrameCopyList&) = delete;

    // A new copy of `length` bytes, kept until Clear; null for null data, a
    // length <= 0 or when memory fails.
    uint8_t* Copy(const uint8_t* data, int length);
    // Keeps `length` bytes the caller filled in a block of its own (read
    // from a file straight into it) as a copy is kept; null for a null
    // block, a length <= 0 or when memory fails (the block is freed).
    uint8_t* Keep(std::unique_ptr<uint8_t[]> bytes, int length);
    // Takes the bytes a buffer assembled without copying them: its block
    // joins the list, kept as a copy is, and the buffer goes on empty in a
    // block of at least its capacity (one given back earlier where there is
    // one). The bytes, or null for an empty buffer or when memory fails (the
    // buffer is left as it was).
    uint8_t* Adopt(GrowBuffer& from);
    // Whether the `length` bytes at `data` lie inside one entry of the list.
    bool Holds(const uint8_t* data, size_t length) const { return Find(data, length) != nullptr; }
    void Clear();
    size_t Count() const { return m_copies.size(); }
    // An owner of the `length` bytes at `data` when they lie inside one entry
    // of the list: it keeps that entry alive past Clear, so that a frame held
    // longer than the parser's next call needs no copy of its own. Null for
    // bytes the list does not hold.
    std::shared_ptr<const uint8_t> Share(const uint8_t* data, size_t length) const;

    // Taken blocks come back here when their last owner lets go, for the
    // buffers of later Adopt calls (a few are kept).
    struct BlockPool;

private:
    struct Piece {
        std::shared_ptr<uint8_t[]> bytes;
        size_t length;
    };
    const Piece* Find(const uint8_t* data, size_t length) const;

    std::list<Piece> m_copies;
    std::shared_ptr<BlockPool> m_pool;
};

}  // namespace Lindqual
}  // namespace Tavemo
