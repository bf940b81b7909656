// Clock and calendar of the base runtime: a monotonic millisecond clock for
// deadlines, broken-down calendar time in whole seconds with conversions to and
// from seconds since 1970, time-zone settings with the table of offsets that the
// setup screens offer, a configurable date format, and setting the system clock.
#pragma once

#include "Baskel3/TFunction.h"
#include "Baskel3/flex_string.h"

#include <cstdint>

namespace Tavemo {
namespace Baskel {

// Local wall-clock time with weekday and milliseconds; the reserved fields stay 0.
struct SystemTime {
    int32_t year;
    int32_t month;        // 1 to 12
    int32_t day;          // 1 to 31
    int32_t wday;         // 0 Sunday to 6 Saturday
    int32_t hour;
    int32_t minute;
    int32_t second;
    int32_t millisecond;
    int32_t reserved[4];
};

// What getGMTInfo reports from the configured zone settings.
struct GMTInfo {
    int64_t utcSeconds;   // seconds since 1970-01-01 00:00:00 UTC
    int32_t zoneOffset;   // seconds east of UTC
    int32_t dst;          // 1 when daylight saving is configured as in effect
};

class CTime {
public:
    typedef TFunction2<bool, const CTime&, int> SetTimeHook;
    typedef TFunction2<bool, const SystemTime&, int> SetSystemTimeHook;
    typedef TFunction1<void, CTime> TimeChangeProc;

    // Date orders of the format settings.
    enum { orderYMD = 0, orderMDY = 1, orderDMY = 2 };

    // Flag bits of format().
    enum {
        formatKeepSeparators = 1,   // write "-", "." and "/" as the pattern has them
        formatOrderFromPattern = 2, // order the date from the pattern, not from the setting
        format12HourFromPattern = 4 // 12-hour clock when the pattern holds "h"
    };

    // Every constructor sets the last field to -1 ("daylight saving unknown").
    CTime();
    CTime(int year, int month, int day, int hour, int minute, int second);
    explicit CTime(int64_t seconds);             // local time
    CTime(int64_t seconds, bool local);          // local or UTC broken-down time

    // Clocks.
    static uint64_t getCurrentMilliSecond();     // since start-up, never goes back
    static uint64_t getCurrentMicroSecond();     // since start-up
    static void getCurrentTime(CTime& now);
    static void getCurrentSystemTime(SystemTime& now);
    static int64_t getCurrentUTCSecond();
    static int64_t getCurrentUTCMilliSecond();

    // Time zones.
    static bool setTimeZone(int offsetSeconds);
    static bool setDST(bool dst);
    static int getDST();
    static int getTimeZonefromTable(int zoneIndex);
    static bool getGMTInfo(GMTInfo& info);
    static int getSystemZoneBias();              // UTC = local + bias
    static int disableSystemZone();

    // Conversions.
    static int64_t makeTime(const CTime& t);     // fields taken as UTC
    int64_t time() const;                        // fields taken as local time
    void breakTime(int64_t seconds);             // local broken-down time

    CTime operator+(int64_t seconds) const;
    CTime operator-(int64_t seconds) const;
    CTime& operator+=(int64_t seconds);
    CTime& operator-=(int64_t seconds);
    int64_t operator-(const CTime& other) const;

    bool operator==(const CTime& other) const;
    bool operator!=(const CTime& other) const;
    bool operator<(const CTime& other) const;
    bool operator>(const CTime& other) const;
    bool operator<=(const CTime& other) const;
    bool operator>=(const CTime& other) const;

    // Writes the time into *buf by the pattern (the format setting when null).
    void format(flex_string* buf, const char* pattern, int flags) const;
    // Reads six numbers from text in the order that format gives (the format
    // setting when null); on failure the date and time fields become 0.
    bool parse(const char* text, const char* format);

    // Format settings.
    static void setFormat(const flex_string& format);
    static flex_string getFormat();
    static int getDateOrder();
    static bool is12Hour();
    static char getSeparator();

    // Setting the clock. Both answer false when the hook fails; the built-in
    // hooks then leave 0x1000000e as the calling thread's last error.
    static bool setCurrentTime(const CTime& t, int toleranceSeconds);
    static bool setCurrentSystemTime(const SystemTime& t, int toleranceSeconds);
    static SetTimeHook replaceSetTimeHook(const SetTimeHook& hook);
    static SetSystemTimeHook replaceSetSystemTimeHook(const SetSystemTimeHook& hook);
    static bool attachTimeChangeProc(const TimeChangeProc& proc);

    // Clamps every field into its range (years 1970 to 2038) and recomputes the weekday.
    void normalize();

    int32_t year;
    int32_t month;   // 1 to 12
    int32_t day;
    int32_t wday;    // 0 Sunday to 6 Saturday, computed
    int32_t hour;
    int32_t minute;
    int32_t second;
    int32_t dst;     // -1: daylight saving unknown

private:
    void setFromUTC(int64_t seconds);
    void setFromLocal(int64_t seconds);
};

}  // namespace Baskel
}  // namespace Tavemo
