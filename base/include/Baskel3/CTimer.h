// Named timer: calls a callback once after a delay, or periodically, each
// call on a pooled worker thread so that a slow callback never holds up other
// timers. One "TimerManager" thread (started with the first timer) fires all
// timers on a 10 ms tick.
//
//   class CPoller {
//   public:
//       CPoller() : m_timer("Poller") { m_timer.start(CTimer::Proc(&CPoller::poll, this), 0, 1000); }
//       ~CPoller() { m_timer.stopAndWait(); }   // before anything poll() uses is gone
//   private:
//       void poll(uint32_t parameter);
//       CTimer m_timer;
//   };
//
// A callback may start, stop or re-period any timer, its own included.
#pragma once

#include "Baskel3/TFunction.h"

#include <cstdint>

namespace Tavemo {
namespace Baskel {

struct TimerState;

class CTimer {
public:
    // Receives the parameter given to start().
    typedef TFunction1<void, uint32_t> Proc;

    static const int kMaxNameLength = 31;

    // name: at most 31 characters are kept. Makes sure the timer manager runs.
    explicit CTimer(const char* name);
    // Stops the timer and waits for a running callback to end (from inside
    // its own callback it does not wait).
    ~CTimer();
    CTimer(const CTimer&) = delete;
    CTimer& operator=(const CTimer&) = delete;

    // Calls callback(parameter) delay milliseconds from now, then every period
    // milliseconds (0: once). timeout: the worker's watchdog deadline in
    // milliseconds, 0 for none. A started timer is rescheduled. With a delay of
    // 0 the first call is handed out at once and the result says whether it
    // was; otherwise true. False for an empty callback.
    //
    // A periodic call that falls due while the previous call still runs is
    // skipped and the timer keeps its phase; a one-shot call that falls due
    // then runs as soon as the previous call has returned.
    bool start(const Proc& callback, uint32_t delay, uint32_t period = 0, uint32_t parameter = 0,
               uint32_t timeout = 0);
    // False when the timer is not started. callNow: a one-shot timer makes its
    // call at once (the result says whether it was handed out).
    bool stop(bool callNow = false);
    // stop(), then waits until no callback of this timer runs, unless called
    // from that callback. True.
    bool stopAndWait();
    // The next call moves by the difference to the old period.
    void setPeriod(uint32_t period);

    bool isStarted() const;
    // A one-shot call has been handed out since the last start().
    bool isCalled() const;
    // A callback of this timer runs now.
    bool isRunning() const;
    const char* name() const;
    // Adds the time spent in each callback to the running time that
    // CTimerManager::dumpTimers shows; start() switches it off.
    void setAccounting(bool on);

private:
    TimerState* m_state;
};

}  // namespace Baskel
}  // namespace Tavemo
