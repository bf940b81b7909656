#include "FrameCopyList.h"

#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "GrowBuffer.h"

namespace Tavemo {
namespace Lindqual {

namespace {

// Blocks kept for reuse: enough for the frames of a scan that went on at
// once; more would only hold memory. Of pictures of megabytes the pool keeps
// fewer: each idle block would hold a picture's worth of memory.
constexpr size_t kMaxPooledBlocks = 4;
constexpr int64_t kMaxPooledBytes = int64_t(4) << 20;
// Frames of blocks up to this size are always handed on with their block.
constexpr int64_t kCopyBelowBlockBytes = int64_t(64) << 10;

}  // namespace

struct FrameCopyList::BlockPool {
    struct Block {
        std::unique_ptr<uint8_t[]> bytes;
        int64_t capacity;
    };
    // A converter may let go of a frame on another thread than the parser's.
    std::mutex lock;
    std::vector<Block> blocks;

    // The smallest block of at least `capacity` bytes; none when there is
    // none. A block far bigger stays for a buffer of its size (a picture's
    // block would sit idle in an audio track's buffer).
    Block Take(int64_t capacity)
    {
        std::lock_guard<std::mutex> guard(lock);
        size_t best = blocks.size();
        for (size_t i = 0; i < blocks.size(); ++i) {
            const int64_t c = blocks[i].capacity;
            if (c >= capacity && c / 4 <= capacity && (best == blocks.size() || c < blocks[best].capacity)) {
                best = i;
            }
        }
        if (best == blocks.size()) {
            return Block{nullptr, 0};
        }
        Block block = std::move(blocks[best]);
        blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(best));
        return block;
    }

    void Give(uint8_t* bytes, int64_t capacity)
    {
        std::unique_ptr<uint8_t[]> owned(bytes);
        std::lock_guard<std::mutex> guard(lock);
        int64_t pooled = capacity;
        for (const Block& b : blocks) {
            pooled += b.capacity;
        }
        if (pooled > kMaxPooledBytes && !blocks.empty()) {
            // Over the bytes the pool keeps: the block goes (the one in the
            // channel's hands is the one reused most).
            return;
        }
        if (blocks.size() >= kMaxPooledBlocks) {
            // The smallest one goes.
            size_t smallest = 0;
            for (size_t i = 1; i < blocks.size(); ++i) {
                if (blocks[i].capacity < blocks[smallest].capacity) {
                    smallest = i;
                }
            }
            if (blocks[smallest].capacity >= capacity) {
                return;
            }
            blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(smallest));
        }
        try {
            blocks.push_back(Block{std::move(owned), capacity});
        } catch (const std::bad_alloc&) {
        }
    }
};

namespace {

// A taken block: back to the pool with its last owner, while the pool lives.
struct TakenBlock {
    std::unique_ptr<uint8_t[]> bytes;
    int64_t capacity = 0;
    std::weak_ptr<FrameCopyList::BlockPool> pool;
    ~TakenBlock()
    {
        if (std::shared_ptr<FrameCopyList::BlockPool> alive = pool.lock()) {
            alive->Give(bytes.release(), capacity);
        }
    }
};

}  // namespace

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
    return Keep(std::move(copy), length);
}

uint8_t* FrameCopyList::Keep(std::unique_ptr<uint8_t[]> bytes, int length)
{
    if (!bytes || length <= 0) {
        return nullptr;
    }
    try {
        m_copies.push_back(Piece{std::shared_ptr<uint8_t[]>(std::move(bytes)), static_cast<size_t>(length)});
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return m_copies.back().bytes.get();
}

uint8_t* FrameCopyList::Adopt(GrowBuffer& from)
{
    if (from.Data() == nullptr || from.Size() <= 0) {
        return nullptr;
    }
    const int64_t capacity = from.Capacity();
    const size_t used = static_cast<size_t>(from.Size());
    if (capacity > kCopyBelowBlockBytes && static_cast<int64_t>(used) <= capacity / 4) {
        // A small frame in a large block (the block grew for a key picture) is
        // copied: handing the block on would cost a block of that size for each
        // frame while the pool is empty (frames held further on), and the buffer
        // keeps its block for the next frame.
        uint8_t* kept = Copy(from.Data(), static_cast<int>(used));
        if (kept) {
            from.Clear();
        }
        return kept;
    }
    try {
        if (!m_pool) {
            m_pool = std::make_shared<BlockPool>();
        }
        // Everything that may fail comes before the block moves.
        auto owner = std::make_shared<TakenBlock>();
        m_copies.push_back(Piece{nullptr, used});
        BlockPool::Block next = m_pool->Take(capacity);
        if (!next.bytes) {
            next.bytes.reset(new (std::nothrow) uint8_t[static_cast<size_t>(capacity)]);
            next.capacity = capacity;
            if (!next.bytes) {
                m_copies.pop_back();
                return nullptr;
            }
        }
        owner->capacity = capacity;
        owner->pool = m_pool;
        owner->bytes = from.SwapBlock(std::move(next.bytes), next.capacity);
        m_copies.back().bytes = std::shared_ptr<uint8_t[]>(owner, owner->bytes.get());
        return owner->bytes.get();
    } catch (const std::bad_alloc&) {
        if (!m_copies.empty() && !m_copies.back().bytes) {
            m_copies.pop_back();
        }
        return nullptr;
    }
}

void FrameCopyList::Clear()
{
    m_copies.clear();
}

const FrameCopyList::Piece* FrameCopyList::Find(const uint8_t* data, size_t length) const
{
    if (data == nullptr) {
        return nullptr;
    }
    // The frames of a scan are asked for in the order they were made, most
    // often the newest.
    const uintptr_t at = reinterpret_cast<uintptr_t>(data);
    for (auto piece = m_copies.rbegin(); piece != m_copies.rend(); ++piece) {
        const uintptr_t begin = reinterpret_cast<uintptr_t>(piece->bytes.get());
        if (piece->bytes && at >= begin && at - begin <= piece->length && length <= piece->length - (at - begin)) {
            return &*piece;
        }
    }
    return nullptr;
}

std::shared_ptr<const uint8_t> FrameCopyList::Share(const uint8_t* data, size_t length) const
{
    const Piece* piece = Find(data, length);
    return piece ? std::shared_ptr<const uint8_t>(piece->bytes, data) : nullptr;
}

}  // namespace Lindqual
}  // namespace Tavemo
