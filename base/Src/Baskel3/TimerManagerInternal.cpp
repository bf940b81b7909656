#include "TimerManagerInternal.h"

#include "Baskel3/Assertion.h"
#include "Baskel3/CTime.h"
#include "Baskel3/Log.h"
#include "CTimerThread.h"
#include "TimerState.h"

#include <cinttypes>
#include <cstring>
#include <mutex>

namespace Tavemo {
namespace Baskel {

namespace {

const char* sourceName(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

struct TimerClock {
    std::mutex lock;
    CTimerManager::Clock clock;
};

// Never destroyed: timers may be stopped while the process ends.
TimerClock& timerClock()
{
    static TimerClock& clock = *new TimerClock;
    return clock;
}

// Stops the manager's threads when the process ends; declared after the
// manager is made, so it runs before the statics made earlier go.
struct ManagerCloser {
    TimerManagerInternal& manager;
    ~ManagerCloser() { manager.shutdown(); }
};

const char kUnderline[] = "____________________________________________________________________________";

}  // namespace

uint64_t timerClockNow()
{
    TimerClock& t = timerClock();
    CTimerManager::Clock clock;
    {
        std::lock_guard<std::mutex> guard(t.lock);
        clock = t.clock;
    }
    return clock.empty() ? CTime::getCurrentMilliSecond() : clock();
}

CTimerManager::Clock replaceTimerClock(const CTimerManager::Clock& clock)
{
    TimerClock& t = timerClock();
    std::lock_guard<std::mutex> guard(t.lock);
    CTimerManager::Clock previous = t.clock;
    t.clock = clock;
    return previous;
}

TimerManagerInternal& TimerManagerInternal::instance()
{
    static TimerManagerInternal* manager = [] {
        TimerManagerInternal* m = new TimerManagerInternal;
        m->createThread();
        return m;
    }();
    static ManagerCloser closer{*manager};
    return *manager;
}

TimerManagerInternal::TimerManagerInternal() : CThread("TimerManager", 1, 0, 0)
{
    m_clock = timerClockNow();
}

TimerManagerInternal::~TimerManagerInternal()
{
    destroyThread();
}

uint64_t TimerManagerInternal::refreshClock()
{
    const uint64_t now = timerClockNow();
    if (now > m_clock)
        m_clock = now;
    return m_clock;
}

void TimerManagerInternal::addTimer(TimerState* timer)
{
    // Equal times keep their order of insertion.
    TimerState* before = nullptr;
    TimerState* after = m_head;
    while (after && after->nextTime <= timer->nextTime) {
        before = after;
        after = after->next;
    }
    timer->prev = before;
    timer->next = after;
    if (before)
        before->next = timer;
    else
        m_head = timer;
    if (after)
        after->prev = timer;
    timer->listed = true;
}

void TimerManagerInternal::removeTimer(TimerState* timer)
{
    if (!timer->listed)
        return;
    if (timer->prev)
        timer->prev->next = timer->next;
    else
        m_head = timer->next;
    if (timer->next)
        timer->next->prev = timer->prev;
    timer->prev = timer->next = nullptr;
    timer->listed = false;
}

bool TimerManagerInternal::fire(TimerState* timer)
{
    removeTimer(timer);
    if (timer->period > 0) {
        // Calls that fell due meanwhile are not made up for: the timer keeps its phase.
        if (timer->nextTime <= m_clock)
            timer->nextTime += uint64_t(timer->period) * ((m_clock - timer->nextTime) / timer->period + 1);
        addTimer(timer);
        if (timer->worker)
            return false;
    } else if (timer->worker) {
        // The call is kept: the worker makes it when the running one returns.
        timer->pending = true;
        timer->started = true;
        return true;
    } else {
        timer->started = false;
        timer->fired = true;
    }
    CTimerThread* worker = getTimerThread();
    if (!worker)
        return false;
    dispatchOn(timer, worker);
    worker->wake.post();
    return true;
}

void TimerManagerInternal::dispatchOn(TimerState* timer, CTimerThread* worker)
{
    timer->startTime = m_clock;
    worker->setName(timer->name);
    worker->setTimeout(timer->timeout);
    worker->callback = timer->callback;
    worker->parameter = timer->parameter;
    worker->accounting = timer->accounting;
    worker->timer = timer;
    timer->worker = worker;
}

CTimerThread* TimerManagerInternal::getTimerThread()
{
    if (m_closing)
        return nullptr;
    if (m_idle) {
        CTimerThread* worker = m_idle;
        m_idle = worker->nextIdle;
        worker->nextIdle = nullptr;
        --m_idleCount;
        return worker;
    }
    CTimerThread* worker = new CTimerThread(*this);
    if (!worker->createThread()) {
        printError("[%s:%d] this:%p tid:%d, no worker thread for a timer call\n", sourceName(__FILE__), __LINE__,
                   static_cast<void*>(this), CThread::currentThreadId());
        delete worker;
        return nullptr;
    }
    return worker;
}

std::vector<CTimerThread*> TimerManagerInternal::putTimerThread(CTimerThread* worker)
{
    BASKEL_ASSERT(worker);
    if (m_closing) {
        // At exit the worker ends itself; its object stays with the process.
        worker->quit.store(true);
        m_retired.push_back(worker);
        return {};
    }
    worker->nextIdle = m_idle;
    m_idle = worker;
    ++m_idleCount;
    return cutPool();
}

std::vector<CTimerThread*> TimerManagerInternal::cutPool()
{
    std::vector<CTimerThread*> cut;
    if (m_poolLimit <= 0 || m_idleCount <= m_poolLimit)
        return cut;
    CTimerThread* last = m_idle;
    for (int i = 1; i < m_poolLimit; ++i)
        last = last->nextIdle;
    for (CTimerThread* w = last->nextIdle; w; w = w->nextIdle)
        cut.push_back(w);
    last->nextIdle = nullptr;
    m_idleCount = m_poolLimit;
    return cut;
}

void TimerManagerInternal::endWorkers(const std::vector<CTimerThread*>& workers)
{
    for (CTimerThread* worker : workers)
        delete worker;   // wakes the worker and waits for its end
}

// The pool is cut to the limit when the next worker comes back.
void TimerManagerInternal::setPoolLimit(int limit)
{
    CReentrantGuard guard(m_lock);
    m_poolLimit = limit;
}

void TimerManagerInternal::dumpTimers()
{
    CReentrantGuard guard(m_lock);
    printInfo("Timers: ( %" PRIu64 " Milli-Seconds Elapsed )\n", m_clock);
    printInfo("            Name            NextTime RunningTime Period   Used/Timeout State\n");
    printInfo("%s\n", kUnderline);
    for (TimerState* t = m_head; t; t = t->next) {
        const int used = t->worker ? static_cast<int>(m_clock - t->startTime) : 0;
        printInfo("%24s %11" PRIu64 " %11" PRIu64 " %6u %6d/%6u %s\n", t->name, t->nextTime, t->runningTime / 1000,
                  t->period, used, t->timeout, t->worker ? "Running" : "Idle");
    }
    printInfo("\n");
}

void TimerManagerInternal::shutdown()
{
    std::vector<CTimerThread*> idle;
    {
        CReentrantGuard guard(m_lock);
        m_closing = true;
        for (CTimerThread* w = m_idle; w; w = w->nextIdle)
            idle.push_back(w);
        m_idle = nullptr;
        m_idleCount = 0;
    }
    destroyThread();
    endWorkers(idle);
}

void TimerManagerInternal::threadProc()
{
    bool again = false;
    while (looping()) {
        if (!again)
            CThread::sleepMs(10);
        CReentrantGuard guard(m_lock);
        if (!again) {
            setTimeout(10000);
            const uint64_t now = timerClockNow();
            if (now < m_clock)
                assertionFailed("0", __PRETTY_FUNCTION__, __FILE__, __LINE__);
            // start() may have read this time already; due timers are
            // looked at all the same.
            m_clock = now;
        }
        if (m_head && m_head->nextTime < m_clock)
            fire(m_head);
        again = m_head && m_head->nextTime < m_clock;
    }
}

}  // namespace Baskel
}  // namespace Tavemo
