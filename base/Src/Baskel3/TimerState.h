// State of one CTimer, guarded by the timer manager's lock.
#pragma once

#include "Baskel3/CTimer.h"

#include <cstdint>

namespace Tavemo {
namespace Baskel {

class CTimerThread;

struct TimerState {
    uint64_t runningTime = 0;   // microseconds spent in callbacks while accounting
    uint64_t nextTime = 0;      // manager clock millisecond of the next call
    uint64_t startTime = 0;     // manager clock millisecond when the running call was handed out
    uint32_t period = 0;        // milliseconds; 0 for a one-shot timer
    uint32_t timeout = 0;       // worker watchdog in milliseconds; 0 for none
    CTimer::Proc callback;
    uint32_t parameter = 0;
    char name[CTimer::kMaxNameLength + 1] = {};
    bool started = false;       // listed, or a one-shot call is pending
    bool fired = false;         // a one-shot call has been handed out
    bool listed = false;        // in the manager's list
    // A one-shot call that fell due while the previous call still ran; the
    // worker makes it once that call has returned.
    bool pending = false;
    // The CTimer was destroyed from inside its own callback: the worker frees
    // this state once the callback has returned.
    bool orphaned = false;
    bool accounting = false;
    TimerState* prev = nullptr;
    TimerState* next = nullptr;
    CTimerThread* worker = nullptr;   // running the current call; null when idle
};

}  // namespace Baskel
}  // namespace Tavemo
