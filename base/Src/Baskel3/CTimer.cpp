/*
 * Arms, re-arms and stops timers whose callbacks run on pooled worker threads. A timer's data sits
 * in a separately allocated TimerState, which the timer, the manager and a worker share under the
 * manager's lock. Starting lists the state with the manager, and a zero delay also fires it at
 * once. While a callback runs, the state points to its worker, which clears that pointer
 * afterwards. Keeping the state apart from the CTimer lets a callback destroy its own timer.
 */
#include "Baskel3/CTimer.h"

#include "Baskel3/CThread.h"
#include "Baskel3/CTimerManager.h"
#include "Baskel3/Log.h"
#include "CTimerThread.h"
#include "TimerManagerInternal.h"
#include "TimerState.h"

#include <cstring>

namespace Tavemo {
namespace Baskel {

namespace {

const char* sourceName(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

TimerManagerInternal& manager()
{
    return TimerManagerInternal::instance();
}

// Call with the manager's lock held, because the worker clears this pointer under it. False when
// no call is running.
bool calledFromItsWorker(const TimerState& s)
{
    return s.worker && s.worker->threadId() == CThread::currentThreadId();
}

// Waits, with the lock left, until no call of the timer runs. The caller
// holds the lock once.
void waitForCallback(CReentrantMutex& lock, TimerState& s, const void* timer)
{
    // The worker needs the lock to clear s.worker, so a nested hold here would block it for ever.
    // At 10 ms a pass, the line is logged at once and then about every 5 seconds.
    for (unsigned long pass = 0; s.worker; ++pass) {
        if (pass % 500 == 0)
            printInfo("[%s:%d] this:%p tid:%d, CTimer::Stop '%s' wait callback exit!\n", sourceName(__FILE__),
                      __LINE__, timer, CThread::currentThreadId(), s.name);
        lock.leave();
        CThread::sleepMs(10);
        lock.enter();
    }
}

}  // namespace

CTimer::CTimer(const char* name) : m_state(new TimerState)
{
    if (name) {
        // strncpy adds no terminator when the name fills the limit.
        std::strncpy(m_state->name, name, kMaxNameLength);
        m_state->name[kMaxNameLength] = '\0';
    }
    CTimerManager::instance();
}

CTimer::~CTimer()
{
    CReentrantMutex& lock = manager().lock();
    CReentrantGuard guard(lock);
    stop(false);
    if (calledFromItsWorker(*m_state)) {
        // Destroyed from its own callback: the worker still needs the state
        // when the callback returns, and frees it then.
        m_state->orphaned = true;
        m_state = nullptr;
        return;
    }
    waitForCallback(lock, *m_state, this);
    delete m_state;
    m_state = nullptr;
}

bool CTimer::start(const Proc& callback, uint32_t delay, uint32_t period, uint32_t parameter, uint32_t timeout)
{
    if (callback.empty()) {
        printError("[%s:%d] this:%p tid:%d, timer '%s' started without a callback\n", sourceName(__FILE__), __LINE__,
                   static_cast<void*>(this), CThread::currentThreadId(), m_state->name);
        return false;
    }
    TimerManagerInternal& m = manager();
    CReentrantGuard guard(m.lock());
    TimerState& s = *m_state;
    s.callback = callback;
    s.parameter = parameter;
    s.period = period;
    s.timeout = timeout;
    s.nextTime = m.refreshClock() + delay;
    s.fired = false;
    s.accounting = false;
    s.pending = false;
    // A timer that is still listed is taken out first, so a restart does not list it twice.
    m.removeTimer(&s);
    m.addTimer(&s);
    s.started = true;
    if (delay == 0)
        return m.fire(&s);
    return true;
}

bool CTimer::stop(bool callNow)
{
    TimerManagerInternal& m = manager();
    CReentrantGuard guard(m.lock());
    TimerState& s = *m_state;
    if (!s.started)
        return false;
    m.removeTimer(&s);
    s.pending = false;
    s.started = false;
    if (callNow && s.period == 0) {
        m.refreshClock();
        return m.fire(&s);
    }
    return true;
}

bool CTimer::stopAndWait()
{
    CReentrantMutex& lock = manager().lock();
    CReentrantGuard guard(lock);
    stop(false);
    // Waiting on its own worker would never end: the pointer is cleared after the callback
    // returns.
    if (!calledFromItsWorker(*m_state))
        waitForCallback(lock, *m_state, this);
    return true;
}

void CTimer::setPeriod(uint32_t period)
{
    TimerManagerInternal& m = manager();
    CReentrantGuard guard(m.lock());
    TimerState& s = *m_state;
    // Due at 1000 with period 100, a new period of 250 gives 1250 - 100 = 1150. Adding first keeps
    // the unsigned value from wrapping.
    const uint64_t moved = s.nextTime + period;
    s.nextTime = moved > s.period ? moved - s.period : 0;
    s.period = period;
    if (s.listed) {
        m.removeTimer(&s);
        m.addTimer(&s);
    }
}

bool CTimer::isStarted() const
{
    CReentrantGuard guard(manager().lock());
    return m_state->started;
}

bool CTimer::isCalled() const
{
    CReentrantGuard guard(manager().lock());
    return m_state->fired;
}

bool CTimer::isRunning() const
{
    CReentrantGuard guard(manager().lock());
    return m_state->worker != nullptr;
}

const char* CTimer::name() const
{
    return m_state->name;
}

void CTimer::setAccounting(bool on)
{
    CReentrantGuard guard(manager().lock());
    m_state->accounting = on;
}

}  // namespace Baskel
}  // namespace Tavemo
