// The packet pool's buddy system, checked against a model of its free lists
// and against invariants that hold for any buddy allocator.
#include "Memory/CBuddyPool.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <map>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"

using Tavemo::Memory::CBuddyPool;

namespace {

const size_t kChunk = 1024;

typedef std::vector<std::vector<uint32_t>> Lists;

// A region for the pool that owns its bytes.
struct Region {
    explicit Region(uint32_t blockCount) : bytes(size_t(blockCount) * kChunk), pool(bytes.data(), blockCount, kChunk) {}
    std::vector<uint8_t> bytes;
    CBuddyPool pool;
    uint32_t indexOf(const void* p) const
    {
        return uint32_t((static_cast<const uint8_t*>(p) - bytes.data()) / kChunk);
    }
};

// The same rules kept in plain containers: free list k is a queue of chunk
// indexes of free runs of 2^k chunks; runs are taken from the front and
// given back at the end.
class Model {
public:
    explicit Model(uint32_t blockCount) : m_blockCount(blockCount)
    {
        while ((uint64_t(1) << m_orders) <= blockCount)
            ++m_orders;
        m_lists.resize(m_orders);
        uint32_t next = 0;
        for (int k = m_orders - 1; k >= 0; --k)
            while (blockCount - next >= (1u << k)) {
                m_lists[k].push_back(next);
                next += 1u << k;
            }
    }

    // Chunk index of the run answered, or -1; sets the order taken.
    int64_t allocate(size_t bytes, int* order)
    {
        const uint64_t chunks = bytes / kChunk + (bytes % kChunk ? 1 : 0);
        int k = 0;
        while (k < m_orders && (uint64_t(1) << k) < chunks)
            ++k;
        int j = k;
        while (j < m_orders && m_lists[j].empty())
            ++j;
        if (j >= m_orders)
            return -1;
        uint32_t r = m_lists[j].front();
        m_lists[j].pop_front();
        for (; j > k; --j) {
            m_lists[j - 1].push_back(r);
            r += 1u << (j - 1);
        }
        *order = k;
        return r;
    }

    void release(uint32_t index, int k)
    {
        while (k + 1 < m_orders) {
            const uint32_t buddy = index ^ (1u << k);
            auto& list = m_lists[k];
            auto it = std::find(list.begin(), list.end(), buddy);
            if (buddy >= m_blockCount || it == list.end())
                break;
            list.erase(it);
            index &= ~(1u << k);
            ++k;
        }
        m_lists[k].push_back(index);
    }

    Lists lists() const
    {
        Lists out;
        for (const auto& l : m_lists)
            out.emplace_back(l.begin(), l.end());
        return out;
    }

private:
    uint32_t m_blockCount;
    int m_orders = 0;
    std::vector<std::deque<uint32_t>> m_lists;
};

// Every chunk lies in exactly one run (free or in use); every run starts at a
// multiple of its own length; the free byte count matches the free lists.
void expectInvariants(const CBuddyPool& pool, const std::map<uint32_t, int>& used)
{
    std::vector<int> cover(pool.blockCount(), 0);
    auto mark = [&](uint32_t index, int k) {
        const uint32_t run = 1u << k;
        EXPECT_EQ(index % run, 0u) << "run at " << index << " of order " << k << " is not aligned to its length";
        ASSERT_LE(uint64_t(index) + run, pool.blockCount()) << "run at " << index << " leaves the pool";
        for (uint32_t i = index; i < index + run; ++i)
            ++cover[i];
    };
    const Lists lists = pool.freeLists();
    ASSERT_EQ(lists.size(), size_t(pool.orderCount()));
    size_t freeChunks = 0;
    for (size_t k = 0; k < lists.size(); ++k)
        for (uint32_t index : lists[k]) {
            mark(index, int(k));
            freeChunks += size_t(1) << k;
        }
    size_t usedChunks = 0;
    for (const auto& run : used) {
        mark(run.first, run.second);
        usedChunks += size_t(1) << run.second;
    }
    for (uint32_t i = 0; i < pool.blockCount(); ++i)
        ASSERT_EQ(cover[i], 1) << "chunk " << i << " is covered by " << cover[i] << " runs";
    EXPECT_EQ(freeChunks + usedChunks, pool.blockCount());
    EXPECT_EQ(pool.freeSize(), freeChunks * kChunk);
}

TEST(BuddyPool, InitialLayoutTakesLargestRunsFirst)
{
    struct Case {
        uint32_t blockCount;
        int32_t orderCount;
        Lists lists;
    };
    const std::vector<Case> cases = {
        {1, 1, {{0}}},
        {2, 2, {{}, {0}}},
        {6, 3, {{}, {4}, {0}}},
        {7, 3, {{6}, {4}, {0}}},
        {8, 4, {{}, {}, {}, {0}}},
        {13, 4, {{12}, {}, {8}, {0}}},
        {2048, 12, {{}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("blocks " + std::to_string(c.blockCount));
        Region region(c.blockCount);
        EXPECT_EQ(region.pool.orderCount(), c.orderCount);
        EXPECT_EQ(region.pool.freeLists(), c.lists);
        EXPECT_EQ(region.pool.freeSize(), size_t(c.blockCount) * kChunk);
        EXPECT_EQ(region.pool.totalSize(), size_t(c.blockCount) * kChunk);
    }
}

TEST(BuddyPool, OneChunkSplitsEightIntoFourTwoOneAndMergesBack)
{
    Region region(8);
    size_t size = 1;
    void* p = region.pool.allocate(&size);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(region.indexOf(p), 7u);
    EXPECT_EQ(size, kChunk);
    EXPECT_EQ(region.pool.freeLists(), (Lists{{6}, {4}, {0}, {}}));
    EXPECT_EQ(region.pool.freeSize(), 7 * kChunk);
    region.pool.free(p);
    EXPECT_EQ(region.pool.freeLists(), (Lists{{}, {}, {}, {0}}));
}

TEST(BuddyPool, GrantedSizeIsThePowerOfTwoRun)
{
    struct Case {
        size_t asked;
        size_t granted;
    };
    const std::vector<Case> cases = {
        {0, 1024}, {1, 1024}, {1024, 1024}, {1025, 2048}, {1500, 2048}, {2048, 2048}, {3000, 4096}, {8192, 8192},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("asked " + std::to_string(c.asked));
        Region region(8);
        size_t size = c.asked;
        void* p = region.pool.allocate(&size);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(size, c.granted);
        // The whole run is usable (ASan would catch a run that leaves the region).
        std::memset(p, 0xA5, size);
        region.pool.free(p);
        EXPECT_EQ(region.pool.freeSize(), 8 * kChunk);
    }
}

TEST(BuddyPool, FailuresAnswerNullAndLeaveThePoolAlone)
{
    struct Case {
        const char* name;
        uint32_t blockCount;
        size_t asked;
    };
    // Sizes whose chunk count needs more than 32 bits must not wrap to a small run.
    const std::vector<Case> cases = {
        {"larger than the pool", 8, 8 * kChunk + 1},
        {"no run of that order in a pool of six", 6, 5 * kChunk},
        {"largest size", 8, SIZE_MAX},
        {"2^32 chunks and one byte", 8, (size_t(1) << 42) + 1},
        {"2^32 chunks", 8, size_t(1) << 42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Region region(c.blockCount);
        const Lists before = region.pool.freeLists();
        size_t size = c.asked;
        EXPECT_EQ(region.pool.allocate(&size), nullptr);
        EXPECT_EQ(size, c.asked);
        EXPECT_EQ(region.pool.freeLists(), before);
    }

    // An exhausted pool answers null until a run comes back.
    Region region(4);
    std::vector<void*> runs;
    for (int i = 0; i < 4; ++i) {
        size_t size = kChunk;
        runs.push_back(region.pool.allocate(&size));
        ASSERT_NE(runs.back(), nullptr);
    }
    size_t size = 1;
    EXPECT_EQ(region.pool.allocate(&size), nullptr);
    EXPECT_EQ(region.pool.freeSize(), 0u);
    region.pool.free(runs[2]);
    size = 1;
    EXPECT_EQ(region.pool.allocate(&size), runs[2]);
    for (void* p : runs)
        region.pool.free(p);
    EXPECT_EQ(region.pool.freeLists(), (Lists{{}, {}, {0}}));
    region.pool.free(nullptr);
    EXPECT_EQ(region.pool.freeLists(), (Lists{{}, {}, {0}}));
}

// Random allocations and frees, each step compared with the model (the same
// run answered, the same free lists) and checked against the invariants; the
// bytes of every run carry a tag that must survive until the run is freed,
// which catches overlapping runs. After all frees the initial layout is back.
TEST(BuddyPool, RandomAllocFreeFollowsTheModel)
{
    const std::vector<uint32_t> blockCounts = {1, 2, 6, 7, 8, 13, 64, 100};
    for (uint32_t blockCount : blockCounts)
        for (uint64_t seed = 1; seed <= 4; ++seed) {
            SCOPED_TRACE("blocks " + std::to_string(blockCount) + " seed " + std::to_string(seed));
            Region region(blockCount);
            Model model(blockCount);
            const Lists initial = region.pool.freeLists();
            ASSERT_EQ(initial, model.lists());
            remuxel_test::Rng rng(seed * 7919 + blockCount);
            std::map<uint32_t, int> used;   // chunk index -> order
            std::map<uint32_t, uint8_t> tags;
            uint8_t nextTag = 1;
            auto checkTag = [&](uint32_t index) {
                const uint8_t* p = region.bytes.data() + size_t(index) * kChunk;
                const size_t len = kChunk << used[index];
                for (size_t i = 0; i < len; i += 97)
                    ASSERT_EQ(p[i], tags[index]) << "run at " << index << " was overwritten";
            };
            for (int step = 0; step < 600; ++step) {
                const bool doAlloc = used.empty() || rng.below(100) < 55;
                if (doAlloc) {
                    // Mostly small requests, sometimes up to the whole pool and beyond.
                    const size_t maxBytes = rng.below(10) == 0 ? size_t(blockCount + 2) * kChunk : 4 * kChunk;
                    const size_t asked = size_t(rng.below(maxBytes + 1));
                    int order = -1;
                    const int64_t expected = model.allocate(asked, &order);
                    size_t size = asked;
                    void* p = region.pool.allocate(&size);
                    if (expected < 0) {
                        ASSERT_EQ(p, nullptr) << "step " << step;
                        ASSERT_EQ(size, asked);
                    } else {
                        ASSERT_NE(p, nullptr) << "step " << step;
                        ASSERT_EQ(region.indexOf(p), uint32_t(expected)) << "step " << step;
                        ASSERT_EQ(size, kChunk << order);
                        ASSERT_GE(size, asked);
                        used[uint32_t(expected)] = order;
                        tags[uint32_t(expected)] = nextTag;
                        std::memset(p, nextTag, size);
                        nextTag = uint8_t(nextTag % 250 + 1);
                    }
                } else {
                    auto it = used.begin();
                    std::advance(it, long(rng.below(used.size())));
                    const uint32_t index = it->first;
                    checkTag(index);
                    region.pool.free(region.bytes.data() + size_t(index) * kChunk);
                    model.release(index, it->second);
                    used.erase(it);
                    tags.erase(index);
                }
                ASSERT_EQ(region.pool.freeLists(), model.lists()) << "step " << step;
                ASSERT_NO_FATAL_FAILURE(expectInvariants(region.pool, used)) << "step " << step;
            }
            for (const auto& run : used) {
                checkTag(run.first);
                region.pool.free(region.bytes.data() + size_t(run.first) * kChunk);
            }
            EXPECT_EQ(region.pool.freeLists(), initial);
            EXPECT_EQ(region.pool.freeSize(), region.pool.totalSize());
        }
}

// Several threads allocate and free at once; each fills its runs with its own
// tag and checks them before giving them back, so two threads handed
// overlapping runs would see each other's bytes.
TEST(BuddyPool, ThreadsNeverShareARun)
{
    Region region(64);
    const Lists initial = region.pool.freeLists();
    std::atomic<int> overlaps{0};
    std::atomic<int> granted{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            remuxel_test::Rng rng(uint64_t(t) + 11);
            const uint8_t tag = uint8_t(t + 1);
            std::vector<std::pair<uint8_t*, size_t>> mine;
            for (int step = 0; step < 3000; ++step) {
                if (mine.empty() || rng.below(2) == 0) {
                    size_t size = size_t(rng.below(3 * kChunk)) + 1;
                    uint8_t* p = static_cast<uint8_t*>(region.pool.allocate(&size));
                    if (p) {
                        std::memset(p, tag, size);
                        mine.emplace_back(p, size);
                        ++granted;
                    }
                } else {
                    const size_t i = size_t(rng.below(mine.size()));
                    for (size_t b = 0; b < mine[i].second; b += 61)
                        if (mine[i].first[b] != tag) {
                            ++overlaps;
                            break;
                        }
                    region.pool.free(mine[i].first);
                    mine.erase(mine.begin() + long(i));
                }
            }
            for (auto& run : mine)
                region.pool.free(run.first);
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_GT(granted.load(), 1000);
    EXPECT_EQ(region.pool.freeLists(), initial);
    EXPECT_EQ(region.pool.freeSize(), region.pool.totalSize());
}

// Giving back something that is not an allocated run would corrupt the free
// lists; the pool ends the process instead.
TEST(BuddyPoolDeathTest, ForeignPointersEndTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        size_t offset;   // from the start of the allocated run
        bool freeFirst;
    };
    const std::vector<Case> cases = {
        {"double free", 0, true},
        {"pointer inside a run", 16, false},
        {"second chunk of a run", kChunk, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(
            {
                Region region(8);
                size_t size = 2 * kChunk;
                uint8_t* p = static_cast<uint8_t*>(region.pool.allocate(&size));
                if (c.freeFirst)
                    region.pool.free(p);
                region.pool.free(p + c.offset);
            },
            "Internal Program Error - assertion");
    }
    std::vector<uint8_t> outside(kChunk);
    EXPECT_DEATH(
        {
            Region region(8);
            region.pool.free(outside.data());
        },
        "Internal Program Error - assertion");
}

}  // namespace
