// A packet manager configured with nothing set up (policy 4): packets from
// the manager cannot be made, while windows and wrapped buffers still work.
// Also the configuration checks that end the process.
#include "Memory/CPacket.h"
#include "Memory/CPacketManager.h"

#include <vector>

#include <gtest/gtest.h>

#include "Baskel3/Log.h"

using Tavemo::Memory::CPacket;
using Tavemo::Memory::CPacketManager;

namespace {

const bool g_configured = [] {
    CPacketManager::config(CPacketManager::POLICY_NONE, nullptr, nullptr);
    return true;
}();

template <class F>
std::string logOf(int level, F fn)
{
    const int old = Tavemo::Baskel::getPrintLevel();
    Tavemo::Baskel::setPrintLevel(level);
    testing::internal::CaptureStdout();
    fn();
    std::fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    Tavemo::Baskel::setPrintLevel(old);
    return out;
}

TEST(NoPolicy, ManagerPacketsFailOthersWork)
{
    ASSERT_TRUE(g_configured);
    const std::string log =
        logOf(Tavemo::Baskel::LOG_DEBUG, [] { EXPECT_FALSE(CPacket(10, 0).valid()); });
    EXPECT_NE(log.find("tracepoint:"), std::string::npos) << log;

    CPacketManager* m = CPacketManager::instance();
    EXPECT_EQ(m->policy(), CPacketManager::POLICY_NONE);
    EXPECT_EQ(m->poolSize(), 0u);
    EXPECT_EQ(m->poolFreeSize(), 0u);
    EXPECT_EQ(logOf(Tavemo::Baskel::LOG_DEBUG, [&] { m->dumpState(); }), "");

    std::vector<uint8_t> bytes(64, 0);
    CPacket wrapped(bytes.data(), bytes.size(), Tavemo::Memory::PacketReleaseProc());
    ASSERT_TRUE(wrapped.valid());
    ASSERT_TRUE(wrapped.resize(0));
    const uint8_t text[4] = {1, 2, 3, 4};
    EXPECT_EQ(wrapped.putBuffer(text, 4), 4u);
    CPacket window(wrapped, 1, 3, 1);
    ASSERT_TRUE(window.valid());
    EXPECT_EQ(window.getBuffer()[0], 2);
}

// Pool parameters the pool cannot work with, and memory operators with a
// missing operation, end the process before anything is built.
TEST(NoPolicyDeathTest, InvalidConfigurationEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        CPacketManager::PoolParameter param;
    };
    const std::vector<Case> cases = {
        {"chunk below 1024", {4096, 512, 4}},
        {"total not a multiple of the chunk", {5000, 1024, 4}},
        {"alignment below 4", {4096, 1024, 2}},
        {"chunk not a power of two", {3072, 1536, 4}},
        {"empty pool", {0, 1024, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DEATH(CPacketManager::config(CPacketManager::POLICY_KEEP, nullptr, &c.param),
                     "Internal Program Error - assertion");
    }
    CPacketManager::MemoryOperator op;
    CPacketManager::getDefaultMemoryOperator(&op);
    op.free = Tavemo::Baskel::TFunction1<void, void*>();
    EXPECT_DEATH(CPacketManager::config(CPacketManager::POLICY_KEEP, &op, nullptr),
                 "Internal Program Error - assertion");
}

}  // namespace
