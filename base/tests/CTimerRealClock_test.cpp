// Timers on the system's clock: they fire, repeat and stop. Only counts are
// checked, with generous waits; no duration is measured.
#include "Baskel3/CTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace Tavemo::Baskel;

namespace {

// The condition is tested before the deadline, so one that already holds returns without sleeping;
// after 30 seconds the answer is false, so a timer that fails to fire cannot hang the run.
bool waitUntil(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::atomic<int> g_oneShot{0};
std::atomic<int> g_periodic{0};

void oneShot(uint32_t) { g_oneShot.fetch_add(1); }
void periodic(uint32_t) { g_periodic.fetch_add(1); }

TEST(CTimerRealClock, OneShotAndPeriodicTimersFireAndStop)
{
    CTimer once("RealOnce");
    CTimer repeated("RealPeriodic");
    ASSERT_TRUE(once.start(CTimer::Proc(&oneShot), 30));
    ASSERT_TRUE(repeated.start(CTimer::Proc(&periodic), 20, 20));
    // The periodic count may pass 5 between two polls, hence the lower bound; the one-shot count
    // must be exactly 1.
    EXPECT_TRUE(waitUntil([] { return g_oneShot.load() == 1 && g_periodic.load() >= 5; }));
    EXPECT_TRUE(once.isCalled());
    EXPECT_TRUE(repeated.stopAndWait());
    // Read after stopAndWait has returned, so a callback that was running at the stop is already
    // counted. The 100 ms that follow span five periods of 20 ms.
    const int calls = g_periodic.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(g_periodic.load(), calls) << "no call after stopAndWait";
    EXPECT_EQ(g_oneShot.load(), 1);
}

}  // namespace
