// Binary buddy system over a caller's region of `blockCount` chunks of
// `chunkSize` bytes: the packet pool of CPacketManager. Runs are powers of two
// of the chunk size; a free run of 2^k chunks is listed in free list k, and
// freeing a run merges it with its buddy as long as the buddy is free and of
// the same order. All operations are thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Baskel3/CSectionMutex.h"

namespace Tavemo {
namespace Memory {

class CBuddyPool {
public:
    // The region starts at `base` and holds blockCount * chunkSize bytes; the
    // pool does not own it. The initial layout assigns runs from the start of
    // the region, largest first (6 chunks: one run of 4, then one of 2).
    CBuddyPool(uint8_t* base, uint32_t blockCount, size_t chunkSize);

    CBuddyPool(const CBuddyPool&) = delete;
    CBuddyPool& operator=(const CBuddyPool&) = delete;

    // Takes the smallest run that holds *size bytes from the first non-empty
    // free list of that order or above, splitting larger runs (the lower halves
    // go back to the free lists, the last upper half is answered). Sets *size
    // to the run's bytes. Null (with an info line) when no run is free.
    void* allocate(size_t* size);

    // Gives back a run answered by allocate; null does nothing. Any other
    // pointer is a broken invariant and ends the process.
    void free(void* ptr);

    // True when ptr lies inside the region.
    bool contains(const void* ptr) const;

    uint8_t* base() const { return m_base; }
    size_t chunkSize() const { return m_chunkSize; }
    uint32_t blockCount() const { return m_blockCount; }
    // floor(log2(blockCount)) + 1: free lists 0 .. orderCount - 1.
    int32_t orderCount() const { return m_orderCount; }
    size_t totalSize() const { return size_t(m_blockCount) * m_chunkSize; }

    // Bytes in free runs.
    size_t freeSize() const;

    // The chunk indexes of the free runs, one vector per free list (list k
    // holds runs of 2^k chunks), each in list order.
    std::vector<std::vector<uint32_t>> freeLists() const;

    // Writes the free lists at info level.
    void dump() const;

    // Bytes of bookkeeping (node records and list heads).
    size_t managementSize() const;

private:
    // One per chunk; list heads have the same shape and serve as sentinels of
    // circular lists. order: 0 inside a run; k + 1 at the head of a free run
    // of 2^k chunks; -(k + 1) at the head of an allocated run of 2^k chunks.
    struct Node {
        int32_t index;
        int32_t order;
        uint8_t* address;
        Node* prev;
        Node* next;
    };

    void append(int32_t k, Node* node);
    static void unlink(Node* node);

    uint8_t* m_base;
    size_t m_chunkSize;
    uint32_t m_blockCount;
    int32_t m_orderCount;
    std::vector<Node> m_nodes;
    std::vector<Node> m_lists;
    mutable Baskel::CSectionMutex m_lock;
};

}  // namespace Memory
}  // namespace Tavemo
