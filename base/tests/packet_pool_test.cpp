// Packets served whole (data, extension and record) from the packet
// manager's buddy pool: a pool of 64 chunks of 1024 bytes with 16-byte
// alignment and a memory operator that counts its calls.
#include "Memory/CPacket.h"
#include "Memory/CPacketManager.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Baskel3/Log.h"
#include "TestSupport.h"

using Tavemo::Memory::CPacket;
using Tavemo::Memory::CPacketManager;

namespace {

const size_t kTotal = 64 * 1024;
const size_t kChunk = 1024;

std::atomic<int> g_mallocCalls{0};
std::atomic<size_t> g_mallocBytes{0};
std::atomic<int> g_memcpyCalls{0};

void* countingMalloc(size_t n)
{
    ++g_mallocCalls;
    g_mallocBytes = n;
    return std::malloc(n);
}
void countingFree(void* p) { std::free(p); }
void* countingMemcpy(void* d, const void* s, size_t n)
{
    ++g_memcpyCalls;
    return std::memcpy(d, s, n);
}

// Before anything makes a packet in this program.
const bool g_configured = [] {
    CPacketManager::MemoryOperator op;
    op.malloc = Tavemo::Baskel::TFunction1<void*, size_t>(&countingMalloc);
    op.free = Tavemo::Baskel::TFunction1<void, void*>(&countingFree);
    op.memcpy = Tavemo::Baskel::TFunction3<void*, void*, const void*, size_t>(&countingMemcpy);
    CPacketManager::PoolParameter param{uint32_t(kTotal), uint32_t(kChunk), 16};
    CPacketManager::config(CPacketManager::POLICY_POOL, &op, &param);
    return true;
}();

template <class F>
std::string logOf(F fn)
{
    const int level = Tavemo::Baskel::getPrintLevel();
    Tavemo::Baskel::setPrintLevel(Tavemo::Baskel::LOG_INFO);
    testing::internal::CaptureStdout();
    fn();
    std::fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    Tavemo::Baskel::setPrintLevel(level);
    return out;
}

CPacketManager* manager()
{
    static CPacketManager* m = [] {
        CPacketManager* built = nullptr;
        logOf([&] { built = CPacketManager::instance(); });
        return built;
    }();
    return m;
}

bool inPool(const CPacket& p, size_t bytes)
{
    // The pool lies inside the one block the manager obtained; every run
    // starts on a chunk boundary.
    const uintptr_t a = reinterpret_cast<uintptr_t>(p.getBuffer());
    return a % kChunk == 0 && bytes <= kTotal;
}

TEST(PoolPolicy, ManagerBuildsThePoolOnce)
{
    ASSERT_TRUE(g_configured);
    CPacketManager* m = manager();
    EXPECT_EQ(m->policy(), CPacketManager::POLICY_POOL);
    EXPECT_EQ(m->alignment(), 16u);
    EXPECT_EQ(m->poolSize(), kTotal);
    EXPECT_EQ(m->poolFreeSize(), kTotal);
    // One chunk more than the pool, so that it can start on a chunk boundary.
    EXPECT_EQ(g_mallocCalls.load(), 1);
    EXPECT_EQ(g_mallocBytes.load(), kTotal + kChunk);

    const std::string dump = logOf([&] { m->dumpState(); });
    EXPECT_NE(dump.find("CPacketManager: dump FreeList"), std::string::npos) << dump;
    EXPECT_NE(dump.find("BufferList id:6, order(7)"), std::string::npos) << dump;
    EXPECT_NE(dump.find("bufflist(6)id: 0, realIdx(0)"), std::string::npos) << dump;

    const std::string config = logOf([] { CPacketManager::config(CPacketManager::POLICY_SYSTEM, nullptr, nullptr); });
    EXPECT_NE(config.find("Packet Manager has been configured!"), std::string::npos) << config;
    EXPECT_EQ(m->policy(), CPacketManager::POLICY_POOL);
    EXPECT_EQ(g_mallocCalls.load(), 1);
}

TEST(PoolPolicy, PacketsTakeWholeRuns)
{
    struct Case {
        size_t size;
        size_t extSize;
        size_t run;   // bytes of the run taken: data, extension and record together
    };
    const std::vector<Case> cases = {
        {0, 0, 1024}, {100, 8, 1024}, {1500, 0, 2048}, {2040, 255, 4096}, {30000, 16, 32768},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size) + " ext " + std::to_string(c.extSize));
        {
            CPacket p(c.size, c.extSize);
            ASSERT_TRUE(p.valid());
            EXPECT_EQ(p.size(), c.size);
            EXPECT_TRUE(inPool(p, c.run));
            EXPECT_EQ(manager()->poolFreeSize(), kTotal - c.run);
            // The capacity is the run minus the extension and the record.
            EXPECT_GE(p.capacity(), c.size);
            EXPECT_LE(p.capacity() + c.extSize, c.run);
            EXPECT_EQ(p.capacity() % 16, 0u);
            std::memset(p.getBuffer(), 0x11, p.capacity());
            if (c.extSize) {
                ASSERT_NE(p.getExtBuffer(), nullptr);
                EXPECT_EQ(p.getExtBuffer(), p.getBuffer() + p.capacity());
                std::memset(p.getExtBuffer(), 0x22, c.extSize);
            }
            EXPECT_EQ(p.getExtSize(), c.extSize);
            EXPECT_EQ(p.size(), c.size);
        }
        EXPECT_EQ(manager()->poolFreeSize(), kTotal);
    }
}

TEST(PoolPolicy, ExhaustedPoolGivesEmptyPackets)
{
    const std::string log = logOf([] { EXPECT_FALSE(CPacket(kTotal, 0).valid()); });
    EXPECT_NE(log.find("CPacket No Free Space"), std::string::npos) << log;
    EXPECT_NE(log.find("PacketInternal::create(): NO enough, need size(65536) ext(0)"), std::string::npos) << log;
    EXPECT_FALSE(CPacket(SIZE_MAX, 0).valid());
    EXPECT_FALSE(CPacket(SIZE_MAX - 100, 8).valid());

    std::vector<CPacket> held;
    for (size_t i = 0; i < kTotal / kChunk; ++i) {
        held.emplace_back(size_t(512), size_t(8));
        ASSERT_TRUE(held.back().valid()) << i;
    }
    EXPECT_EQ(manager()->poolFreeSize(), 0u);
    EXPECT_FALSE(CPacket(1, 0).valid());
    held[17].clear();
    CPacket again(1, 0);
    EXPECT_TRUE(again.valid());
    held.clear();
    again.clear();
    EXPECT_EQ(manager()->poolFreeSize(), kTotal);
}

// Copies between pool memory go through the configured memory operator;
// copies from outside the pool use the runtime's copy.
TEST(PoolPolicy, CopiesInsideThePoolUseTheMemoryOperator)
{
    CPacket source(64, 0);
    for (size_t i = 0; i < 64; ++i)
        source.getBuffer()[i] = uint8_t(i * 3);
    CPacket target(64, 0);
    ASSERT_TRUE(target.resize(0));

    const int before = g_memcpyCalls.load();
    EXPECT_EQ(target.putBuffer(source.getBuffer(), 32), 32u);
    EXPECT_EQ(g_memcpyCalls.load(), before + 1);
    const std::vector<uint8_t> outside(32, 0x77);
    EXPECT_EQ(target.putBuffer(outside.data(), outside.size()), 32u);
    EXPECT_EQ(g_memcpyCalls.load(), before + 1);
    EXPECT_EQ(std::memcmp(target.getBuffer(), source.getBuffer(), 32), 0);
    EXPECT_EQ(target.getBuffer()[40], 0x77);
}

TEST(PoolPolicy, WindowHoldsItsParentsRun)
{
    CPacket window;
    {
        CPacket parent(3000, 0);
        std::memset(parent.getBuffer(), 0x5C, 3000);
        window = CPacket(parent, 1000, 2000, 4);
    }
    EXPECT_EQ(manager()->poolFreeSize(), kTotal - 4096);
    for (size_t i = 0; i < window.size(); ++i)
        ASSERT_EQ(window.getBuffer()[i], 0x5C);
    window.clear();
    EXPECT_EQ(manager()->poolFreeSize(), kTotal);
}

// Packets made and dropped on several threads: no run is handed out twice
// and every run comes back.
TEST(PoolPolicy, ThreadsShareThePool)
{
    std::atomic<int> corrupt{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &corrupt] {
            remuxel_test::Rng rng(uint64_t(t) + 3);
            std::vector<CPacket> mine;
            for (int i = 0; i < 2000; ++i) {
                if (mine.size() < 4 && rng.below(2) == 0) {
                    CPacket p(size_t(rng.below(3000)), size_t(rng.below(256)));
                    if (p.valid()) {
                        std::memset(p.getBuffer(), t + 1, p.capacity());
                        mine.push_back(p);
                    }
                } else if (!mine.empty()) {
                    const CPacket& p = mine.back();
                    for (size_t b = 0; b < p.capacity(); b += 53)
                        if (p.getBuffer()[b] != t + 1) {
                            ++corrupt;
                            break;
                        }
                    mine.pop_back();
                }
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(corrupt.load(), 0);
    EXPECT_EQ(manager()->poolFreeSize(), kTotal);
}

}  // namespace
