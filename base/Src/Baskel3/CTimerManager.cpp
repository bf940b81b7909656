/*
 * Public entry to the timer machinery: calls for the pool, the dump and the clock are handed on to
 * TimerManagerInternal and the timer clock functions.
 */
#include "Baskel3/CTimerManager.h"

#include "Baskel3/CThread.h"
#include "Baskel3/Log.h"
#include "TimerManagerInternal.h"

#include <cstring>

namespace Tavemo {
namespace Baskel {

namespace {

const char* sourceName(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

}  // namespace

CTimerManager& CTimerManager::instance()
{
    // Built on first use, which C++ makes thread-safe. The constructor brings up the internal
    // manager in turn, so one call readies both.
    static CTimerManager manager;
    return manager;
}

CTimerManager::CTimerManager()
{
    printTrace("[%s:%d] this:%p tid:%d, CTimerManager::CTimerManager()>>>>>>>>>\n", sourceName(__FILE__), __LINE__,
               static_cast<void*>(this), CThread::currentThreadId());
    TimerManagerInternal::instance();
}

void CTimerManager::dumpTimers()
{
    TimerManagerInternal::instance().dumpTimers();
}

void CTimerManager::setPoolLimit(int limit)
{
    TimerManagerInternal::instance().setPoolLimit(limit);
}

CTimerManager::Clock CTimerManager::replaceClock(const Clock& clock)
{
    return replaceTimerClock(clock);
}

uint64_t CTimerManager::currentMilliSecond()
{
    return timerClockNow();
}

}  // namespace Baskel
}  // namespace Tavemo
