/*
 * Runs real threads through the CThread life cycle: priority, naming, start, stop, restart,
 * timeouts and the table kept by CThreadManager. Most tests drive a Worker, whose body posts a
 * semaphore once it runs, so a test pends on it before reading what the thread recorded.
 * LogCapture gathers log lines under a lock, and counting them tells apart failures that return
 * the same false. The manager and the loading controller are shared singletons, so tests stop or
 * wait for their threads before they return.
 */
#include "Baskel3/CSemaphore.h"
#include "Baskel3/CThread.h"
#include "Baskel3/CThreadLoadingController.h"
#include "Baskel3/CThreadManager.h"
#include "Baskel3/CTime.h"
#include "Baskel3/Log.h"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace Tavemo::Baskel;

namespace {

// Guards g_logLines, because a log line may arrive from a thread under test while the test thread
// is counting.
std::mutex g_logLock;
std::vector<std::string> g_logLines;

void captureLine(const char* line)
{
    std::lock_guard<std::mutex> lock(g_logLock);
    g_logLines.emplace_back(line);
}

// Counts lines that contain the text, not occurrences: a line holding it twice adds one.
int countLogged(const std::string& part)
{
    std::lock_guard<std::mutex> lock(g_logLock);
    int n = 0;
    for (const std::string& l : g_logLines)
        n += l.find(part) != std::string::npos;
    return n;
}

// Collects every log line written while it lives.
class LogCapture {
public:
    LogCapture()
    {
        {
            // Lines left by an earlier test are dropped before capturing starts. The inner block
            // releases the lock before attachPrintProc, because captureLine takes the same
            // non-recursive mutex.
            std::lock_guard<std::mutex> lock(g_logLock);
            g_logLines.clear();
        }
        attachPrintProc(PrintProc(&captureLine));
    }
    ~LogCapture() { detachPrintProc(PrintProc(&captureLine)); }
};

// Each start records the thread's niceness, counts a run and posts started, in that order, so a
// test that has pended on started can read both values. A body set by a test must watch looping()
// itself if it is to be stoppable.
class Worker : public CThread {
public:
    explicit Worker(const char* name, int priority = 64, int policy = 0, int stackSize = 0)
        : CThread(name, priority, policy, stackSize)
    {
    }
    ~Worker() override
    {
        // A thread that was cancelled or ended by itself is no longer looping and needs only the
        // wait below. The wait cannot be left to the base destructor, since body, started and the
        // counters are destroyed before that one runs.
        if (looping())
            destroyThread();
        // threadProc must be gone before this object is.
        while (!isThreadFinished())
            sleepMs(1);
    }

    std::function<void(Worker&)> body;   // runs once per start; default: loop until stopped
    CSemaphore started{0};
    std::atomic<int> runs{0};
    // 99 lies outside the niceness range of -20 to 19, so a value not yet written cannot pass for
    // a real one.
    std::atomic<int> nice{99};

private:
    void threadProc() override
    {
        errno = 0;
        // On Linux, PRIO_PROCESS with id 0 gives the niceness of the calling thread, not of the
        // whole process, so this has to be read inside the new thread.
        nice = getpriority(PRIO_PROCESS, 0);
        ++runs;
        started.post();
        if (body)
            body(*this);
        else
            while (looping())
                sleepMs(1);
    }
};

// Polls without a limit, so the thread must already have been told to stop or be ending by itself.
void waitFinished(const CThread& t)
{
    while (!t.isThreadFinished())
        CThread::sleepMs(1);
}

// Switches CAP_SYS_NICE in the calling thread's effective set; threads it
// creates inherit the set.
bool setSysNice(bool on)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 of the capability call passes 64 bits as two 32-bit halves, hence two elements.
    // CAP_SYS_NICE is bit 23 and so sits in data[0]. The current sets are read first so that the
    // other capabilities stay as they are.
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    if (on)
        data[0].effective |= 1u << CAP_SYS_NICE;
    else
        data[0].effective &= ~(1u << CAP_SYS_NICE);
    // Only the effective bit changes. The permitted set is left alone, which is what lets a later
    // call with true switch the capability on again.
    return syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

TEST(CThread, PriorityMappingBoundaries)
{
    struct Case {
        int priority;
        int policy;
        int level;
    };
    // For policy 0 the rows sit on both sides of each band edge: up to 5 gives 15, 6 to 59 gives
    // 2, 60 to 63 gives 1, 64 to 68 gives 0, 69 to 72 gives -1, 73 to 126 gives -2, and 127 or
    // more gives -15. Values outside 1 to 127 act like the nearest end. The policy 1 rows give 15
    // whatever the priority.
    const std::vector<Case> cases = {
        {1, 0, 15},   {5, 0, 15},   {6, 0, 2},     {59, 0, 2},   {60, 0, 1},   {63, 0, 1},
        {64, 0, 0},   {68, 0, 0},   {69, 0, -1},   {72, 0, -1},  {73, 0, -2},  {126, 0, -2},
        {127, 0, -15}, {64, 2, 0},  {1, 1, 15},    {64, 1, 15},  {127, 1, 15}, {0, 0, 15},
        {-5, 0, 15},  {128, 0, -15}, {1000000000, 0, -15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("priority " + std::to_string(c.priority) + " policy " + std::to_string(c.policy));
        EXPECT_EQ(CThread::platformPriority(c.priority, c.policy), c.level);
    }
}

// The niceness each level gives a running thread. Lowering a thread is always
// allowed; raising it needs privileges, and without them the thread keeps the
// niceness it inherited.
TEST(CThread, PriorityIsApplied)
{
    errno = 0;
    const int inherited = getpriority(PRIO_PROCESS, 0);
    struct Case {
        int priority;
        int policy;
        int nice;
    };
    // Niceness runs against the level: levels 1, 2 and 15 give -5, -10 and -15, while -1, -2 and
    // -15 give 5, 10 and 19. Priority 70, for example, maps to level -1 and so to niceness 5.
    const std::vector<Case> cases = {
        {64, 0, 0}, {70, 0, 5}, {100, 0, 10}, {127, 0, 19}, {62, 0, -5}, {30, 0, -10}, {3, 0, -15}, {127, 1, -15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("priority " + std::to_string(c.priority) + " policy " + std::to_string(c.policy));
        Worker w("prio", c.priority, c.policy);
        ASSERT_TRUE(w.createThread());
        w.started.pend();
        // A value at or above the inherited one needs no privilege and must match exactly. Below
        // it both outcomes pass: with 0 inherited and -5 wanted, either -5 or 0 is accepted.
        if (c.nice >= inherited)
            EXPECT_EQ(w.nice.load(), c.nice);
        else
            EXPECT_TRUE(w.nice.load() == c.nice || w.nice.load() == inherited) << w.nice.load();
        EXPECT_TRUE(w.destroyThread());
    }
}

// A priority the system refuses is a warning: the thread counts as created and
// its body runs once (a retry used to run it twice).
TEST(CThread, RefusedPriorityStillCreates)
{
    LogCapture log;
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NICE, &saved), 0);
    rlimit none = saved;
    none.rlim_cur = 0;  // no raising without the capability
    setrlimit(RLIMIT_NICE, &none);
    // The capability and the limit must be lowered before createThread, because the new thread
    // inherits the capability set. If dropping fails, the raise may still succeed, so the checks
    // below depend on what happened.
    const bool dropped = setSysNice(false);
    Worker w("refused", 1, 0);
    const bool created = w.createThread();
    // Both are restored before the first assertion on the thread, so a failing ASSERT cannot leave
    // the rest of the run restricted.
    if (dropped)
        setSysNice(true);
    setrlimit(RLIMIT_NICE, &saved);

    ASSERT_TRUE(created);
    w.started.pend();
    if (dropped) {
        EXPECT_NE(w.nice.load(), -15);
    }
    // The warning is expected only when the thread did not reach -15, the niceness that priority 1
    // asks for.
    if (w.nice.load() != -15) {
        EXPECT_EQ(countLogged("thread 'refused' keeps its inherited priority"), 1);
    }
    EXPECT_FALSE(w.createThread());  // still running: no second body
    EXPECT_TRUE(w.destroyThread());
    EXPECT_EQ(w.runs.load(), 1);
}

TEST(CThread, Names)
{
    const std::string forty(40, 'n');
    const std::string thirtyOne(31, 'm');
    struct Case {
        const char* given;
        std::string expected;
    };
    // A null name becomes "Nonamed" while an empty one stays empty. 31 characters fit, and of 40
    // the first 31 are kept.
    const std::vector<Case> cases = {
        {nullptr, "Nonamed"},
        {"", ""},
        {"Worker", "Worker"},
        {thirtyOne.c_str(), thirtyOne},
        {forty.c_str(), forty.substr(0, 31)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        Worker w(c.given);
        EXPECT_EQ(std::string(w.name()), c.expected);
        EXPECT_EQ(w.threadId(), -1);
        ASSERT_TRUE(w.createThread());
        w.started.pend();
        // Kept in a local so that the same id can be looked up in the manager again after the
        // thread is destroyed.
        const int tid = w.threadId();
        EXPECT_NE(tid, -1);
        EXPECT_TRUE(CThreadManager::instance().hasThread(tid));
        flex_string listed;
        EXPECT_TRUE(CThreadManager::instance().getThreadName(tid, listed));
        EXPECT_EQ(std::string(listed.c_str()), c.expected);
        // Renaming a running thread follows the same rules as the constructor: cut to 31
        // characters, null replaced.
        w.setName(forty.c_str());
        EXPECT_EQ(std::string(w.name()), forty.substr(0, 31));
        w.setName(nullptr);
        EXPECT_STREQ(w.name(), "Nonamed");
        EXPECT_TRUE(w.destroyThread());
        EXPECT_FALSE(CThreadManager::instance().hasThread(tid));
        EXPECT_FALSE(CThreadManager::instance().getThreadName(tid, listed));
    }
}

TEST(CThread, CreateStopAndRestart)
{
    // Five refused calls are logged in this test: destroy, cancel and terminate before the first
    // start, a second create while running, and a second destroy. The count at the end shows that
    // the successful calls add no such line.
    LogCapture log;
    Worker w("cycle");
    EXPECT_TRUE(w.isThreadFinished());
    // Destroying a thread that was never started logs "has exited!", whereas repeating a destroy
    // logs "has been destroyed!". The text shows which state was found, as both return false.
    EXPECT_FALSE(w.destroyThread());
    EXPECT_EQ(countLogged("CThread::DestroyThread() thread 'cycle' has exited!"), 1);
    EXPECT_FALSE(w.cancelThread());
    EXPECT_EQ(countLogged("CThread::cancelThread() thread 'cycle' not exist!"), 1);
    EXPECT_FALSE(w.terminateThread());
    EXPECT_EQ(countLogged("handle is null, can't be terminated"), 1);

    ASSERT_TRUE(w.createThread());
    EXPECT_TRUE(w.looping());
    EXPECT_FALSE(w.isThreadFinished());
    w.started.pend();
    EXPECT_FALSE(w.createThread());
    EXPECT_EQ(countLogged("CThread::CreateThread() thread 'cycle' is still running!"), 1);

    EXPECT_TRUE(w.destroyThread());
    EXPECT_TRUE(w.isThreadFinished());
    EXPECT_FALSE(w.looping());
    EXPECT_FALSE(w.destroyThread());
    EXPECT_EQ(countLogged("CThread::DestroyThread() thread 'cycle' has been destroyed!"), 1);

    ASSERT_TRUE(w.createThread());
    w.started.pend();
    EXPECT_EQ(w.runs.load(), 2);
    EXPECT_TRUE(w.cancelThread());
    // Unlike after destroyThread, the test waits here, because createThread refuses a thread that
    // is still running.
    waitFinished(w);
    EXPECT_FALSE(w.looping());

    ASSERT_TRUE(w.createThread());
    w.started.pend();
    EXPECT_TRUE(w.terminateThread());
    EXPECT_TRUE(w.isThreadFinished());
    EXPECT_EQ(w.runs.load(), 3);

    // Lines about a thread name the file and line, the object and the caller.
    EXPECT_EQ(countLogged("[CThread.cpp:"), 5);
}

TEST(CThread, DestroyFromInsideReturnsAtOnce)
{
    LogCapture log;
    // Declared before w, so they are destroyed after it: the Worker destructor waits for the body,
    // which writes to both.
    std::atomic<int> answer{-1};
    std::atomic<int> loopsAfter{0};
    Worker w("self", 64, 0, 256 * 1024);
    w.body = [&](Worker& self) {
        // A thread cannot wait for its own end, so the call returns true from inside and only ends
        // the loop. looping() must be false right away, which keeps loopsAfter at 0.
        answer = self.destroyThread() ? 1 : 0;
        while (self.looping())
            ++loopsAfter;
    };
    ASSERT_TRUE(w.createThread());
    waitFinished(w);
    EXPECT_EQ(answer.load(), 1);
    EXPECT_EQ(loopsAfter.load(), 0);
    // The call from inside already counted as the destroy, so a later one from outside is refused
    // and logged.
    EXPECT_FALSE(w.destroyThread());
    EXPECT_EQ(countLogged("has been destroyed!"), 1);
}

TEST(CThread, ThreadThatEndsByItself)
{
    Worker w("short");
    // The body returns at once without anyone asking it to stop, and looping() must still turn
    // false once the thread has finished.
    w.body = [](Worker&) {};
    ASSERT_TRUE(w.createThread());
    waitFinished(w);
    EXPECT_FALSE(w.looping());
    // A finished thread can be started again at once.
    ASSERT_TRUE(w.createThread());
    waitFinished(w);
    EXPECT_EQ(w.runs.load(), 2);
}

TEST(CThread, Timeouts)
{
    Worker w("watched");
    CSemaphore setInside(0), done(0);
    std::atomic<bool> currentResult{false};
    w.body = [&](Worker& self) {
        // Works on whichever CThread is calling, so it succeeds here and returns false on the
        // test's own thread further down.
        currentResult = CThread::setCurrentTimeout(100000);
        setInside.post();
        while (self.looping())
            CThread::sleepMs(1);
    };
    ASSERT_TRUE(w.createThread());
    setInside.pend();
    EXPECT_TRUE(currentResult);
    EXPECT_FALSE(w.hasTimedOut());
    EXPECT_FALSE(CThread::setCurrentTimeout(10));  // this thread is no CThread

    flex_string late;
    EXPECT_FALSE(CThreadManager::instance().getTimeoutThreads(late));
    EXPECT_TRUE(late.empty());

    // The clock counts from start-up; let it pass 150 ms so that a deadline
    // in the past can be given.
    while (CTime::getCurrentMilliSecond() < 150)
        CThread::sleepMs(10);
    const uint64_t now = CTime::getCurrentMilliSecond();
    // A limit of 100 ms counted from 150 ms ago ran out 50 ms ago, so no real waiting is needed.
    // The loop above keeps now at 150 or more, since the unsigned subtraction would otherwise wrap
    // to a huge time.
    w.setTimeoutFrom(100, now - 150);
    EXPECT_TRUE(w.hasTimedOut());
    EXPECT_TRUE(CThreadManager::instance().getTimeoutThreads(late));
    EXPECT_EQ(std::string(late.c_str()), "watched(" + std::to_string(w.threadId()) + ")");

    // A timeout of 0 means no deadline, so the thread is no longer late and the manager stops
    // reporting it.
    w.setTimeout(0);
    EXPECT_FALSE(w.hasTimedOut());
    EXPECT_FALSE(CThreadManager::instance().getTimeoutThreads(late));
    w.setTimeout(100000);
    EXPECT_FALSE(w.hasTimedOut());
    EXPECT_TRUE(w.destroyThread());
}

TEST(CThread, LoadAndThreadTable)
{
    LogCapture log;
    Worker w("tabled", 70);
    w.load(0);
    w.load(101);
    w.load(50);
    w.load(1);
    w.load(100);
    EXPECT_EQ(countLogged("thread load percent 0 is invalid!"), 1);
    EXPECT_EQ(countLogged("thread load percent 101 is invalid!"), 1);
    // Valid percentages run from 1 to 100, both ends included, so 50, 1 and 100 add no line to the
    // two above.
    EXPECT_EQ(countLogged("is invalid!"), 2);

    ASSERT_TRUE(w.createThread());
    w.started.pend();
    // Lists the calling thread as "Main" with priority 64, which the second row below looks for.
    CThreadManager::instance().registerMainThread();
    const int level = getPrintLevel();
    // The table is written at info level, so the level is raised for the dump and put back
    // afterwards.
    setPrintLevel(LOG_INFO);
    CThreadManager::instance().dumpThreads();
    setPrintLevel(level);
    EXPECT_EQ(countLogged("               Name            TID  Prior State"), 1);
    char row[128];
    // Built with the table's column widths, so a match checks the layout too. The priority shown
    // is the 70 given to the constructor, not the niceness derived from it.
    std::snprintf(row, sizeof row, "%24s   %8d  %3d  %s\n", "tabled", w.threadId(), 70, "Normal");
    EXPECT_EQ(countLogged(row), 1);
    std::snprintf(row, sizeof row, "%24s   %8d  %3d  %s\n", "Main", CThread::currentThreadId(), 64, "Normal");
    EXPECT_EQ(countLogged(row), 1);
    EXPECT_TRUE(w.destroyThread());
}

// The id is the system's for the calling thread, asked once per thread: a
// second thread has its own, and a child forked after the parent asked has
// its own too (its only thread's, the child's process id).
TEST(CThread, CurrentThreadIdIsTheCallersOwn)
{
    const int self = CThread::currentThreadId();
    EXPECT_EQ(self, static_cast<int>(::syscall(SYS_gettid)));
    EXPECT_EQ(CThread::currentThreadId(), self);
    int other = 0;
    int otherSystem = 0;
    // Both ids are taken inside the same thread, and join() makes the plain ints readable
    // afterwards.
    std::thread([&] {
        other = CThread::currentThreadId();
        otherSystem = static_cast<int>(::syscall(SYS_gettid));
    }).join();
    EXPECT_EQ(other, otherSystem);
    EXPECT_NE(other, self);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child reports through its exit status, because a failed expectation there would not
    // reach the parent. _exit skips the exit handlers and buffered output copied from the parent.
    // In the child's only thread the thread id equals the process id, so a remembered parent id
    // gives status 1.
    if (child == 0)
        ::_exit(CThread::currentThreadId() == static_cast<int>(::getpid()) ? 0 : 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child answered its parent's id";
    EXPECT_EQ(CThread::currentThreadId(), self);
}

// Many threads started and stopped at once keep the thread list consistent.
TEST(CThread, ManyThreads)
{
    // Held by pointer because a Worker must not move: its running thread uses the object's
    // address.
    std::vector<std::unique_ptr<Worker>> workers;
    for (int i = 0; i < 24; ++i) {
        workers.emplace_back(new Worker(("w" + std::to_string(i)).c_str()));
        ASSERT_TRUE(workers.back()->createThread());
    }
    for (auto& w : workers)
        w->started.pend();
    // Even workers are cancelled and odd ones destroyed, twelve each, so both ways of leaving the
    // list are mixed.
    for (size_t i = 0; i < workers.size(); i += 2)
        EXPECT_TRUE(workers[i]->cancelThread());
    for (size_t i = 1; i < workers.size(); i += 2)
        EXPECT_TRUE(workers[i]->destroyThread());
    for (auto& w : workers) {
        waitFinished(*w);
        EXPECT_FALSE(CThreadManager::instance().hasThread(w->threadId()));
    }
    workers.clear();  // destructors wait for the cancelled ones
}

namespace {
// Deletes itself from inside its body, as fire-and-forget threads do.
class SelfDeleting : public CThread {
public:
    SelfDeleting(CSemaphore& done, std::atomic<int>& tid) : CThread("selfdel", 64, 0, 0), m_done(done), m_tid(tid) {}

private:
    void threadProc() override
    {
        // The reference is copied to the stack because m_done is gone after the delete. The
        // semaphore itself belongs to the test and outlives the object. For the same reason m_tid
        // is written before the delete, and no member may be used after it.
        CSemaphore& done = m_done;
        m_tid = threadId();
        delete this;
        done.post();
    }
    CSemaphore& m_done;
    std::atomic<int>& m_tid;
};
}  // namespace

TEST(CThread, BodyMayDeleteItsOwnObject)
{
    CSemaphore done(0);
    std::atomic<int> tid{-1};
    SelfDeleting* t = new SelfDeleting(done, tid);
    // t must not be used after this call, since the body may already have deleted the object.
    ASSERT_TRUE(t->createThread());
    done.pend();
    // After the object is gone the body still unlinks itself and frees its
    // bookkeeping; the address sanitizer watches those last steps.
    while (CThreadManager::instance().hasThread(tid))
        CThread::sleepMs(1);
    // Once the thread has left the list nothing remains to poll, so its last steps are simply
    // given 20 ms.
    CThread::sleepMs(20);
}

TEST(CThreadLoadingController, StartsWithTheFirstKeyAndStopsWithTheLast)
{
    CThreadLoadingController& controller = CThreadLoadingController::instance();
    EXPECT_STREQ(controller.name(), "ThreadLoadingControl");
    EXPECT_TRUE(controller.isThreadFinished());
    controller.addThread(1, 1, 2);
    EXPECT_FALSE(controller.isThreadFinished());
    controller.addThread(2, 3, 1);
    // Key 2 is still registered, so the controller's thread has to keep running.
    controller.removeThread(1);
    EXPECT_FALSE(controller.isThreadFinished());
    // Removing the last key must not return before the thread has finished, as the next check does
    // no waiting.
    controller.removeThread(2);
    EXPECT_TRUE(controller.isThreadFinished());
    controller.addThread(3, 1, 1);  // starts again
    EXPECT_FALSE(controller.isThreadFinished());
    controller.removeThread(3);
    EXPECT_TRUE(controller.isThreadFinished());
}
