#include "Baskel3/CThread.h"

#include "Baskel3/CTime.h"
#include "Baskel3/Log.h"
#include "ThreadManagerInternal.h"
#include "ThreadState.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>

namespace Tavemo {
namespace Baskel {

namespace {

const char* baseName(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Every line about one thread object starts with the source line, the object and the caller.
#define THREAD_LOG(print, format, ...)                                                                 \
    print("[%s:%d] this:%p tid:%d, " format, baseName(__FILE__), __LINE__, static_cast<const void*>(this), \
          CThread::currentThreadId(), ##__VA_ARGS__)

// Scheduling level to niceness. Linux has no per-thread priority under the
// normal policy; a thread's niceness is its own, so the seven levels become
// seven nice values. Raising a thread above nice 0 needs privileges.
struct LevelNice {
    int level;
    int nice;
};
const LevelNice kLevelNice[] = {
    {15, -15},  // time critical
    {2, -10},   // highest
    {1, -5},    // above normal
    {0, 0},     // normal
    {-1, 5},    // below normal
    {-2, 10},   // lowest
    {-15, 19},  // idle
};

int niceForLevel(int level)
{
    for (const LevelNice& row : kLevelNice)
        if (row.level == level)
            return row.nice;
    return 0;
}

void applyPriority(ThreadState& s)
{
    int priority, policy;
    {
        std::lock_guard<std::mutex> lock(s.lock);
        priority = s.priority;
        policy = s.policy;
    }
    const int nice = niceForLevel(CThread::platformPriority(priority, policy));
    // PRIO_PROCESS with 0 means the calling thread on Linux.
    if (setpriority(PRIO_PROCESS, 0, nice) != 0) {
        const int error = errno;
        printWarn("[%s:%d] tid:%d, thread '%s' keeps its inherited priority: priority %d policy %d (nice %d) "
                  "cannot be set, errno=%d\n",
                  baseName(__FILE__), __LINE__, CThread::currentThreadId(), s.name, priority, policy, nice, error);
    }
}

}  // namespace

void ThreadState::setName(const char* text)
{
    if (!text)
        text = "Nonamed";
    std::strncpy(name, text, CThread::kMaxNameLength);
    name[CThread::kMaxNameLength] = '\0';
}

void* ThreadState::body(void* arg)
{
    ThreadState& s = *static_cast<ThreadState*>(arg);
    char onStack = 0;
    {
        std::lock_guard<std::mutex> lock(s.lock);
        s.running = 1;
        s.threadId = CThread::currentThreadId();
    }
    applyPriority(s);
    s.manager->addThread(&s);
    printDebug("ThreadBody Enter name = %s, id = %d, prior = %s%d, stack = %p \n", s.name, s.threadId,
               s.policy == 1 ? "R" : "N", s.priority, static_cast<void*>(&onStack));
    try {
        s.owner->threadProc();
    } catch (const std::exception& e) {
        printError("thread '%s' (%d) ended by an exception: %s\n", s.name, s.threadId, e.what());
    } catch (...) {
        printError("thread '%s' (%d) ended by an exception\n", s.name, s.threadId);
    }
    printDebug("ThreadBody leave name = %s, id = %d \n", s.name, s.threadId);
    s.manager->removeThread(&s);
    bool orphaned;
    {
        // Notified under the lock: once it is released the owner may free the state.
        std::lock_guard<std::mutex> lock(s.lock);
        s.loop = false;
        s.running = 0;
        s.ended.notify_all();
        orphaned = s.orphaned;
    }
    if (orphaned)
        delete &s;
    return nullptr;
}

CThread::CThread(const char* name, int priority, int policy, int stackSize)
    : m_state(new ThreadState(this, &ThreadManagerInternal::instance()))
{
    m_state->setName(name);
    m_state->priority = priority;
    m_state->policy = policy;
    m_state->stackSize = stackSize;
}

CThread::~CThread()
{
    if (looping())
        destroyThread();
    ThreadState& s = *m_state;
    std::unique_lock<std::mutex> lock(s.lock);
    const bool self = s.hasHandle && pthread_equal(s.handle, pthread_self());
    unsigned long long passes = 0;
    while (s.running && !self) {
        s.ended.wait_for(lock, std::chrono::milliseconds(1));
        if (++passes % 100 == 0 && s.running)
            THREAD_LOG(printDebug, "CThread::~CThread %s wait for thread over, times : %llu\n", s.name, passes);
    }
    if (self) {
        // Deleted by its own body, which still needs the state until it
        // returns: the body frees it.
        pthread_detach(s.handle);
        s.hasHandle = false;
        s.orphaned = true;
        m_state = nullptr;
        return;
    }
    if (s.hasHandle) {
        pthread_join(s.handle, nullptr);
        s.hasHandle = false;
    }
    lock.unlock();
    delete m_state;
    m_state = nullptr;
}

bool CThread::createThread()
{
    ThreadState& s = *m_state;
    std::unique_lock<std::mutex> lock(s.lock);
    const bool self = s.hasHandle && pthread_equal(s.handle, pthread_self());
    // From inside a body that is still running, waiting for its end would never return.
    if (s.loop || (self && s.running)) {
        lock.unlock();
        THREAD_LOG(printWarn, "CThread::CreateThread() thread '%s' is still running!\n", s.name);
        return false;
    }
    // A body that was cancelled may still be finishing.
    s.ended.wait(lock, [&s] { return !s.running || s.loop; });
    if (s.loop) {
        lock.unlock();
        THREAD_LOG(printWarn, "CThread::CreateThread() thread '%s' is still running!\n", s.name);
        return false;
    }
    if (s.hasHandle) {
        // The previous body has returned (running is 0), so this join ends at once.
        pthread_join(s.handle, nullptr);
        s.hasHandle = false;
    }

    s.loop = true;
    s.threadId = -1;
    s.destroying = false;
    s.deadline.store(0);

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (s.stackSize > 0)
        pthread_attr_setstacksize(&attr, std::max<size_t>(static_cast<size_t>(s.stackSize), PTHREAD_STACK_MIN));
    const int rc = pthread_create(&s.handle, &attr, &ThreadState::body, &s);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        s.loop = false;
        lock.unlock();
        THREAD_LOG(printError, "create thread failed,errno=%d\n", rc);
        return false;
    }
    s.hasHandle = true;
    // The body sets its own priority when it starts; a refusal there is a
    // warning and the thread keeps running, so it counts as created.
    s.running = 1;
    return true;
}

bool CThread::destroyThread()
{
    ThreadState& s = *m_state;
    std::unique_lock<std::mutex> lock(s.lock);
    if (s.destroying) {
        lock.unlock();
        THREAD_LOG(printWarn, "CThread::DestroyThread() thread '%s' has been destroyed!\n", s.name);
        return false;
    }
    if (!s.running && !s.loop) {
        lock.unlock();
        THREAD_LOG(printWarn, "CThread::DestroyThread() thread '%s' has exited!\n", s.name);
        return false;
    }
    s.loop = false;
    s.destroying = true;
    if (!s.hasHandle) {
        lock.unlock();
        THREAD_LOG(printWarn, "CThread::DestroyThread() thread handle has been invalid!\n");
        return false;
    }
    // From the thread itself: the body ends when threadProc returns.
    if (pthread_equal(s.handle, pthread_self()))
        return true;
    // Stop waiting also when a new createThread cleared the destroying flag.
    while (s.running && s.destroying)
        s.ended.wait_for(lock, std::chrono::milliseconds(50));
    return true;
}

bool CThread::terminateThread()
{
    {
        std::lock_guard<std::mutex> lock(m_state->lock);
        if (!m_state->hasHandle) {
            THREAD_LOG(printError, "handle is null, can't be terminated\n");
            return false;
        }
    }
    // A thread is never killed: that would leave its locks held and its
    // memory half-written. From another thread destroyThread has waited for
    // the body to end, so there is nothing left to end.
    destroyThread();
    return true;
}

bool CThread::cancelThread()
{
    ThreadState& s = *m_state;
    std::unique_lock<std::mutex> lock(s.lock);
    if (s.loop) {
        s.loop = false;
        return true;
    }
    lock.unlock();
    THREAD_LOG(printWarn, "CThread::cancelThread() thread '%s' not exist!\n", s.name);
    return false;
}

bool CThread::looping() const
{
    std::lock_guard<std::mutex> lock(m_state->lock);
    return m_state->loop;
}

bool CThread::isThreadFinished() const
{
    std::lock_guard<std::mutex> lock(m_state->lock);
    return !m_state->running && !m_state->loop;
}

void CThread::setName(const char* name)
{
    std::lock_guard<std::mutex> lock(m_state->lock);
    m_state->setName(name);
}

const char* CThread::name() const
{
    return m_state->name;
}

int CThread::threadId() const
{
    std::lock_guard<std::mutex> lock(m_state->lock);
    return m_state->threadId;
}

int CThread::priority() const
{
    std::lock_guard<std::mutex> lock(m_state->lock);
    return m_state->priority;
}

int CThread::policy() const
{
    std::lock_guard<std::mutex> lock(m_state->lock);
    return m_state->policy;
}

void CThread::setTimeout(unsigned milliseconds)
{
    setTimeoutFrom(milliseconds, CTime::getCurrentMilliSecond());
}

void CThread::setTimeoutFrom(unsigned milliseconds, uint64_t now)
{
    std::lock_guard<std::mutex> lock(m_state->lock);
    m_state->deadline.store(milliseconds ? now + milliseconds : 0);
}

bool CThread::hasTimedOut() const
{
    std::lock_guard<std::mutex> lock(m_state->lock);
    const uint64_t deadline = m_state->deadline.load();
    return deadline != 0 && CTime::getCurrentMilliSecond() > deadline;
}

void CThread::load(int percent)
{
    if (percent < 1 || percent > 100)
        printError("thread load percent %d is invalid!\n", percent);
}

void CThread::sleepMs(int milliseconds)
{
    if (milliseconds <= 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

namespace {

// The calling thread's id, asked of the system once per thread (locks and
// log lines ask for it on every frame). 0 until asked.
thread_local int t_threadId = 0;

// A forked child's only thread is the one that called fork: it must not go
// on answering its parent's id.
void ForgetThreadIdInChild() { t_threadId = 0; }

}  // namespace

int CThread::currentThreadId()
{
    if (t_threadId == 0) {
        static const bool forgetInChild = pthread_atfork(nullptr, nullptr, ForgetThreadIdInChild) == 0;
        (void)forgetInChild;
        t_threadId = static_cast<int>(syscall(SYS_gettid));
    }
    return t_threadId;
}

bool CThread::setCurrentTimeout(unsigned milliseconds)
{
    // The caller's own state cannot go away while it runs.
    ThreadState* s = ThreadManagerInternal::instance().getThread(currentThreadId());
    if (!s)
        return false;
    s->owner->setTimeout(milliseconds);
    return true;
}

int CThread::platformPriority(int priority, int policy)
{
    if (policy == 1)
        return 15;
    // Outside 1..127 the formula only goes further past the end levels; the
    // clamp keeps 30 * priority from overflowing.
    priority = std::min(std::max(priority, 1), 127);
    const int level = 15 + (30 - 30 * priority) / 126;
    if (level >= 15)
        return 15;
    if (level >= 2)
        return 2;
    if (level >= -1)
        return level;  // 1, 0 or -1 as they are
    if (level > -15)
        return -2;
    return -15;
}

}  // namespace Baskel
}  // namespace Tavemo
