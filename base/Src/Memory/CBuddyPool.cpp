/*
 * Hands out runs of 2^k chunks from one region by the buddy scheme. Each chunk has a node whose
 * order tells its state: k + 1 for the head of a free run, -(k + 1) for the head of an allocated
 * one, 0 for a chunk that heads no run. Free runs of one size hang on a circular list with a
 * sentinel head. allocate splits a larger run when it must, free joins a run with its free
 * buddies, and both change nodes and lists under m_lock.
 */
#include "Memory/CBuddyPool.h"

#include "Baskel3/Assertion.h"
#include "Baskel3/Log.h"

namespace Tavemo {
namespace Memory {

namespace {

// The result is the bit length of the count: 5 blocks give 3 orders, for runs of 1, 2 and 4
// chunks. Zero blocks give no orders, and allocate then fails for each request.
int32_t orderCountFor(uint32_t blockCount)
{
    int32_t n = 0;
    while (blockCount != 0) {
        ++n;
        blockCount >>= 1;
    }
    return n;
}

}  // namespace

CBuddyPool::CBuddyPool(uint8_t* base, uint32_t blockCount, size_t chunkSize)
    : m_base(base),
      m_chunkSize(chunkSize),
      m_blockCount(blockCount),
      m_orderCount(orderCountFor(blockCount)),
      m_nodes(blockCount),
      m_lists(size_t(m_orderCount))
{
    for (uint32_t i = 0; i < blockCount; ++i)
        m_nodes[i] = Node{int32_t(i), 0, base + size_t(i) * chunkSize, nullptr, nullptr};
    // An empty list is a head linked to itself, which spares append and unlink any null checks.
    // The links are addresses into m_lists and m_nodes, so neither vector may be resized
    // afterwards.
    for (int32_t k = 0; k < m_orderCount; ++k) {
        Node& head = m_lists[size_t(k)];
        head = Node{0, k + 1, nullptr, &head, &head};
    }
    // Largest runs first from the start of the region: one run per set bit
    // of the block count.
    uint32_t next = 0;
    // 13 blocks become runs of 8 at chunk 0, 4 at chunk 8 and 1 at chunk 12. Each run starts at a
    // multiple of its own length, which the buddy arithmetic in free() depends on.
    for (int32_t k = m_orderCount - 1; k >= 0; --k) {
        const uint32_t run = uint32_t(1) << k;
        while (blockCount - next >= run) {
            m_nodes[next].order = k + 1;
            append(k, &m_nodes[next]);
            next += run;
        }
    }
}

// Adds at the tail while allocate takes from the front, so runs of one size are reused in the
// order they were listed.
void CBuddyPool::append(int32_t k, Node* node)
{
    Node* head = &m_lists[size_t(k)];
    node->prev = head->prev;
    node->next = head;
    head->prev->next = node;
    head->prev = node;
}

void CBuddyPool::unlink(Node* node)
{
    node->prev->next = node->next;
    node->next->prev = node->prev;
    node->prev = nullptr;
    node->next = nullptr;
}

void* CBuddyPool::allocate(size_t* size)
{
    const size_t want = *size;
    // Rounds up without a sum that could wrap. With chunks of 1024 bytes, 2500 bytes need 3 chunks
    // and get a run of 4; a request for 0 bytes still gets one chunk.
    const size_t chunks = want / m_chunkSize + (want % m_chunkSize != 0 ? 1 : 0);
    int32_t k = 0;
    while (k < m_orderCount && (size_t(1) << k) < chunks)
        ++k;

    Node* node = nullptr;
    {
        Baskel::CSectionGuard guard(m_lock);
        // Looks for the smallest free run that is large enough. A request beyond the largest order
        // starts with k == m_orderCount and falls through to the failure below.
        int32_t j = k;
        while (j < m_orderCount && m_lists[size_t(j)].next == &m_lists[size_t(j)])
            ++j;
        if (j < m_orderCount) {
            Node* first = m_lists[size_t(j)].next;
            unlink(first);
            first->order = 0;
            uint32_t r = uint32_t(first->index);
            // To get one chunk from a free run of 8 at chunk 0, chunks 0-3, 4-5 and 6 go back to
            // the lists and chunk 7 is handed out.
            while (j > k) {
                // The lower half stays free; the upper half is split further.
                const uint32_t half = uint32_t(1) << (j - 1);
                m_nodes[r].order = j;
                append(j - 1, &m_nodes[r]);
                r += half;
                --j;
            }
            node = &m_nodes[r];
            node->order = -(k + 1);
        }
    }
    // The caller's size is left as it was on failure; on success it becomes the full length of the
    // run.
    if (node == nullptr) {
        Baskel::printInfo("CPacket No Free Space\n");
        return nullptr;
    }
    *size = (size_t(1) << k) * m_chunkSize;
    return node->address;
}

void CBuddyPool::free(void* ptr)
{
    if (ptr == nullptr)
        return;
    BASKEL_ASSERT(contains(ptr));
    const size_t offset = size_t(reinterpret_cast<uintptr_t>(ptr) - reinterpret_cast<uintptr_t>(m_base));
    BASKEL_ASSERT(offset % m_chunkSize == 0);
    int32_t id = int32_t(offset / m_chunkSize);

    Baskel::CSectionGuard guard(m_lock);
    // Only the head of an allocated run may come back; anything else (a
    // double free, a pointer into a run) would corrupt the free lists.
    BASKEL_ASSERT(m_nodes[size_t(id)].order < 0);
    // The complement undoes -(k + 1): an order of -3 gives k = 2, a run of 4 chunks.
    int32_t k = ~m_nodes[size_t(id)].order;
    m_nodes[size_t(id)].order = 0;
    // The buddy's index differs in bit k alone, and it joins only as the head of a free run of the
    // same length. If chunk 7 comes back while 6, 4-5 and 0-3 are free, the head moves to 6, 4 and
    // 0, and the run is 8 chunks again.
    while (k + 1 < m_orderCount) {
        const uint32_t buddy = uint32_t(id) ^ (uint32_t(1) << k);
        if (buddy >= m_blockCount || m_nodes[buddy].order != k + 1)
            break;
        unlink(&m_nodes[buddy]);
        m_nodes[buddy].order = 0;
        id &= ~(int32_t(1) << k);
        ++k;
    }
    m_nodes[size_t(id)].order = k + 1;
    append(k, &m_nodes[size_t(id)]);
}

bool CBuddyPool::contains(const void* ptr) const
{
    const uintptr_t p = reinterpret_cast<uintptr_t>(ptr);
    const uintptr_t base = reinterpret_cast<uintptr_t>(m_base);
    return p >= base && p - base < totalSize();
}

// The sum may be spread over many runs, so a single request of this size can still fail.
size_t CBuddyPool::freeSize() const
{
    Baskel::CSectionGuard guard(m_lock);
    size_t chunks = 0;
    for (int32_t k = 0; k < m_orderCount; ++k) {
        const Node* head = &m_lists[size_t(k)];
        for (const Node* n = head->next; n != head; n = n->next)
            chunks += size_t(1) << k;
    }
    return chunks * m_chunkSize;
}

// Entry k holds the first chunk of each free run of 2^k chunks, in list order. It is a copy and
// may be out of date once the lock is released.
std::vector<std::vector<uint32_t>> CBuddyPool::freeLists() const
{
    Baskel::CSectionGuard guard(m_lock);
    std::vector<std::vector<uint32_t>> lists(static_cast<size_t>(m_orderCount));
    for (int32_t k = 0; k < m_orderCount; ++k) {
        const Node* head = &m_lists[size_t(k)];
        for (const Node* n = head->next; n != head; n = n->next)
            lists[size_t(k)].push_back(uint32_t(n->index));
    }
    return lists;
}

// Printing happens under the lock and holds up allocate and free meanwhile.
void CBuddyPool::dump() const
{
    Baskel::CSectionGuard guard(m_lock);
    for (int32_t k = 0; k < m_orderCount; ++k) {
        const Node* head = &m_lists[size_t(k)];
        Baskel::printInfo("BufferList id:%d, order(%d) head(%p), headpre(%p)next(%p)\n", k, head->order,
                          static_cast<const void*>(head), static_cast<const void*>(head->prev),
                          static_cast<const void*>(head->next));
        for (const Node* n = head->next; n != head; n = n->next)
            Baskel::printInfo("bufflist(%d)id: %d, realIdx(%d)self(%p)order(%d) pre(%p), next(%p)\n", k, 0, n->index,
                              static_cast<const void*>(n), n->order, static_cast<const void*>(n->prev),
                              static_cast<const void*>(n->next));
    }
}

size_t CBuddyPool::managementSize() const
{
    return (size_t(m_blockCount) + size_t(m_orderCount)) * sizeof(Node);
}

}  // namespace Memory
}  // namespace Tavemo
