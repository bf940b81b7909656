// The timer manager: the "TimerManager" thread that fires every started
// CTimer, and the pool of "[Pooled]" worker threads that run the callbacks.
// It starts with the first timer and stops its threads at exit.
#pragma once

#include "Baskel3/TFunction.h"

#include <cstdint>

namespace Tavemo {
namespace Baskel {

class CTimerManager {
public:
    // Answers a millisecond count that never goes back.
    typedef TFunction0<uint64_t> Clock;

    static CTimerManager& instance();

    // Writes the started timers at info level: name, next time, running time,
    // period, milliseconds in the current callback against the timeout, state.
    void dumpTimers();
    // Idle workers kept for later callbacks; a positive limit ends the
    // workers beyond it (the most recently used stay), -1 keeps all.
    void setPoolLimit(int limit);

    // The clock that timers and the component client side go by:
    // CTime::getCurrentMilliSecond unless replaced. A replacement (tests fix
    // time with it) must never answer less than the clock answered before.
    // An empty clock returns to the system's. Answers the clock replaced.
    static Clock replaceClock(const Clock& clock);
    static uint64_t currentMilliSecond();

private:
    CTimerManager();
};

}  // namespace Baskel
}  // namespace Tavemo
