/*
 * Keeps one replaceable clock and derives the writers' times from it: a null slot means the system
 * clock, and the 1904 time and a packed time of 0 both go through CurrentTime1970.
 */
#include "SVTime.h"

#include <atomic>
#include <ctime>

namespace Tavemo {
namespace Sorvane {

namespace {

// Seconds from 1904-01-01 to 1970-01-01.
constexpr uint64_t kSeconds1904To1970 = 2082844800u;

std::atomic<SVClockProc>& ClockSlot()
{
    static std::atomic<SVClockProc> slot{nullptr};
    return slot;
}

}  // namespace

int64_t CurrentTime1970()
{
    // Loaded once, so the pointer tested is the one called even if another thread changes the slot
    // in between.
    SVClockProc clock = ClockSlot().load();
    if (clock)
        return clock();
    return static_cast<int64_t>(std::time(nullptr));
}

void SetClockForTest(SVClockProc clock) { ClockSlot().store(clock); }

uint32_t PackDateTime(int64_t time)
{
    time_t t = static_cast<time_t>(time ? time : CurrentTime1970());
    struct tm local {};
    if (!localtime_r(&t, &local))
        return 0;
    // 2024 gives 24; 2064 wraps to 0 and 1999 to 63.
    uint32_t year = static_cast<uint32_t>(local.tm_year + 1900 - 2000) & 0x3F;
    return uint32_t(local.tm_sec & 0x3F) | uint32_t(local.tm_min & 0x3F) << 6 |
           uint32_t(local.tm_hour & 0x1F) << 12 | uint32_t(local.tm_mday & 0x1F) << 17 |
           uint32_t((local.tm_mon + 1) & 0x0F) << 22 | year << 26;
}

uint64_t CurrentTime1904() { return static_cast<uint64_t>(CurrentTime1970()) + kSeconds1904To1970; }

}  // namespace Sorvane
}  // namespace Tavemo
