// Timers against a fake clock that only the test moves. A timer that must not
// fire yet is checked with a "sentinel" timer due just before the moment in
// question: once the sentinel has run, the manager has looked at the other
// timer at that clock. Waits are generous and only ever end early; nothing
// measures durations.
#include "Baskel3/CThread.h"
#include "Baskel3/CThreadManager.h"
#include "Baskel3/CTime.h"
#include "Baskel3/CTimer.h"
#include "Baskel3/CTimerManager.h"
#include "Baskel3/Log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace Tavemo::Baskel;

namespace {

// Starts far above the monotonic clock, so it never answers less than the
// manager read before; only ever moves forward.
std::atomic<uint64_t> g_now{CTime::getCurrentMilliSecond() + 1000000000ull};

// Handed to the timer manager as its clock. It can be asked from the manager's threads while a
// test moves the time, which is why g_now is atomic.
uint64_t fakeNow()
{
    return g_now.load();
}

// The comma expression makes the clock replacement a side effect of initialising this constant. It
// stands below g_now because initialisation within one file follows the order of definition, so
// the clock has its start value before the manager can ask for it.
const bool g_fakeClockInstalled = (CTimerManager::replaceClock(CTimerManager::Clock(&fakeNow)), true);

// Only changes the number that fakeNow answers and tells nobody about it. A caller therefore has
// to wait for the effect, by polling or through a sentinel timer.
void advance(uint64_t milliseconds)
{
    g_now.fetch_add(milliseconds);
}

// The limit is in real seconds on the steady clock, since the fake clock stands still while a test
// waits.
bool waitUntil(const std::function<bool()>& done, int seconds = 20)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A gate that callbacks wait at until the test opens it.
class Gate {
public:
    // The number of waiters only grows, so it counts arrivals rather than callbacks held at the
    // moment. Once the gate is open, later arrivals are counted and pass straight through.
    void wait()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        ++m_waiting;
        // Callbacks and the test sleep on the same condition variable with different predicates,
        // so all are woken and each checks its own.
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
    }
    void open()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_open = true;
        m_changed.notify_all();
    }
    // Lets a test continue only when a callback has really started and is held. Answers false
    // after 20 real seconds.
    bool waitForWaiters(int count)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_waiting >= count; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_waiting = 0;
    bool m_open = false;
};

// Counts calls and keeps the parameters; optionally runs a hook first.
struct Calls {
    std::atomic<int> count{0};
    std::mutex lock;
    std::vector<uint32_t> parameters;
    std::vector<int> threads;
    // Receives the number of the call, starting at 1. It is read without the lock, so it must be
    // set before the timer is started.
    std::function<void(int call)> hook;

    void onTimer(uint32_t parameter)
    {
        // The number comes from calls already finished, which works as long as calls on one object
        // do not overlap. While call 1 is held in its hook, count is still 0.
        const int call = count.load() + 1;
        if (hook)
            hook(call);
        {
            std::lock_guard<std::mutex> guard(lock);
            parameters.push_back(parameter);
            threads.push_back(CThread::currentThreadId());
        }
        // Raised last, so a test that sees the count at n can read the n entries of parameters and
        // threads, and whatever the hook wrote, without taking the lock.
        count.fetch_add(1);
    }
    CTimer::Proc proc() { return CTimer::Proc(&Calls::onTimer, this); }
    bool reaches(int n) { return waitUntil([&] { return count.load() >= n; }); }
};

// Moves the clock by `milliseconds` (2 or more) and returns once the manager
// has handed out every call due before the new time: a sentinel started
// now and due one millisecond earlier comes after all of them.
void advanceAndSettle(uint64_t milliseconds)
{
    // With 1 the sentinel would get delay 0, which runs at once without any movement of the clock
    // and would prove nothing.
    ASSERT_GE(milliseconds, 2u);
    // Declared before the sentinel and so destroyed after it, which keeps the callback's target
    // alive for as long as the timer exists.
    Calls calls;
    CTimer sentinel("Sentinel");
    // Must be started before the clock moves, because the due time counts from the current clock.
    // For 100 ms at time T the sentinel is due at T+99 and the clock goes to T+100; a timer due at
    // T+100 has then been looked at but is not yet past its time.
    ASSERT_TRUE(sentinel.start(calls.proc(), static_cast<uint32_t>(milliseconds - 1)));
    advance(milliseconds);
    ASSERT_TRUE(waitUntil([&] { return calls.count.load() == 1; })) << "the manager did not reach the sentinel";
}

TEST(CTimer, OneShotFiresOnceAfterItsDelay)
{
    Calls calls;
    CTimer timer("OneShot");
    EXPECT_FALSE(timer.isStarted());
    EXPECT_STREQ(timer.name(), "OneShot");
    ASSERT_TRUE(timer.start(calls.proc(), 100, 0, 42));
    EXPECT_TRUE(timer.isStarted());

    advanceAndSettle(100);   // 100 ms passed: due only once the clock is past it
    EXPECT_EQ(calls.count.load(), 0);
    EXPECT_FALSE(timer.isCalled());

    // The clock is now at 101 and past the due time of 100.
    advance(1);
    ASSERT_TRUE(calls.reaches(1));
    EXPECT_TRUE(timer.isCalled());
    EXPECT_FALSE(timer.isStarted());
    // Leaves ample room for a wrong second call before the count is read again.
    advanceAndSettle(1000);
    EXPECT_EQ(calls.count.load(), 1);
    EXPECT_EQ(calls.parameters, std::vector<uint32_t>{42});
    EXPECT_NE(calls.threads[0], CThread::currentThreadId()) << "callbacks run on a worker";
}

TEST(CTimer, TimersFireInTheOrderOfTheirTimes)
{
    struct Row {
        const char* name;
        uint32_t delay;
    };
    const std::vector<Row> rows = {{"thirty", 30}, {"ten", 10}, {"twenty", 20}, {"twenty too", 20}};
    std::vector<std::unique_ptr<Calls>> calls;
    std::vector<std::unique_ptr<CTimer>> timers;
    for (const Row& row : rows) {
        calls.emplace_back(new Calls);
        timers.emplace_back(new CTimer(row.name));
        ASSERT_TRUE(timers.back()->start(calls.back()->proc(), row.delay));
    }
    // Lists the timers that have fired in the order of the rows, not of the calls. The firing
    // order shows from the names that are added at each step.
    auto fired = [&] {
        std::string names;
        for (std::size_t i = 0; i < rows.size(); ++i)
            names += calls[i]->count.load() ? std::string(rows[i].name) + ";" : "";
        return names;
    };
    struct Step {
        uint64_t advance;
        const char* fired;
    };
    // The clock stands at 10, 11, 21 and 31 after the steps. A timer fires once its time is past:
    // the one due at 10 is silent at 10 and fires at 11, both due at 20 have fired at 21, and the
    // one due at 30 has fired at 31.
    const std::vector<Step> steps = {
        {10, ""}, {1, "ten;"}, {10, "ten;twenty;twenty too;"}, {10, "thirty;ten;twenty;twenty too;"}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.fired);
        // A step of 1 is too short for a sentinel. It needs none, as a new name is expected there
        // and polling is enough.
        if (step.advance >= 2)
            advanceAndSettle(step.advance);
        else
            advance(step.advance);
        // The first step expects an empty list, which holds from the start; there the settling
        // above is what gives the check its meaning.
        EXPECT_TRUE(waitUntil([&] { return fired() == step.fired; })) << fired();
        EXPECT_EQ(fired(), step.fired);
    }
}

TEST(CTimer, DelayZeroRunsAtOnceOnAWorkerNamedAfterTheTimer)
{
    // Written by the hook on the worker and read here without a lock. This works because the count
    // is raised after the hook, and the test reads the name only after seeing that count.
    std::string workerName;
    Calls calls;
    calls.hook = [&](int) {
        flex_string name;
        CThreadManager::instance().getThreadName(CThread::currentThreadId(), name);
        workerName = name.c_str();
    };
    CTimer timer("NamedWorker");
    ASSERT_TRUE(timer.start(calls.proc(), 0, 0, 7));
    ASSERT_TRUE(calls.reaches(1));
    EXPECT_TRUE(timer.isCalled());
    EXPECT_EQ(workerName, "NamedWorker");
    EXPECT_EQ(calls.parameters, std::vector<uint32_t>{7});
}

// Follows one periodic timer through the clock values 101, 350, 400, 401 and 501. Only call 1 is
// held at the gate; the later ones run through.
TEST(CTimer, PeriodicSkipsCallsDueWhileItRunsAndKeepsItsPhase)
{
    Gate gate;
    Calls calls;
    calls.hook = [&](int call) {
        if (call == 1)
            gate.wait();
    };
    CTimer timer("Periodic");
    ASSERT_TRUE(timer.start(calls.proc(), 100, 100));   // due at 100, 200, 300, ...
    advance(101);
    ASSERT_TRUE(gate.waitForWaiters(1));
    EXPECT_TRUE(timer.isRunning());

    // The clock goes from 101 to 350 and the sentinel is due at 349, so the manager has passed 200
    // and 300 while the callback is still held.
    advanceAndSettle(249);    // 350: the calls due at 200 and 300 fall while call 1 runs
    gate.open();
    // The gate lets the callback go on but does not wait for its end, so the count is read only
    // after the timer reports that it no longer runs.
    ASSERT_TRUE(waitUntil([&] { return !timer.isRunning(); }));
    EXPECT_EQ(calls.count.load(), 1) << "skipped calls are not made up for";

    advanceAndSettle(50);     // 400: the next call is at 400, in phase
    EXPECT_EQ(calls.count.load(), 1);
    // At 401 the call due at 400 is made. Had the period been counted from the end of call 1, at
    // 350, nothing would come before 450.
    advance(1);
    ASSERT_TRUE(calls.reaches(2));
    advance(100);    // 501
    ASSERT_TRUE(calls.reaches(3));
    EXPECT_TRUE(timer.isStarted());
    EXPECT_FALSE(timer.isCalled()) << "the fired flag belongs to one-shot timers";
    EXPECT_TRUE(timer.stop());
    EXPECT_FALSE(timer.stop()) << "not started any more";
    advanceAndSettle(1000);
    EXPECT_EQ(calls.count.load(), 3);
}

// A one-shot call that falls due while the previous call of the same timer
// still runs is made once that call has returned, with the latest parameter.
TEST(CTimer, OneShotDueDuringItsOwnCallbackStillRuns)
{
    struct Case {
        const char* name;
        uint32_t delay;   // of the second start, made while call 1 runs
    };
    const std::vector<Case> cases = {{"restarted with delay 0", 0}, {"falls due by the clock", 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Gate gate;
        Calls calls;
        calls.hook = [&](int call) {
            if (call == 1)
                gate.wait();
        };
        CTimer timer("OneShotAgain");
        ASSERT_TRUE(timer.start(calls.proc(), 0, 0, 1));
        ASSERT_TRUE(gate.waitForWaiters(1));
        // Starting again is accepted while call 1 is held. The new parameter 2 must go to the
        // second call and leave the 1 of the running call alone.
        EXPECT_TRUE(timer.start(calls.proc(), c.delay, 0, 2));
        if (c.delay > 0) {
            // For delay 50 the clock moves by 51 and the sentinel is due at 50, so the manager
            // comes past the second call while the first still occupies the timer.
            advanceAndSettle(c.delay + 1);
        }
        EXPECT_TRUE(timer.isStarted()) << "the call is still to come";
        // Call 1 has started but is held in its hook, and the count is raised only after the hook.
        EXPECT_EQ(calls.count.load(), 0);
        gate.open();
        ASSERT_TRUE(calls.reaches(2));
        EXPECT_EQ(calls.parameters, (std::vector<uint32_t>{1, 2}));
        // The count reaches 2 from inside the callback, a little before the timer stops running,
        // so the state is checked only after this wait.
        EXPECT_TRUE(waitUntil([&] { return !timer.isRunning(); }));
        EXPECT_TRUE(timer.isCalled());
        EXPECT_FALSE(timer.isStarted());
        advanceAndSettle(1000);
        EXPECT_EQ(calls.count.load(), 2) << "exactly once more";
    }
}

TEST(CTimer, StoppingAPendingOneShotCancelsIt)
{
    Gate gate;
    Calls calls;
    calls.hook = [&](int call) {
        if (call == 1)
            gate.wait();
    };
    CTimer timer("PendingStopped");
    ASSERT_TRUE(timer.start(calls.proc(), 0));
    ASSERT_TRUE(gate.waitForWaiters(1));
    // Call 1 is held, so this second start leaves a call pending that cannot run yet. The stop
    // that follows must drop that call and still answer true, while call 1 is allowed to finish.
    ASSERT_TRUE(timer.start(calls.proc(), 0));
    EXPECT_TRUE(timer.stop());
    EXPECT_FALSE(timer.isStarted());
    gate.open();
    ASSERT_TRUE(waitUntil([&] { return !timer.isRunning(); }));
    ASSERT_TRUE(calls.reaches(1));
    // Gives a call that was wrongly kept the chance to run before the final count.
    advanceAndSettle(100);
    EXPECT_EQ(calls.count.load(), 1);
}

TEST(CTimer, CancelFromInsideTheCallback)
{
    struct Case {
        const char* name;
        std::function<void(CTimer&)> cancel;
    };
    const std::vector<Case> cases = {
        {"stop", [](CTimer& t) { EXPECT_TRUE(t.stop()); }},
        {"stopAndWait does not wait for itself", [](CTimer& t) { EXPECT_TRUE(t.stopAndWait()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTimer timer("SelfCancel");
        Calls calls;
        calls.hook = [&](int call) {
            if (call == 3)
                c.cancel(timer);
        };
        ASSERT_TRUE(timer.start(calls.proc(), 10, 10));
        // The clock goes to 11, 22 and 33, passing the due times 10, 20 and 30 one by one. The
        // third call is the one that cancels.
        for (int i = 0; i < 3; ++i) {
            advance(11);
            ASSERT_TRUE(calls.reaches(i + 1));
        }
        // The count reaches 3 while the callback is still returning. The wait matters also because
        // calls is declared after timer and is destroyed first.
        ASSERT_TRUE(waitUntil([&] { return !timer.isRunning(); }));
        EXPECT_FALSE(timer.isStarted());
        advanceAndSettle(1000);
        EXPECT_EQ(calls.count.load(), 3);
    }
}

TEST(CTimer, DestroyedFromItsOwnCallback)
{
    Calls calls;
    CTimer* timer = new CTimer("SelfDestroyed");
    std::atomic<bool> destroyed{false};
    // After the delete, onTimer goes on using only the Calls object, which belongs to the test.
    // From here on the test must not touch the timer pointer.
    calls.hook = [&](int) {
        delete timer;
        destroyed.store(true);
    };
    // The period of 10 would bring further calls if the destroyed timer were still scheduled; each
    // would delete it again.
    ASSERT_TRUE(timer->start(calls.proc(), 0, 10));
    ASSERT_TRUE(calls.reaches(1));
    EXPECT_TRUE(destroyed.load());
    advanceAndSettle(100);
    EXPECT_EQ(calls.count.load(), 1);
}

TEST(CTimer, StopAndWaitReturnsAfterTheRunningCallback)
{
    Gate gate;
    std::atomic<bool> callbackDone{false};
    Calls calls;
    calls.hook = [&](int) {
        gate.wait();
        callbackDone.store(true);
    };
    CTimer timer("Waited");
    ASSERT_TRUE(timer.start(calls.proc(), 0, 10));
    ASSERT_TRUE(gate.waitForWaiters(1));
    std::atomic<bool> returned{false};
    // A plain bool is enough: the stopper thread writes it and the test reads it after the join.
    bool doneWhenReturned = false;
    std::thread stopper([&] {
        timer.stopAndWait();
        doneWhenReturned = callbackDone.load();
        returned.store(true);
    });
    // Gives stopAndWait time to come back too early. The callback is held at the gate, so a
    // correct wait cannot end during this pause, however slow the machine is.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned.load());
    gate.open();
    stopper.join();
    EXPECT_TRUE(doneWhenReturned);
    EXPECT_FALSE(timer.isRunning());
    EXPECT_FALSE(timer.isStarted());
}

TEST(CTimer, StopWithCallNowAndSetPeriod)
{
    Calls calls;
    CTimer oneShot("CallNow");
    EXPECT_FALSE(oneShot.stop(true)) << "not started";
    ASSERT_TRUE(oneShot.start(calls.proc(), 100000, 0, 9));
    // The clock does not move in this part, so the delay of 100000 cannot run out. The call that
    // arrives is the one stop(true) brings forward.
    EXPECT_TRUE(oneShot.stop(true));
    ASSERT_TRUE(calls.reaches(1));
    EXPECT_TRUE(oneShot.isCalled());

    Calls periodic;
    CTimer timer("Reperiod");
    ASSERT_TRUE(timer.start(periodic.proc(), 100, 100));   // due at 100
    timer.setPeriod(300);                                   // now due at 300, then every 300
    // At 250 the old due time of 100 is well past, so silence shows that setPeriod also moved the
    // first call.
    advanceAndSettle(250);
    EXPECT_EQ(periodic.count.load(), 0);
    // The clock reaches 301, past the new due time of 300.
    advance(51);
    ASSERT_TRUE(periodic.reaches(1));
    advanceAndSettle(299);   // 600
    EXPECT_EQ(periodic.count.load(), 1);
    // At 601 the call due at 600 follows, one full period of 300 after the first.
    advance(1);
    ASSERT_TRUE(periodic.reaches(2));
    timer.stopAndWait();
}

// With a pool limit of 2, the third worker to come back ends the one that
// came back first.
TEST(CTimerManager, PoolKeepsTheMostRecentWorkers)
{
    // The manager is a single instance shared with other tests, so this limit must not outlast the
    // test; it is set to -1 at the end.
    CTimerManager::instance().setPoolLimit(2);
    Gate gates[3];
    Calls calls[3];
    std::unique_ptr<CTimer> timers[3];
    for (int i = 0; i < 3; ++i) {
        // Holding all three callbacks at once forces the manager to use three workers. The index
        // is captured by value because the loop variable changes.
        calls[i].hook = [&gates, i](int) { gates[i].wait(); };
        timers[i].reset(new CTimer("Pooled"));
        ASSERT_TRUE(timers[i]->start(calls[i].proc(), 0));
        ASSERT_TRUE(gates[i].waitForWaiters(1));
    }
    int workers[3];
    for (int i = 0; i < 3; ++i) {
        gates[i].open();
        ASSERT_TRUE(calls[i].reaches(1));
        // Each worker is back before the next gate opens, which fixes the order of return as 0, 1,
        // 2.
        ASSERT_TRUE(waitUntil([&] { return !timers[i]->isRunning(); }));   // back in the pool
        workers[i] = calls[i].threads[0];
    }
    EXPECT_NE(workers[0], workers[1]);
    EXPECT_NE(workers[1], workers[2]);
    // The surplus thread ends in its own time, so its disappearance is polled for; the two
    // survivors are checked after that.
    EXPECT_TRUE(waitUntil([&] { return !CThreadManager::instance().hasThread(workers[0]); }));
    EXPECT_TRUE(CThreadManager::instance().hasThread(workers[1]));
    EXPECT_TRUE(CThreadManager::instance().hasThread(workers[2]));

    // The next call reuses the most recently returned worker.
    Calls again;
    CTimer reuse("Reused");
    ASSERT_TRUE(reuse.start(again.proc(), 0));
    ASSERT_TRUE(again.reaches(1));
    EXPECT_EQ(again.threads[0], workers[2]);
    CTimerManager::instance().setPoolLimit(-1);
}

std::mutex g_dumpLock;
std::vector<std::string> g_dump;

// A plain function without an object, so the lines are collected in globals. The lock covers lines
// printed by other threads.
void captureDump(const char* line)
{
    std::lock_guard<std::mutex> guard(g_dumpLock);
    g_dump.push_back(line);
}

TEST(CTimerManager, DumpListsTheStartedTimers)
{
    CTimer timer("Dumped");
    Calls calls;
    // The fake clock stands still between this read and the start, so the next call is listed at
    // exactly now + 5000.
    const uint64_t now = g_now.load();
    ASSERT_TRUE(timer.start(calls.proc(), 5000, 250, 0, 700));

    PrintOption saved{};
    getPrintOptions(saved);
    PrintOption bare{};
    // Turns off the decorations of a log line, so that the captured text can be compared whole.
    bare.noTime = bare.noColour = bare.noModule = bare.noLevel = bare.noThreadId = bare.noVersion =
        bare.noFunction = true;
    setPrintOptions(bare);
    setPrintLevel(LOG_INFO);
    setPrintFunction(PrintProc(&captureDump));
    CTimerManager::instance().dumpTimers();
    setPrintFunction(PrintProc());
    setPrintLevel(LOG_WARN);
    setPrintOptions(saved);

    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> guard(g_dumpLock);
        lines.swap(g_dump);
    }
    // The title, the column heading, the rule, at least one timer and a closing empty line.
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0].rfind("Timers: ( ", 0), 0u);
    EXPECT_NE(lines[0].find(" Milli-Seconds Elapsed )\n"), std::string::npos);
    EXPECT_EQ(lines[1], "            Name            NextTime RunningTime Period   Used/Timeout State\n");
    EXPECT_EQ(lines[2], std::string(76, '_') + "\n");
    char row[160];
    // Uses the column widths of the heading. The timer has not run, so running time and used count
    // are 0; the last argument of start, 700, appears as the timeout.
    std::snprintf(row, sizeof row, "%24s %11llu %11llu %6u %6d/%6u %s\n", "Dumped",
                  static_cast<unsigned long long>(now + 5000), 0ull, 250u, 0, 700u, "Idle");
    bool found = false;
    // The row is searched for rather than expected at a fixed place, since the list may hold other
    // timers too.
    for (const std::string& line : lines)
        found = found || line == row;
    EXPECT_TRUE(found) << row;
    EXPECT_EQ(lines.back(), "\n");
}

}  // namespace
