/*
 * Calendar arithmetic for frame dates: a millisecond count is carried up through the time of day,
 * and the whole days left over are then walked month by month.
 */
#include "StreamAnalzyer/MPEG-2/MPEG2Common.h"

namespace Tavemo {
namespace Lindqual {

int Mpeg2DaysInMonth(int year, int month)
{
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) {
        // A length this large lets the day loop of Mpeg2AddMilliseconds end at once, with the days
        // simply added, when the base date has no valid month.
        return 0x7FFFFFFF;
    }
    if (month == 2) {
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        return leap ? 29 : 28;
    }
    return kDays[month - 1];
}

Mpeg2DateTime Mpeg2AddMilliseconds(const Mpeg2DateTime& base, uint64_t ms)
{
    Mpeg2DateTime d = base;
    // Every sum stays in 64 bits until it has been brought back into range.
    int64_t total = static_cast<int64_t>(d.millisecond) + static_cast<int64_t>(ms % 1000000000000ull);
    d.millisecond = static_cast<int32_t>(total % 1000);
    total = total / 1000 + d.second;
    d.second = static_cast<int32_t>(total % 60);
    total = total / 60 + d.minute;
    d.minute = static_cast<int32_t>(total % 60);
    total = total / 60 + d.hour;
    d.hour = static_cast<int32_t>(total % 24);
    int64_t days = total / 24;
    while (days > 0) {
        const int length = Mpeg2DaysInMonth(d.year, d.month);
        const int64_t room = static_cast<int64_t>(length) - d.day;
        if (days <= room) {
            d.day += static_cast<int32_t>(days);
            break;
        }
        // The extra one is the step onto the first of the next month: 30 January plus 5 days has
        // room 1, leaves 3, and ends on 4 February.
        days -= room + 1;
        d.day = 1;
        if (++d.month > 12) {
            d.month = 1;
            ++d.year;
        }
    }
    return d;
}

}  // namespace Lindqual
}  // namespace Tavemo
