// The parsing library's mutex, scope guard and thread, and the table that
// creates stream parsers.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "CLQMutex.h"
#include "CLQThread.h"
#include "ParserMethod/StreamParserTable.h"

using namespace Tavemo::Lindqual;

namespace {

TEST(LQMutex, GuardsACounterAndMayBeTakenAgainByItsHolder)
{
    CLQMutex mutex;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                CLQAutoMutexLock outer(mutex);
                CLQAutoMutexLock inner(mutex);  // the same thread enters again
                ++counter;
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(40000, counter);

    CLQAutoMutexLock guard(mutex);
    guard.Unlock();
    guard.Unlock();  // a second unlock does nothing
    std::thread other([&] {
        CLQAutoMutexLock taken(mutex);  // would block if still held
    });
    other.join();
}

class CountingThread : public CLQThread {
public:
    ~CountingThread() override { Join(); }
    std::atomic<int> runs{0};

protected:
    void ThreadProc() override { ++runs; }
};

// Loops until Join asks it to stop.
class LoopingThread : public CLQThread {
public:
    ~LoopingThread() override { Join(); }
    std::atomic<long> turns{0};

protected:
    void ThreadProc() override
    {
        while (IsRunning()) {
            ++turns;
            std::this_thread::yield();
        }
    }
};

TEST(LQThread, RunsThreadProcOnceAndJoins)
{
    CountingThread thread;
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(0, thread.Join());  // not started
    ASSERT_TRUE(thread.Start());
    EXPECT_FALSE(thread.Start());  // already started
    EXPECT_EQ(0, thread.Join());
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(1, thread.runs.load());
    EXPECT_EQ(0, thread.Join());
    // Once joined it may run again.
    ASSERT_TRUE(thread.Start());
    EXPECT_EQ(0, thread.Join());
    EXPECT_EQ(2, thread.runs.load());
}

TEST(LQThread, JoinStopsALoopingThread)
{
    LoopingThread thread;
    ASSERT_TRUE(thread.Start());
    while (thread.turns.load() < 10) {
        std::this_thread::yield();
    }
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_EQ(0, thread.Join());
    const long turns = thread.turns.load();
    EXPECT_EQ(turns, thread.turns.load());
}

class SelfJoiningThread : public CLQThread {
public:
    ~SelfJoiningThread() override { Join(); }
    std::atomic<int> answer{0};

protected:
    void ThreadProc() override { answer = Join(); }
};

TEST(LQThread, AThreadCannotJoinItself)
{
    SelfJoiningThread thread;
    ASSERT_TRUE(thread.Start());
    // The wait fails inside the thread; the owner's join still succeeds.
    while (thread.answer.load() == 0) {
        std::this_thread::yield();
    }
    EXPECT_NE(0, thread.answer.load());
}

TEST(StreamParserTable, CodesWithoutARowGiveNoParser)
{
    // Kinds that never get a stream parser (0 is "detect", 10 a capability
    // row only, 16 CGI, 19 Matroska, 136 a vendor without parser).
    const int32_t codes[] = {0, 10, 16, 19, 136, -1, 1000};
    for (int32_t code : codes) {
        SCOPED_TRACE(code);
        EXPECT_EQ(nullptr, CreateStreamParser(code));
        EXPECT_FALSE(HasStreamParser(code));
    }
}

}  // namespace
