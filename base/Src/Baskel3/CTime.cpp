/*
 * Holds calendar times from 1970 to 2038, converts them to and from seconds, formats and parses
 * them, and reads or sets the system clock. Most paths meet in normalize, which clamps the fields
 * so that the day arithmetic can rely on them. makeTime and setFromUTC convert the fields as they
 * stand, while time and setFromLocal apply the system's zone unless disableSystemZone was called.
 * Setting the clock goes through a replaceable hook; the built-in ones clamp the target, skip
 * small corrections, set the clock and then tell the listeners. Format, hooks and listeners are
 * shared by all threads under locks.
 */
#include "Baskel3/CTime.h"

#include "Baskel3/CThread.h"
#include "Baskel3/Error.h"
#include "Baskel3/Log.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>


namespace Tavemo {
namespace Baskel {

namespace {

// Thread error left by the built-in clock setters when the system refuses.
const int kSetTimeFailed = 0x1000000e;
// Thread error a replaced setter may leave to report a refused time.
const int kSetTimeRejected = 0x1000000f;

// Offset setting while none is configured.
const int kZoneNotSet = 0x0fffffff;

// Days before each month of a common year, indexed by month - 1; code that uses it adds the leap
// day itself.
const int kDaysBefore[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
const int kMonthLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// The offset is in seconds, positive east of UTC. getTimeZonefromTable picks a row by its position
// and does not look at index, so row n has to stay the one with index n.
struct ZoneEntry {
    int index;
    int offset;
    const char* name;
};

// Offsets offered by the setup screens of the recorders, in the order they list them.
const ZoneEntry kZoneTable[] = {
    {0, 0, "GMT+00:00"},       {1, 3600, "GMT+01:00"},    {2, 7200, "GMT+02:00"},
    {3, 10800, "GMT+03:00"},   {4, 12600, "GMT+03:30"},   {5, 14400, "GMT+04:00"},
    {6, 16200, "GMT+04:30"},   {7, 18000, "GMT+05:00"},   {8, 19800, "GMT+05:30"},
    {9, 20700, "GMT+05:45"},   {10, 21600, "GMT+06:00"},  {11, 23400, "GMT+06:30"},
    {12, 25200, "GMT+07:00"},  {13, 28800, "GMT+08:00"},  {14, 32400, "GMT+09:00"},
    {15, 34200, "GMT+09:30"},  {16, 36000, "GMT+10:00"},  {17, 39600, "GMT+11:00"},
    {18, 43200, "GMT+12:00"},  {19, 46800, "GMT+13:00"},  {20, -3600, "GMT-01:00"},
    {21, -7200, "GMT-02:00"},  {22, -10800, "GMT-03:00"}, {23, -12600, "GMT-03:30"},
    {24, -14400, "GMT-04:00"}, {25, -18000, "GMT-05:00"}, {26, -21600, "GMT-06:00"},
    {27, -25200, "GMT-07:00"}, {28, -28800, "GMT-08:00"}, {29, -32400, "GMT-09:00"},
    {30, -36000, "GMT-10:00"}, {31, -39600, "GMT-11:00"}, {32, -43200, "GMT-12:00"},
    {33, -16200, "GMT-4:30"},  {34, 37800, "GMT+10:30"},  {35, 50400, "GMT+14:00"},
};
const int kZoneCount = static_cast<int>(sizeof kZoneTable / sizeof kZoneTable[0]);

const char* baseName(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// For static and free functions, which have no object to log. The ## before __VA_ARGS__ drops the
// comma when a message has no arguments.
#define CTIME_LOG(level, fmt, ...)                                                              \
    BASKEL_LOG(level, "Unknown", "[%s:%d] tid:%d, " fmt, baseName(__FILE__), __LINE__,           \
               CThread::currentThreadId(), ##__VA_ARGS__)
#define CTIME_LOG_THIS(level, fmt, ...)                                                         \
    BASKEL_LOG(level, "Unknown", "[%s:%d] this:%p tid:%d, " fmt, baseName(__FILE__), __LINE__,   \
               static_cast<const void*>(this), CThread::currentThreadId(), ##__VA_ARGS__)

bool isLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, since it indexes the table; normalize clamps it before asking.
int monthLength(int year, int month)
{
    return (month == 2 && isLeap(year)) ? 29 : kMonthLength[month - 1];
}

// Days since 1970-01-01 of a date already clamped into range. (y - 1968) / 4
// counts the leap days since 1968; every year divisible by 4 in range is leap.
int64_t daysSinceEpoch(int year, int month, int day)
{
    // The constant makes 1970-01-01 day 0: 365 * 1970 is 719050, plus no leap days, plus day 1,
    // minus 719051.
    int64_t days = 365LL * year + kDaysBefore[month - 1] + (year - 1968) / 4 + day - 719051;
    // The division counts a leap year's own extra day from 1 January, so dates before its 29
    // February give it back: 1972-01-01 comes to 731 and is corrected to 730.
    if (isLeap(year) && month <= 2)
        --days;
    return days;
}

uint64_t rawMicroSeconds()
{
    // The monotonic clock does not jump when the wall clock is set, so differences between
    // readings stay meaningful.
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

uint64_t startupMicroSeconds()
{
    static const uint64_t start = rawMicroSeconds();
    return start;
}

// Reads the clock base during static initialisation, so that "since start-up"
// counts from the start of the process rather than from the first reading.
const bool g_clockBaseTaken = (startupMicroSeconds(), true);

// Highest millisecond value handed out so far, shared by all threads; getCurrentMilliSecond raises
// it and does not lower it.
std::atomic<uint64_t>& lastMilliSecond()
{
    static std::atomic<uint64_t> last{0};
    return last;
}

std::atomic<int>& zoneOffset()
{
    static std::atomic<int> offset{kZoneNotSet};
    return offset;
}

// Holds -1 until setDST is called, then 0 or 1. getGMTInfo refuses to answer while it is -1.
std::atomic<int>& zoneDST()
{
    static std::atomic<int> dst{-1};
    return dst;
}

// While true, time, setFromLocal and getSystemZoneBias use the system's zone. disableSystemZone
// clears it and nothing here sets it again.
std::atomic<bool>& systemZoneOn()
{
    static std::atomic<bool> on{true};
    return on;
}

// Position of the first occurrence of c, or npos-like "after everything".
size_t firstPosition(const std::string& text, char c)
{
    size_t pos = text.find(c);
    return pos == std::string::npos ? text.size() : pos;
}

// Date order from the first positions of "y", "M" and "d"; false when they
// give none of the three orders.
bool dateOrderOf(const std::string& text, int& order)
{
    // A missing letter counts as standing last, so "MM/dd" is still month-day-year and "yyyy-MM"
    // year-month-day. With no date letters all three positions are equal and no order is found;
    // the same happens for "yyyy/dd/MM".
    size_t y = firstPosition(text, 'y');
    size_t m = firstPosition(text, 'M');
    size_t d = firstPosition(text, 'd');
    if (y < m && m < d)
        order = CTime::orderYMD;
    else if (m < d && d < y)
        order = CTime::orderMDY;
    else if (d < m && m < y)
        order = CTime::orderDMY;
    else {
        order = CTime::orderYMD;
        return false;
    }
    return true;
}

// The separator, order and twelveHour are derived from text by analyseFormat and must be replaced
// together with it.
struct FormatSettings {
    std::string text;
    char separator = '-';
    int order = CTime::orderYMD;
    bool twelveHour = false;
};

// The settings are replaced as a whole under the lock, so that a reader never
// sees a text of one call with the separator of another.
struct Settings {
    std::mutex lock;
    FormatSettings format;
    CTime::SetTimeHook setTimeHook;
    CTime::SetSystemTimeHook setSystemTimeHook;
};

// Declared early because settings() installs both as the default hooks.
bool builtinSetTime(const CTime& t, int toleranceSeconds);
bool builtinSetSystemTime(const SystemTime& t, int toleranceSeconds);

// Derives the settings from a format text. Problems are only logged, and only when report is set;
// the result then carries the default separator or order, so it can be used either way.
FormatSettings analyseFormat(const std::string& text, bool report)
{
    FormatSettings s;
    s.text = text;
    // A dot wins over a slash, wherever they stand: "dd/MM.yyyy" gives a dot.
    if (text.find('.') != std::string::npos)
        s.separator = '.';
    else if (text.find('/') != std::string::npos)
        s.separator = '/';
    else {
        s.separator = '-';
        if (report && text.find('-') == std::string::npos)
            CTIME_LOG(LOG_ERROR, "setFormat separator is invalid,set default separator: - \n");
    }
    s.twelveHour = text.find('h') != std::string::npos;
    if (!dateOrderOf(text, s.order) && report)
        CTIME_LOG(LOG_ERROR, "setFormat dateFormat is invalid,set default separator: ymd \n");
    return s;
}

Settings& settings()
{
    static Settings s;
    static std::once_flag once;
    // The settings hold a mutex and cannot be assigned as a whole, so they are filled in place;
    // threads that arrive during the first call wait until the defaults are there.
    std::call_once(once, [] {
        s.format = analyseFormat("yyyy-MM-dd HH:mm:ss", false);
        s.setTimeHook = CTime::SetTimeHook(&builtinSetTime);
        s.setSystemTimeHook = CTime::SetSystemTimeHook(&builtinSetSystemTime);
    });
    return s;
}

FormatSettings formatSettings()
{
    // The caller gets a copy, so it can go on using one consistent set after the lock is released.
    Settings& s = settings();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.format;
}

// A hook of the settings, taken or replaced under their lock.
template <typename Hook>
Hook replaceHook(Hook Settings::*member, const Hook& hook)
{
    Settings& s = settings();
    std::lock_guard<std::mutex> guard(s.lock);
    // Reading and replacing under one lock means that, when two threads replace a hook at once,
    // each gets back exactly the hook it displaced.
    Hook previous = s.*member;
    s.*member = hook;
    return previous;
}

template <typename Hook>
Hook currentHook(Hook Settings::*member)
{
    Settings& s = settings();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.*member;
}

// Sets the clock through a hook, called outside the lock.
template <typename Hook, typename Value>
bool runSetHook(Hook Settings::*member, const Value& value, int toleranceSeconds)
{
    // The hook runs on a copy with the lock released, so it may itself read the format or replace
    // a hook without locking the same mutex twice.
    Hook hook = currentHook(member);
    // Only what this call leaves behind may judge it, not an older code.
    setThreadError(0);
    if (hook.empty()) {
        setThreadError(kSetTimeFailed);
        return false;
    }
    // Returning true is not enough: a hook can also report a refusal through the thread error, and
    // either of the two codes turns the result into a failure.
    bool ok = hook(value, toleranceSeconds);
    int err = getThreadError();
    return ok && err != kSetTimeFailed && err != kSetTimeRejected;
}

struct Listeners {
    std::mutex lock;
    std::vector<CTime::TimeChangeProc> procs;
};

Listeners& listeners()
{
    static Listeners l;
    return l;
}

// Listeners run on a copy, outside the lock, so that one of them may attach another.
void notifyTimeChange(const CTime& now)
{
    std::vector<CTime::TimeChangeProc> procs;
    {
        Listeners& l = listeners();
        std::lock_guard<std::mutex> guard(l.lock);
        procs = l.procs;
    }
    if (procs.empty()) {
        printInfo("CTime::setCurrentTime() success without callback function\n");
        return;
    }
    // attachTimeChangeProc accepts empty procs, so they are skipped here.
    for (const CTime::TimeChangeProc& proc : procs) {
        if (!proc.empty())
            proc(now);
    }
}

// The clock may be set only within these bounds.
const CTime& lowerSetBound()
{
    static const CTime bound(2000, 1, 1, 0, 0, 0);
    return bound;
}

const CTime& upperSetBound()
{
    static const CTime bound(2038, 1, 1, 0, 0, 0);
    return bound;
}

// Returns the nearest allowed time: 1999-12-31 becomes 2000-01-01 00:00:00, and 2038-06-01 becomes
// 2038-01-01 00:00:00.
CTime clampToSetBounds(const CTime& t)
{
    if (t < lowerSetBound())
        return lowerSetBound();
    if (t > upperSetBound())
        return upperSetBound();
    return t;
}

// True when the clock is already close enough to leave alone. With a tolerance of 5, a target 3
// seconds behind gives -3, then 3, and counts as close; a tolerance of 0 or less forces the clock
// to be set.
bool withinTolerance(const CTime& target, int toleranceSeconds)
{
    if (toleranceSeconds <= 0)
        return false;
    CTime now;
    CTime::getCurrentTime(now);
    int64_t diff = target - now;
    if (diff < 0)
        diff = -diff;
    return diff <= toleranceSeconds;
}

// Sets the system clock to the local time t plus the milliseconds. Needs the
// privilege to set the time; without it the system answers EPERM.
bool setSystemClock(const CTime& t, int millisecond)
{
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(t.time());
    // Must stay below one second or clock_settime refuses it, so callers pass 0 to 999
    // milliseconds.
    ts.tv_nsec = static_cast<long>(millisecond) * 1000000L;
    if (::clock_settime(CLOCK_REALTIME, &ts) != 0) {
        // Saved at once, because the calls below may overwrite errno.
        int err = errno;
        setThreadError(kSetTimeFailed);
        CTIME_LOG(LOG_ERROR, "CTime::setCurrentTime failed: %s\n", std::strerror(err));
        return false;
    }
    return true;
}

bool builtinSetTime(const CTime& t, int toleranceSeconds)
{
    // Clamped before the tolerance check, so the clock is compared with the time that would really
    // be set.
    CTime target = clampToSetBounds(t);
    // Counts as success, but the clock is not touched and the listeners are not called.
    if (withinTolerance(target, toleranceSeconds))
        return true;
    if (!setSystemClock(target, 0))
        return false;
    notifyTimeChange(target);
    return true;
}

bool builtinSetSystemTime(const SystemTime& t, int toleranceSeconds)
{
    // The constructor clamps fields that are out of range, for example month 13 to 12.
    CTime requested(t.year, t.month, t.day, t.hour, t.minute, t.second);
    CTime target = clampToSetBounds(requested);
    int millisecond = t.millisecond;
    // If the bounds moved the date, its milliseconds no longer belong to it: 2038-06-01
    // 12:00:00.500 is set as exactly 2038-01-01 00:00:00.
    if (target != requested || millisecond < 0 || millisecond > 999)
        millisecond = 0;
    if (withinTolerance(target, toleranceSeconds))
        return true;
    if (!setSystemClock(target, millisecond))
        return false;
    notifyTimeChange(target);
    return true;
}

// tm counts years from 1900 and months from 0. The weekday is not copied, so callers run normalize
// afterwards to work it out.
void fillFromTm(CTime& t, const tm& parts)
{
    t.year = parts.tm_year + 1900;
    t.month = parts.tm_mon + 1;
    t.day = parts.tm_mday;
    t.hour = parts.tm_hour;
    t.minute = parts.tm_min;
    t.second = parts.tm_sec > 59 ? 59 : parts.tm_sec;   // a leap second counts as :59
}

// At least `width` digits, zero-filled.
std::string digits(int value, int width)
{
    // Room for the longest int, 11 characters with its sign, and for the widths of 1, 2 and 4 used
    // here.
    char text[16];
    std::snprintf(text, sizeof text, "%0*d", width, value);
    return text;
}

// Chosen when the second argument is a bool such as "month > 9 || ms > 1"; an int argument picks
// the width version above, so the argument's type matters.
std::string digits(int value, bool twoDigits) { return digits(value, twoDigits ? 2 : 1); }

size_t countOf(const std::string& text, char c)
{
    size_t n = 0;
    for (char x : text)
        n += (x == c);
    return n;
}

}  // namespace

// All fields are zero, which is not a calendar date; normalize would turn it into 1970-01-01
// 00:00:00.
CTime::CTime() : year(0), month(0), day(0), wday(0), hour(0), minute(0), second(0), dst(-1) {}

// Fields out of range are clamped, not carried over: 2023-02-31 becomes 2023-02-28, not a day in
// March.
CTime::CTime(int y, int mo, int d, int h, int mi, int s)
    : year(y), month(mo), day(d), wday(0), hour(h), minute(mi), second(s), dst(-1)
{
    normalize();
}

CTime::CTime(int64_t seconds) : CTime()
{
    setFromLocal(seconds);
}

CTime::CTime(int64_t seconds, bool local) : CTime()
{
    // With local false the seconds become fields with no zone applied, which is the exact reverse
    // of makeTime; the + and - operators rely on that.
    if (local)
        setFromLocal(seconds);
    else
        setFromUTC(seconds);
}

void CTime::normalize()
{
    // Year and month come first, because the length of the month, and with it the day's limit,
    // depends on both. The year range also keeps the simple leap-day count in daysSinceEpoch
    // right.
    if (year < 1970)
        year = 1970;
    else if (year > 2038)
        year = 2038;
    if (month < 1)
        month = 1;
    else if (month > 12)
        month = 12;
    if (day <= 0)
        day = 1;
    else if (day > monthLength(year, month))
        day = monthLength(year, month);
    // Sunday is 0, so day 0 gives 4.
    wday = static_cast<int32_t>((daysSinceEpoch(year, month, day) + 4) % 7);   // 1970-01-01 was a Thursday
    if (hour < 0)
        hour = 0;
    else if (hour > 23) {
        // An hour past the end becomes the last second of that day, so 24:00:00 gives 23:59:59
        // rather than dropping back to 23:00:00.
        hour = 23;
        minute = 59;
        second = 59;
    }
    if (minute < 0)
        minute = 0;
    else if (minute > 59)
        minute = 59;
    if (second < 0)
        second = 0;
    else if (second > 59)
        second = 59;
}

void CTime::setFromUTC(int64_t seconds)
{
    // Last second the calendar can hold. makeTime does not call back into this method, so the
    // static can be initialised here.
    static const int64_t last = makeTime(CTime(2038, 12, 31, 23, 59, 59));
    if (seconds < 0)
        seconds = 0;
    else if (seconds > last)
        seconds = last;
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    // Dividing by 365 ignores leap days, so the guess can be too late but not too early, and the
    // loop steps back. Day 19722 gives 2024, but that year starts on day 19723, so the result is
    // 2023.
    int y = static_cast<int>(1970 + days / 365);
    while (daysSinceEpoch(y, 1, 1) > days)
        --y;
    int dayOfYear = static_cast<int>(days - daysSinceEpoch(y, 1, 1));
    int m = 12;
    // Searches back from December for the month that holds the day. Day 59 of a leap year is
    // before March, which starts at 59 + 1, so it falls in February and comes out as 59 - 31 + 1 =
    // 29; in a common year it is 1 March.
    while (m > 1 && dayOfYear < kDaysBefore[m - 1] + ((m > 2 && isLeap(y)) ? 1 : 0))
        --m;
    year = y;
    month = m;
    day = dayOfYear - kDaysBefore[m - 1] - ((m > 2 && isLeap(y)) ? 1 : 0) + 1;
    hour = static_cast<int32_t>(rest / 3600);
    minute = static_cast<int32_t>(rest / 60 % 60);
    second = static_cast<int32_t>(rest % 60);
    wday = static_cast<int32_t>((days + 4) % 7);
}

void CTime::setFromLocal(int64_t seconds)
{
    if (!systemZoneOn().load()) {
        setFromUTC(seconds);
        return;
    }
    // Instants outside the calendar's years become its first or last second,
    // rather than a date whose year alone was clamped.
    time_t value = static_cast<time_t>(seconds);
    tm parts{};
    // The year is checked as well, since west of Greenwich the first hours after second 0 still
    // show 1969.
    if (seconds < 0 || ::localtime_r(&value, &parts) == nullptr || parts.tm_year + 1900 < 1970) {
        *this = CTime(1970, 1, 1, 0, 0, 0);
        return;
    }
    if (parts.tm_year + 1900 > 2038) {
        *this = CTime(2038, 12, 31, 23, 59, 59);
        return;
    }
    fillFromTm(*this, parts);
    // Needed for the weekday, which fillFromTm leaves alone.
    normalize();
}

// Milliseconds since start-up, kept from running backwards across threads: a thread that took its
// reading early but arrives late gets the highest value already handed out.
uint64_t CTime::getCurrentMilliSecond()
{
    uint64_t now = getCurrentMicroSecond() / 1000u;
    std::atomic<uint64_t>& last = lastMilliSecond();
    uint64_t seen = last.load();
    while (now > seen) {
        // A failed exchange reloads seen. With now 105 and seen 100, another thread may store 107
        // first; then seen becomes 107, the loop ends and 107 is returned.
        if (last.compare_exchange_weak(seen, now))
            return now;
    }
    return seen > now ? seen : now;
}

uint64_t CTime::getCurrentMicroSecond()
{
    return rawMicroSeconds() - startupMicroSeconds();
}

void CTime::getCurrentTime(CTime& now)
{
    time_t value = ::time(nullptr);
    tm parts{};
    CTime t;
    // If the conversion fails, t keeps its zeros and normalize makes it 1970-01-01 00:00:00.
    if (::localtime_r(&value, &parts) != nullptr)
        fillFromTm(t, parts);
    t.normalize();
    now = t;
}

void CTime::getCurrentSystemTime(SystemTime& now)
{
    // One reading supplies both the seconds and the milliseconds, so they cannot come from
    // different seconds.
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    tm parts{};
    CTime t;
    if (::localtime_r(&ts.tv_sec, &parts) != nullptr)
        fillFromTm(t, parts);
    t.normalize();
    now = SystemTime{};
    now.year = t.year;
    now.month = t.month;
    now.day = t.day;
    now.wday = t.wday;
    now.hour = t.hour;
    now.minute = t.minute;
    now.second = t.second;
    now.millisecond = static_cast<int32_t>(ts.tv_nsec / 1000000L);
}

int64_t CTime::getCurrentUTCSecond()
{
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec);
}

int64_t CTime::getCurrentUTCMilliSecond()
{
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000L;
}

bool CTime::setTimeZone(int offsetSeconds)
{
    // UTC-12:00 to UTC+14:00 are the zones in use anywhere.
    if (offsetSeconds < -43200 || offsetSeconds > 50400)
        return false;
    // Only getGMTInfo uses this offset; setFromLocal and time go by the system's zone.
    zoneOffset().store(offsetSeconds);
    return true;
}

bool CTime::setDST(bool dstOn)
{
    zoneDST().store(dstOn ? 1 : 0);
    return true;
}

int CTime::getDST() { return zoneDST().load(); }

int CTime::getTimeZonefromTable(int zoneIndex)
{
    // A bad index gives 0, the same value as the row for GMT+00:00.
    if (zoneIndex < 0 || zoneIndex >= kZoneCount) {
        CTIME_LOG(LOG_ERROR, "CTime::getTimeZonefromTable, zoneIndex error : %d\n", zoneIndex);
        return 0;
    }
    return kZoneTable[zoneIndex].offset;
}

bool CTime::getGMTInfo(GMTInfo& info)
{
    int offset = zoneOffset().load();
    int dstFlag = zoneDST().load();
    // Both setTimeZone and setDST must have been called; otherwise info is left untouched.
    if (offset == kZoneNotSet || dstFlag == -1)
        return false;
    CTime now;
    getCurrentTime(now);
    // Takes the local fields as plain seconds and removes the offset and the daylight hour:
    // 12:00:00 with offset 3600 and daylight saving on gives 10:00:00. The result is UTC only if
    // both settings match the zone the system applies.
    info.utcSeconds = makeTime(now) - offset - (dstFlag == 1 ? 3600 : 0);
    info.zoneOffset = offset;
    info.dst = dstFlag;
    return true;
}

int CTime::getSystemZoneBias()
{
    if (!systemZoneOn().load())
        return 0;
    time_t value = ::time(nullptr);
    tm parts{};
    if (::localtime_r(&value, &parts) == nullptr)
        return 0;
    // tm_gmtoff is positive east of UTC, so the sign is turned round: the result is what must be
    // added to local time to get UTC, -3600 for UTC+1.
    return static_cast<int>(-parts.tm_gmtoff);
}

int CTime::disableSystemZone()
{
    systemZoneOn().store(false);
    return 0;
}

int64_t CTime::makeTime(const CTime& t)
{
    // Works on a clamped copy: the caller's object is unchanged, and the month is fit to index the
    // day table.
    CTime c = t;
    c.normalize();
    // No zone is applied: 1970-01-02 01:01:01 gives 86400 + 3661 = 90061.
    return daysSinceEpoch(c.year, c.month, c.day) * 86400 + 3600 * c.hour + 60 * c.minute + c.second;
}

int64_t CTime::time() const
{
    if (!systemZoneOn().load())
        return makeTime(*this);
    CTime c = *this;
    // Clamped first, because mktime would carry 31 February over into March.
    c.normalize();
    // mktime applies the zone's rules for that very date, daylight saving included.
    tm parts{};
    parts.tm_year = c.year - 1900;
    parts.tm_mon = c.month - 1;
    parts.tm_mday = c.day;
    parts.tm_hour = c.hour;
    parts.tm_min = c.minute;
    parts.tm_sec = c.second;
    // A negative value lets mktime decide whether daylight saving applies; the dst member is not
    // consulted.
    parts.tm_isdst = -1;
    return static_cast<int64_t>(::mktime(&parts));
}

void CTime::breakTime(int64_t seconds) { setFromLocal(seconds); }

// Moves the fields by plain seconds, so a daylight-saving change in between shifts nothing:
// 2024-02-28 23:59:59 plus 1 is 2024-02-29 00:00:00. Results outside 1970 to 2038 stop at the
// first or last second.
CTime CTime::operator+(int64_t seconds) const { return CTime(makeTime(*this) + seconds, false); }

CTime CTime::operator-(int64_t seconds) const { return CTime(makeTime(*this) - seconds, false); }

CTime& CTime::operator+=(int64_t seconds)
{
    // The sum is a new object whose dst is -1, so the old flag is saved and put back.
    int32_t keep = dst;
    *this = *this + seconds;
    dst = keep;
    return *this;
}

CTime& CTime::operator-=(int64_t seconds)
{
    int32_t keep = dst;
    *this = *this - seconds;
    dst = keep;
    return *this;
}

// Difference of the fields as shown, without the zone: midnight to midnight is 86400 seconds even
// on a day when the clocks change.
int64_t CTime::operator-(const CTime& other) const { return makeTime(*this) - makeTime(other); }

// The weekday and dst are left out. The fields are compared as they stand, without clamping.
bool CTime::operator==(const CTime& o) const
{
    return year == o.year && month == o.month && day == o.day && hour == o.hour && minute == o.minute &&
           second == o.second;
}

bool CTime::operator!=(const CTime& o) const { return !(*this == o); }

bool CTime::operator<(const CTime& o) const
{
    const int32_t a[6] = {year, month, day, hour, minute, second};
    const int32_t b[6] = {o.year, o.month, o.day, o.hour, o.minute, o.second};
    // The first field that differs decides, from year down to second, so 2023-12-31 comes before
    // 2024-01-01 on the year alone.
    for (int i = 0; i < 6; ++i) {
        if (a[i] != b[i])
            return a[i] < b[i];
    }
    return false;
}

bool CTime::operator>(const CTime& o) const { return o < *this; }
bool CTime::operator<=(const CTime& o) const { return !(o < *this); }
bool CTime::operator>=(const CTime& o) const { return !(*this < o); }

void CTime::format(flex_string* buf, const char* pattern, int flags) const
{
    if (buf == nullptr) {
        CTIME_LOG(LOG_ERROR, "buf is NULL!!\n");
        return;
    }
    // One snapshot for the whole call, so a setFormat on another thread cannot mix two formats in
    // one text.
    const FormatSettings setting = formatSettings();
    const std::string pat = pattern ? std::string(pattern) : setting.text;

    std::string dateText[3];   // year, month, day
    // Counts the letter in the whole pattern, not in one run: three or more give a four-digit
    // year, fewer give two digits, so 2024 becomes 24.
    size_t ys = countOf(pat, 'y');
    if (ys >= 3)
        dateText[0] = digits(year, 4);
    else if (ys >= 1)
        dateText[0] = digits(((year % 100) + 100) % 100, 2);
    size_t ms = countOf(pat, 'M');
    if (ms > 0)
        dateText[1] = digits(month, month > 9 || ms > 1);
    size_t ds = countOf(pat, 'd');
    if (ds > 0)
        dateText[2] = digits(day, day > 9 || ds > 1);

    // Unless the flag is set, the date order comes from the settings, and the date letters in the
    // pattern only mark the places to fill. With "dd/MM/yyyy" set, the pattern "yyyy-MM-dd" writes
    // 5 March 2024 as 05/03/2024.
    int order = setting.order;
    if (flags & formatOrderFromPattern) {
        if (!dateOrderOf(pat, order))
            CTIME_LOG(LOG_ERROR, "setFormat dateFormat is invalid,set default separator: ymd \n");
    }
    // Row is the date order, entries are indexes into dateText; the rows must match the values of
    // the order constants.
    static const int kOrder[3][3] = {{0, 1, 2}, {1, 2, 0}, {2, 1, 0}};
    std::vector<std::string> ordered;
    for (int i = 0; i < 3; ++i) {
        // Parts the pattern does not ask for are empty and dropped, so the remaining ones move up
        // and fill its places in order.
        const std::string& text = dateText[kOrder[order][i]];
        if (!text.empty())
            ordered.push_back(text.substr(0, 4));
    }

    bool twelve = (flags & format12HourFromPattern) ? pat.find('h') != std::string::npos : setting.twelveHour;
    int shownHour = hour;
    if (twelve) {
        // Hour 0 shows as 12, 13 as 1, and 12 stays. This applies to 'H' as well as 'h'.
        if (shownHour > 12)
            shownHour -= 12;
        else if (shownHour == 0)
            shownHour = 12;
    }

    std::string out;
    size_t nextDate = 0;
    for (size_t i = 0; i < pat.size();) {
        char c = pat[i];
        // A run of the same letter is one field, and its length decides on a leading zero: "m"
        // writes 5 and "mm" writes 05.
        size_t run = 1;
        while (i + run < pat.size() && pat[i + run] == c)
            ++run;
        switch (c) {
        case 'y':
        case 'M':
        case 'd':
            // A further date run after all the parts are used writes nothing.
            if (nextDate < ordered.size())
                out += ordered[nextDate++];
            break;
        case 'H':
        case 'h':
            out += digits(shownHour, shownHour > 9 || run > 1);
            break;
        case 'm':
            out += digits(minute, minute > 9 || run > 1);
            break;
        case 's':
            out += digits(second, second > 9 || run > 1);
            break;
        case '-':
        case '.':
        case '/':
            // Each separator becomes the configured one unless the flag keeps it.
            for (size_t k = 0; k < run; ++k)
                out += (flags & formatKeepSeparators) ? c : setting.separator;
            break;
        case 't':
            // In 24-hour form the mark is left out together with the blanks before it: at 15:04
            // "hh:mm t" gives "03:04 PM" or just "15:04".
            if (twelve)
                out += (hour >= 12 && hour <= 23) ? "PM" : "AM";
            else {
                while (!out.empty() && out.back() == ' ')
                    out.pop_back();
            }
            break;
        default:
            out.append(run, c);
            break;
        }
        i += run;
    }
    *buf = flex_string(out.data(), out.size());
}

bool CTime::parse(const char* text, const char* formatText)
{
    const std::string fmt = formatText ? std::string(formatText) : formatSettings().text;
    const std::string in = text ? std::string(text) : std::string();

    // Up to six numbers, each ended by a run of non-digits. Digits beyond what
    // an int holds only saturate: the value is clamped by normalising anyway.
    int numbers[6] = {0, 0, 0, 0, 0, 0};
    int count = 0;
    size_t pos = 0;
    while (count < 6 && pos < in.size()) {
        long value = 0;
        while (pos < in.size() && in[pos] >= '0' && in[pos] <= '9') {
            // Below 100000000 one more digit gives at most 999999999, which fits an int; later
            // digits are passed over.
            if (value < 100000000L)
                value = value * 10 + (in[pos] - '0');
            ++pos;
        }
        numbers[count++] = static_cast<int>(value);
        while (pos < in.size() && !(in[pos] >= '0' && in[pos] <= '9'))
            ++pos;
    }

    bool ok = true;
    int order = orderYMD;
    // If the format shows no date order, year, month and day keep their old values, and the time
    // still comes from the fourth to sixth numbers.
    if (dateOrderOf(fmt, order)) {
        static const int kField[3][3] = {{0, 1, 2}, {2, 0, 1}, {2, 1, 0}};   // number index of y, M, d
        // For "03/05/2024" in month-day-year order the year is number 2, the month number 0 and
        // the day number 1.
        year = numbers[kField[order][0]];
        month = numbers[kField[order][1]];
        day = numbers[kField[order][2]];
    }
    hour = numbers[3];
    minute = numbers[4];
    second = numbers[5];

    // All six numbers are required; whatever follows the sixth is not read as a number.
    if (count < 6) {
        CTIME_LOG_THIS(LOG_ERROR, "CTime parser input information is not enough.\n");
        ok = false;
    } else if (fmt.find('h') != std::string::npos) {
        if (hour > 12) {
            CTIME_LOG_THIS(LOG_ERROR, "CTime parser input hour format is not accord with real value format.\n");
            ok = false;
        } else if (in.find("PM") != std::string::npos) {
            // 3 PM becomes 15 while 12 PM stays 12; below, 12 AM becomes 0. The marks are matched
            // in capitals, anywhere in the text.
            if (hour != 12)
                hour += 12;
        } else if (in.find("AM") != std::string::npos) {
            if (hour == 12)
                hour = 0;
        } else {
            CTIME_LOG_THIS(LOG_ERROR, "12 hours time point is unclear.\n");
            ok = false;
        }
    }

    if (!ok) {
        // A failed parse clears the date and time, so no half-read value is left behind.
        year = month = day = hour = minute = second = 0;
        return false;
    }
    // Values out of range are clamped rather than refused, so month 13 is read as 12.
    normalize();
    return true;
}

void CTime::setFormat(const flex_string& format)
{
    // Analysed before the lock is taken, which is then held only for the swap. A format with an
    // unclear order or separator is logged but still stored.
    FormatSettings s = analyseFormat(std::string(format.c_str(), format.size()), true);
    Settings& all = settings();
    std::lock_guard<std::mutex> guard(all.lock);
    all.format = s;
}

flex_string CTime::getFormat()
{
    FormatSettings s = formatSettings();
    return flex_string(s.text.data(), s.text.size());
}

int CTime::getDateOrder() { return formatSettings().order; }

bool CTime::is12Hour() { return formatSettings().twelveHour; }

char CTime::getSeparator() { return formatSettings().separator; }

bool CTime::setCurrentTime(const CTime& t, int toleranceSeconds)
{
    CTime copy = t;
    // The hook, built-in or replaced, gets fields that are already in range.
    copy.normalize();
    return runSetHook(&Settings::setTimeHook, copy, toleranceSeconds);
}

bool CTime::setCurrentSystemTime(const SystemTime& t, int toleranceSeconds)
{
    SystemTime copy = t;
    // Used only for the weekday. The other fields reach the hook as given, and the built-in setter
    // clamps them itself.
    CTime fields(t.year, t.month, t.day, t.hour, t.minute, t.second);
    copy.wday = fields.wday;
    return runSetHook(&Settings::setSystemTimeHook, copy, toleranceSeconds);
}

CTime::SetTimeHook CTime::replaceSetTimeHook(const SetTimeHook& hook)
{
    // Returns the previous hook so that the caller can put it back later. After an empty hook is
    // installed, setCurrentTime fails with kSetTimeFailed.
    return replaceHook(&Settings::setTimeHook, hook);
}

CTime::SetSystemTimeHook CTime::replaceSetSystemTimeHook(const SetSystemTimeHook& hook)
{
    return replaceHook(&Settings::setSystemTimeHook, hook);
}

bool CTime::attachTimeChangeProc(const TimeChangeProc& proc)
{
    Listeners& l = listeners();
    std::lock_guard<std::mutex> guard(l.lock);
    // Duplicates are not checked: a proc attached twice is called twice for each change, in the
    // order of attaching.
    l.procs.push_back(proc);
    return true;
}

}  // namespace Baskel
}  // namespace Tavemo
