// Packets whose data areas come from the buddy pool while their records and
// extension areas come from the C runtime: a pool of 16 chunks of 1024 bytes.
#include "Memory/CPacket.h"
#include "Memory/CPacketManager.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "Baskel3/Log.h"

using Tavemo::Memory::CPacket;
using Tavemo::Memory::CPacketManager;

namespace {

const size_t kTotal = 16 * 1024;

const bool g_configured = [] {
    CPacketManager::PoolParameter param{uint32_t(kTotal), 1024, 4};
    CPacketManager::config(CPacketManager::POLICY_POOL_DATA, nullptr, &param);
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

TEST(PoolDataPolicy, DataAreasAreWholeRuns)
{
    ASSERT_TRUE(g_configured);
    struct Case {
        size_t size;
        size_t extSize;
        size_t capacity;   // the run granted for the data
    };
    const std::vector<Case> cases = {{1, 0, 1024}, {100, 8, 1024}, {1500, 8, 2048}, {4096, 255, 4096},
                                     {16384, 0, 16384}};
    for (const Case& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size));
        {
            CPacket p(c.size, c.extSize);
            ASSERT_TRUE(p.valid());
            EXPECT_EQ(p.size(), c.size);
            EXPECT_EQ(p.capacity(), c.capacity);
            EXPECT_EQ(CPacketManager::instance()->poolFreeSize(), kTotal - c.capacity);
            std::memset(p.getBuffer(), 0x31, p.capacity());
            EXPECT_EQ(p.getExtSize(), c.extSize);
            if (c.extSize) {
                ASSERT_NE(p.getExtBuffer(), nullptr);
                std::memset(p.getExtBuffer(), 0x32, c.extSize);
            }
        }
        EXPECT_EQ(CPacketManager::instance()->poolFreeSize(), kTotal);
    }
}

TEST(PoolDataPolicy, EmptyDataAreaTakesNoRun)
{
    CPacket p(0, 4);
    ASSERT_TRUE(p.valid());
    EXPECT_EQ(p.capacity(), 0u);
    EXPECT_EQ(p.getBuffer(), nullptr);
    EXPECT_NE(p.getExtBuffer(), nullptr);
    EXPECT_EQ(CPacketManager::instance()->poolFreeSize(), kTotal);
    const uint8_t byte = 1;
    EXPECT_EQ(p.putBuffer(&byte, 1), 0u);
    EXPECT_FALSE(CPacket(p, 0, 0, 0).valid());
}

TEST(PoolDataPolicy, ManagerStateAndExhaustion)
{
    CPacketManager* m = CPacketManager::instance();
    EXPECT_EQ(m->policy(), CPacketManager::POLICY_POOL_DATA);
    EXPECT_EQ(m->poolSize(), kTotal);
    const std::string dump = logOf([&] { m->dumpState(); });
    EXPECT_NE(dump.find("CPacketManager dump: SYS Policy"), std::string::npos) << dump;

    const std::string log = logOf([] { EXPECT_FALSE(CPacket(kTotal + 1, 3).valid()); });
    EXPECT_NE(log.find("PacketInternal::create(): 2 NO enough, need size(16385) ext(3)"), std::string::npos) << log;
    EXPECT_FALSE(CPacket(SIZE_MAX, 0).valid());

    std::vector<CPacket> held;
    for (int i = 0; i < 8; ++i)
        held.emplace_back(size_t(2000), size_t(0));
    EXPECT_EQ(m->poolFreeSize(), 0u);
    EXPECT_FALSE(CPacket(1, 0).valid());
    held.clear();
    EXPECT_EQ(m->poolFreeSize(), kTotal);
}

}  // namespace
