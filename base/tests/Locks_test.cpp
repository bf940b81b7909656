/*
 * Exercises the two mutexes, the thread-local slot and the counting semaphore with real threads.
 * Semaphores or joins fix the order of events where a test needs one, and the contention tests
 * compare a final count with the exact product of threads and rounds. Log lines are captured
 * through a print function, so that a refused leave can be recognised by its message. The last
 * test expects a negative initial count to end the process.
 */
#include "Baskel3/CReentrantMutex.h"
#include "Baskel3/CSectionMutex.h"
#include "Baskel3/CSemaphore.h"
#include "Baskel3/CThreadLocalSlot.h"
#include "Baskel3/Log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace Tavemo::Baskel;

namespace {

// Guards g_logLines, because a line can be printed by a thread other than the one that searches.
std::mutex g_logLock;
std::vector<std::string> g_logLines;

void captureLine(const char* line)
{
    std::lock_guard<std::mutex> lock(g_logLock);
    g_logLines.emplace_back(line);
}

// Matches a part of a line, so the header fields printed around the message do not matter. Lines
// are never cleared, so a match may come from earlier in the run.
bool logged(const std::string& part)
{
    std::lock_guard<std::mutex> lock(g_logLock);
    for (const std::string& l : g_logLines)
        if (l.find(part) != std::string::npos)
            return true;
    return false;
}

}  // namespace

TEST(CSectionMutex, TryEnterByHolderAndByOthers)
{
    CSectionMutex m;
    // Both start at 0: held tells the main thread that the mutex is taken, and release keeps the
    // holder inside until the failed tryEnter has been checked.
    CSemaphore held(0), release(0);
    std::thread holder([&] {
        m.enter();
        EXPECT_TRUE(m.tryEnter());  // the holder enters again
        // Goes from two levels to one, so the mutex is still held when held is posted.
        m.leave();
        held.post();
        release.pend();
        m.leave();
    });
    held.pend();
    EXPECT_FALSE(m.tryEnter());
    release.post();
    holder.join();
    EXPECT_TRUE(m.tryEnter());
    // The holder has been joined and both its levels are gone, so this single leave matches the
    // single tryEnter.
    EXPECT_TRUE(m.leave());
}

TEST(CSectionMutex, GuardSerialisesIncrements)
{
    CSectionMutex m;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                CSectionGuard guard(m);
                // The second guard on the same thread would block forever if the mutex were not
                // reentrant.
                CSectionGuard nested(m);
                // A plain long, so updates lost through a broken lock would leave the total below
                // 120000.
                ++counter;
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(counter, 6 * 20000);
}

// Entered three times, the mutex needs three leaves before another thread gets in.
TEST(CReentrantMutex, ThreeEntersNeedThreeLeaves)
{
    CReentrantMutex m;
    std::atomic<bool> entered{false};
    m.enter();
    m.enter();
    m.enter();
    std::thread other([&] {
        // Blocks until the main thread has made its third leave, so entered can only turn true
        // after that.
        m.enter();
        entered = true;
        m.leave();
    });
    // Two leaves bring the depth from three to one, which must still keep the other thread out.
    m.leave();
    m.leave();
    // The other thread must still be shut out; a short pause gives it the
    // chance to get in wrongly.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(entered);
    m.leave();
    other.join();
    EXPECT_TRUE(entered);
}

TEST(CReentrantMutex, NestedUseUnderContention)
{
    CReentrantMutex m;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                CReentrantGuard a(m);
                {
                    CReentrantGuard b(m);
                    CReentrantGuard c(m);
                    ++counter;
                }
                // Runs after b and c have left but while a still holds the mutex. If the inner
                // leaves released it too early, this increment would race and the total could miss
                // 120000.
                ++counter;
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(counter, 2 * 6 * 10000);
}

TEST(CReentrantMutex, LeaveByAnotherThreadIsRefused)
{
    attachPrintProc(PrintProc(&captureLine));
    CReentrantMutex m;
    m.enter();
    // Starts as true, so the false checked below must come from leave itself.
    bool result = true;
    std::thread other([&] { result = m.leave(); });
    other.join();
    EXPECT_FALSE(result);
    EXPECT_TRUE(logged("does not own it"));
    // The refused call must not have used up the owner's level, so the owner's own leave still
    // succeeds.
    EXPECT_TRUE(m.leave());
    // Still usable by others.
    std::thread again([&] {
        m.enter();
        m.leave();
    });
    again.join();
    detachPrintProc(PrintProc(&captureLine));
}

TEST(CThreadLocalSlot, ValuesArePerThread)
{
    CThreadLocalSlot slot;
    ASSERT_TRUE(slot.valid());
    // A non-null start value proves that fetch writes the null and does not merely leave the
    // variable alone.
    void* value = reinterpret_cast<void*>(1);
    EXPECT_TRUE(slot.fetch(value));
    EXPECT_EQ(value, nullptr);  // never stored on this thread

    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    // Counting from 1 keeps the stored values non-null and apart: thread 1 uses 100000 to 104999,
    // thread 8 uses 800000 to 804999. A value leaking between threads is therefore a mismatch.
    for (intptr_t t = 1; t <= 8; ++t)
        threads.emplace_back([&slot, &mismatches, t] {
            void* v = reinterpret_cast<void*>(1);
            if (!slot.fetch(v) || v != nullptr)
                ++mismatches;
            for (intptr_t i = 0; i < 5000; ++i) {
                const intptr_t mine = t * 100000 + i;
                if (!slot.store(reinterpret_cast<void*>(mine)))
                    ++mismatches;
                std::this_thread::yield();
                if (!slot.fetch(v) || reinterpret_cast<intptr_t>(v) != mine)
                    ++mismatches;
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(mismatches, 0);
    EXPECT_TRUE(slot.fetch(value));
    EXPECT_EQ(value, nullptr);
}

// Once the system has no key left, a slot stays invalid: stores fail and
// fetches leave the out-parameter alone.
TEST(CThreadLocalSlot, SlotWithoutKeyIsInvalid)
{
    std::vector<std::unique_ptr<CThreadLocalSlot>> slots;
    // The bound keeps the loop finite if keys never run out; the assertion on the last slot then
    // fails.
    while (slots.size() < 5000) {
        slots.emplace_back(new CThreadLocalSlot);
        if (!slots.back()->valid())
            break;
    }
    CThreadLocalSlot& last = *slots.back();
    ASSERT_FALSE(last.valid());
    void* value = reinterpret_cast<void*>(0x1234);
    EXPECT_FALSE(last.store(reinterpret_cast<void*>(5)));
    EXPECT_FALSE(last.fetch(value));
    EXPECT_EQ(value, reinterpret_cast<void*>(0x1234));
    // Destroys the slots and so gives their keys back, which the valid fresh slot proves. The
    // reference last dangles from here on.
    slots.clear();
    CThreadLocalSlot fresh;
    EXPECT_TRUE(fresh.valid());
}

TEST(CSemaphore, CountsWithoutWaiting)
{
    CSemaphore s(0);
    EXPECT_EQ(s.tryPend(), -1);
    // A wait of zero milliseconds gives up at once, just like tryPend.
    EXPECT_EQ(s.pend(0u), -1);
    EXPECT_EQ(s.post(), 0);
    EXPECT_EQ(s.tryPend(), 0);
    EXPECT_EQ(s.tryPend(), -1);
    EXPECT_EQ(s.post(), 0);
    EXPECT_EQ(s.pend(0u), 0);

    CSemaphore two(2);
    EXPECT_EQ(two.pend(), 0);
    EXPECT_EQ(two.pend(), 0);
    EXPECT_EQ(two.tryPend(), -1);

    CSemaphore full(CSemaphore::kMaxCount);
    // At the maximum a post is refused and the count stays; taking one makes room for one more.
    EXPECT_EQ(full.post(), -1);
    EXPECT_EQ(full.tryPend(), 0);
    EXPECT_EQ(full.post(), 0);
}

TEST(CSemaphore, TimedPendGivesUpAfterItsTime)
{
    CSemaphore s(0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(s.pend(50u), -1);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));

    std::thread poster([&s] { s.post(); });
    // The minute is only an upper bound, as the wait ends when the post arrives. It also works if
    // the post came first, since the count is kept.
    EXPECT_EQ(s.pend(60000u), 0);
    poster.join();
}

// Every count posted by the producers is taken exactly once.
TEST(CSemaphore, ProducersAndConsumers)
{
    CSemaphore s(0);
    const int kPerProducer = 20000;
    std::atomic<int> taken{0};
    std::vector<std::thread> threads;
    for (int p = 0; p < 3; ++p)
        threads.emplace_back([&] {
            for (int i = 0; i < kPerProducer; ++i)
                ASSERT_EQ(s.post(), 0);
        });
    for (int c = 0; c < 3; ++c)
        threads.emplace_back([&, c] {
            // Three consumers take 20000 each, exactly what three producers post, so the blocking
            // pend always gets its count in the end.
            for (int i = 0; i < kPerProducer; ++i) {
                // Mix the three waiting forms; the timed one retries on expiry.
                if (c == 0)
                    ASSERT_EQ(s.pend(), 0);
                else if (c == 1)
                    while (s.pend(10u) != 0) {
                    }
                else
                    while (s.tryPend() != 0)
                        std::this_thread::yield();
                ++taken;
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(taken, 3 * kPerProducer);
    // Nothing is left over, so no post was counted twice.
    EXPECT_EQ(s.tryPend(), -1);
}

TEST(CSemaphoreDeathTest, NegativeInitialCountEndsTheProcess)
{
    // This style runs the test program afresh for the child, which avoids forking a process that
    // may have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(CSemaphore(-1), "Internal Program Error - assertion .* failed .*m_internal->m_handle");
}
