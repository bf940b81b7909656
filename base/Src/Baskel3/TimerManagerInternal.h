// The "TimerManager" thread: keeps the started timers ordered by their next
// time, fires the first due one on each 10 ms tick, and keeps the pool of
// idle workers. One lock guards every timer and the pool.
#pragma once

#include "Baskel3/CReentrantMutex.h"
#include "Baskel3/CThread.h"
#include "Baskel3/CTimerManager.h"

#include <cstdint>
#include <vector>

namespace Tavemo {
namespace Baskel {

class CTimerThread;
struct TimerState;

// The timer clock (CTime::getCurrentMilliSecond unless replaced).
uint64_t timerClockNow();
CTimerManager::Clock replaceTimerClock(const CTimerManager::Clock& clock);

class TimerManagerInternal : public CThread {
public:
    // Made and started on first use. Its memory is never freed (timers
    // destroyed at exit still take its lock); at exit its threads stop.
    static TimerManagerInternal& instance();

    CReentrantMutex& lock() { return m_lock; }

    // The following run under lock().
    // Reads the timer clock into the manager clock and answers it.
    uint64_t refreshClock();
    void addTimer(TimerState* timer);
    void removeTimer(TimerState* timer);
    // Hands the timer's call to a worker (see CTimer::start for skipped and
    // pending calls). True when the call was handed out or kept for later.
    bool fire(TimerState* timer);
    // Hands the timer's call to this worker.
    void dispatchOn(TimerState* timer, CTimerThread* worker);
    // Takes the worker back into the pool and answers the workers cut from
    // it by the pool limit, to be ended with endWorkers once the lock is left.
    std::vector<CTimerThread*> putTimerThread(CTimerThread* worker);

    // Without the lock.
    static void endWorkers(const std::vector<CTimerThread*>& workers);
    void dumpTimers();
    void setPoolLimit(int limit);
    // Stops the manager thread and ends the idle workers; workers still busy
    // end when their call returns.
    void shutdown();

private:
    TimerManagerInternal();
    ~TimerManagerInternal() override;

    void threadProc() override;
    CTimerThread* getTimerThread();
    std::vector<CTimerThread*> cutPool();

    CReentrantMutex m_lock;
    uint64_t m_clock = 0;              // manager clock, milliseconds
    TimerState* m_head = nullptr;      // started timers by next time
    CTimerThread* m_idle = nullptr;    // pool, most recently returned first
    int m_idleCount = 0;
    int m_poolLimit = -1;
    bool m_closing = false;
    std::vector<CTimerThread*> m_retired;   // workers that ended at exit
};

}  // namespace Baskel
}  // namespace Tavemo
