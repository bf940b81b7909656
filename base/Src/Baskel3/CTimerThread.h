// A pooled worker of the timer manager: waits on its semaphore, runs one
// timer callback, returns itself to the pool.
#pragma once

#include "Baskel3/CSemaphore.h"
#include "Baskel3/CThread.h"
#include "Baskel3/CTimer.h"

#include <atomic>
#include <cstdint>

namespace Tavemo {
namespace Baskel {

class TimerManagerInternal;
struct TimerState;

class CTimerThread : public CThread {
public:
    static const char* const kIdleName;

    explicit CTimerThread(TimerManagerInternal& manager);
    ~CTimerThread() override;

    // Set under the manager's lock before wake is posted.
    CTimer::Proc callback;
    uint32_t parameter = 0;
    bool accounting = false;
    TimerState* timer = nullptr;
    CTimerThread* nextIdle = nullptr;

    std::atomic<bool> quit{false};
    CSemaphore wake{0};

private:
    void threadProc() override;

    TimerManagerInternal& m_manager;
};

}  // namespace Baskel
}  // namespace Tavemo
