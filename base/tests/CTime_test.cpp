/*
 * Checks calendar arithmetic, clock readings, zone handling, text formats and clock setting,
 * comparing them with the C library or with results worked out by hand. Tables of cases run
 * through one loop each, and the fields() overloads turn both CTime and tm into the same text, so
 * one string comparison covers date, time and weekday. TZ, the format text, the zone settings and
 * the set-time hooks outlive a single call, so tests restore what later ones depend on, through
 * ScopedTZ, the fixture's TearDown or the hook swap. Work that would alter the process or the
 * machine's clock for good runs in a child process, which answers by exit code.
 */
#include "Baskel3/CTime.h"
#include "Baskel3/Error.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using Tavemo::Baskel::CTime;
using Tavemo::Baskel::flex_string;
using Tavemo::Baskel::GMTInfo;
using Tavemo::Baskel::SystemTime;

namespace {

// Sets TZ for the life of the object and restores the previous value.
class ScopedTZ {
public:
    // Saves the old value first, then changes the variable and calls tzset, because localtime_r is
    // not required to notice a changed TZ by itself. Objects must be destroyed in reverse order of
    // creation, which block scope gives.
    explicit ScopedTZ(const char* zone)
    {
        // The pointer refers to the environment itself and may go stale at the setenv below, so
        // the text is copied into m_old before that call.
        const char* old = std::getenv("TZ");
        m_had = old != nullptr;
        if (m_had)
            m_old = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // Calls tzset after either branch, so the C library's cached zone follows the restored
    // variable.
    ~ScopedTZ()
    {
        if (m_had)
            ::setenv("TZ", m_old.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    // Tells an unset TZ from one set to an empty string; the two can select different zones, so an
    // empty m_old alone would not be enough to restore by.
    bool m_had = false;
    std::string m_old;
};

// Gives a fixed text such as "2020-02-29 10:00:00 w6". The dst member is left out, so tests that
// care about it check it separately.
std::string fields(const CTime& t)
{
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d w%d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second, t.wday);
    return text;
}

// Adds 1900 to the year and 1 to the month, since tm counts years from 1900 and months from 0; the
// text then matches that of the CTime overload.
std::string fields(const tm& t)
{
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d w%d", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_wday);
    return text;
}

std::string formatted(const CTime& t, const char* pattern, int flags)
{
    // The string starts out filled, so a format() that appended instead of replacing would fail
    // every comparison made through this helper.
    flex_string out("stale text that must go");
    t.format(&out, pattern, flags);
    return std::string(out.c_str(), out.size());
}

}  // namespace

// Every day from 1970 to the end of 2038, each at a different time of day, in
// both directions against the C library's UTC conversions.
TEST(CTimeCalendar, MatchesGmtimeAndTimegmForEveryDay)
{
    tm last{};
    last.tm_year = 2038 - 1900;
    last.tm_mon = 11;
    last.tm_mday = 31;
    // Despite the name this is a count of seconds: midnight UTC at the start of 31 December 2038.
    // Comparing day * 86400 with it lets that last day in.
    const int64_t lastDay = static_cast<int64_t>(::timegm(&last));
    int mismatches = 0;
    for (int64_t day = 0; day * 86400 <= lastDay && mismatches < 5; ++day) {
        // 7919 shares no factor with 86400, so the time of day does not repeat within the roughly
        // 25,200 days covered. Day 11 gives 87109 % 86400 = 709, which is 00:11:49.
        const int64_t seconds = day * 86400 + (day * 7919) % 86400;
        time_t value = static_cast<time_t>(seconds);
        tm expected{};
        ASSERT_NE(::gmtime_r(&value, &expected), nullptr);

        // The second argument false asks for UTC fields, which is why gmtime_r and not localtime_r
        // supplies the expected value.
        CTime broken(seconds, false);
        EXPECT_EQ(fields(broken), fields(expected)) << "seconds " << seconds;
        EXPECT_EQ(broken.dst, -1);

        // The constructor is given no weekday, so the comparison below also proves that it works
        // one out from the date.
        CTime built(expected.tm_year + 1900, expected.tm_mon + 1, expected.tm_mday, expected.tm_hour, expected.tm_min,
                    expected.tm_sec);
        EXPECT_EQ(fields(built), fields(expected));
        // makeTime reads the fields as UTC, like timegm, so the result does not depend on TZ.
        EXPECT_EQ(CTime::makeTime(built), static_cast<int64_t>(::timegm(&expected)));
        // The EXPECT lines do not stop the loop; this count does, after five bad days, so that one
        // broken rule does not print thousands of failures.
        if (fields(broken) != fields(expected) || CTime::makeTime(built) != seconds)
            ++mismatches;
    }
    EXPECT_EQ(mismatches, 0);
}

// Bad fields are pulled to the nearest limit and not carried over: 30 February 2020 becomes the
// 29th, not 1 March. The weekday in each expected text belongs to the corrected date.
TEST(CTimeCalendar, NormalisesOutOfRangeFields)
{
    struct Case {
        const char* name;
        int y, mo, d, h, mi, s;
        const char* expected;
    };
    // An hour above 23 turns the whole time into 23:59:59, even when minute and second were valid,
    // as 25:10:10 shows. A minute or second of 60 becomes 59 and leaves the hour alone. A year
    // outside 1970 to 2038 moves to the limit with month and day kept, so 2100-01-01 becomes
    // 2038-01-01.
    const std::vector<Case> cases = {
        {"30 February of a leap year", 2020, 2, 30, 10, 0, 0, "2020-02-29 10:00:00 w6"},
        {"29 February of a common year", 2021, 2, 29, 0, 0, 0, "2021-02-28 00:00:00 w0"},
        {"29 February 2000 (divisible by 400)", 2000, 2, 29, 0, 0, 0, "2000-02-29 00:00:00 w2"},
        {"year before 1970", 1969, 6, 1, 0, 0, 0, "1970-06-01 00:00:00 w1"},
        {"year after 2038", 2100, 1, 1, 0, 0, 0, "2038-01-01 00:00:00 w5"},
        {"hour 25", 2020, 3, 17, 25, 10, 10, "2020-03-17 23:59:59 w2"},
        {"negative hour, minute, second", 2020, 3, 17, -1, -5, -7, "2020-03-17 00:00:00 w2"},
        {"minute and second 60", 2020, 3, 17, 5, 60, 60, "2020-03-17 05:59:59 w2"},
        {"month 0 and day 0", 2020, 0, 0, 0, 0, 0, "2020-01-01 00:00:00 w3"},
        {"month 13 and day 32", 2020, 13, 32, 0, 0, 0, "2020-12-31 00:00:00 w4"},
        {"day 31 of a 30-day month", 2021, 4, 31, 0, 0, 0, "2021-04-30 00:00:00 w5"},
        {"epoch is a Thursday", 1970, 1, 1, 0, 0, 0, "1970-01-01 00:00:00 w4"},
        {"2020-03-17 is a Tuesday", 2020, 3, 17, 0, 0, 0, "2020-03-17 00:00:00 w2"},
        {"last second of the range", 2038, 12, 31, 23, 59, 59, "2038-12-31 23:59:59 w5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTime t(c.y, c.mo, c.d, c.h, c.mi, c.s);
        EXPECT_EQ(fields(t), c.expected);
        EXPECT_EQ(t.dst, -1);
    }
    // A default-constructed value stays all zero and is not normalised, so month 0 and day 0 are
    // possible in an object that has not been filled.
    CTime empty;
    EXPECT_EQ(fields(empty), "0000-00-00 00:00:00 w0");
    EXPECT_EQ(empty.dst, -1);
    EXPECT_EQ(CTime::makeTime(CTime(1970, 1, 1, 0, 0, 0)), 0);
}

TEST(CTimeCalendar, UTCSecondsOutsideTheRangeAreClamped)
{
    EXPECT_EQ(fields(CTime(-1, false)), "1970-01-01 00:00:00 w4");
    // The cast makes the shift happen in 64 bits; shifting a 32-bit int by 40 would be undefined.
    // 2^40 seconds lies far beyond 2038 and so lands on the last second of the range.
    EXPECT_EQ(fields(CTime(int64_t(1) << 40, false)), "2038-12-31 23:59:59 w5");
}

TEST(CTimeCalendar, ArithmeticAndOrderingInWholeSeconds)
{
    const CTime base(2020, 2, 28, 23, 59, 30);
    struct Case {
        const char* name;
        int64_t delta;
        const char* expected;
    };
    // The base is 30 seconds before midnight on 28 February of a leap year, so 60 seconds reach
    // the 29th and a day more reaches 1 March. Going back 365 days does not cross 29 February and
    // so keeps the same calendar day.
    const std::vector<Case> cases = {
        {"into the leap day", 60, "2020-02-29 00:00:30 w6"},
        {"over the leap day", 86400 + 60, "2020-03-01 00:00:30 w0"},
        {"back a year", -365LL * 86400, "2019-02-28 23:59:30 w4"},
        {"nothing", 0, "2020-02-28 23:59:30 w5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fields(base + c.delta), c.expected);
        // Subtracting the negated delta must equal adding it, which checks that operator- accepts
        // negative amounts as well.
        EXPECT_EQ(fields(base - (-c.delta)), c.expected);
        CTime inPlace = base;
        inPlace += c.delta;
        EXPECT_EQ(fields(inPlace), c.expected);
        inPlace -= c.delta;
        EXPECT_EQ(inPlace, base);
        // The difference of two times is a signed number of seconds, so the row that goes back a
        // year expects a negative result.
        EXPECT_EQ((base + c.delta) - base, c.delta);
    }

    // sign is -1, 0 or 1 for a before, equal to or after b, and the expected answer of each of the
    // six operators follows from it.
    struct Order {
        CTime a, b;
        int sign;
    };
    // Some rows have a lower field that points the other way: 1 March 00:00 is later than 29
    // February 23:00 although its day and hour are smaller. A comparison that weighed the fields
    // in the wrong order would fail there.
    const std::vector<Order> orders = {
        {CTime(2020, 1, 1, 0, 0, 0), CTime(2020, 1, 1, 0, 0, 0), 0},
        {CTime(2019, 12, 31, 23, 59, 59), CTime(2020, 1, 1, 0, 0, 0), -1},
        {CTime(2020, 3, 1, 0, 0, 0), CTime(2020, 2, 29, 23, 0, 0), 1},
        {CTime(2020, 3, 1, 10, 0, 1), CTime(2020, 3, 1, 10, 0, 0), 1},
        {CTime(2020, 3, 1, 9, 59, 59), CTime(2020, 3, 1, 10, 0, 0), -1},
    };
    for (const Order& o : orders) {
        SCOPED_TRACE(fields(o.a) + " vs " + fields(o.b));
        EXPECT_EQ(o.a == o.b, o.sign == 0);
        EXPECT_EQ(o.a != o.b, o.sign != 0);
        EXPECT_EQ(o.a < o.b, o.sign < 0);
        EXPECT_EQ(o.a > o.b, o.sign > 0);
        EXPECT_EQ(o.a <= o.b, o.sign <= 0);
        EXPECT_EQ(o.a >= o.b, o.sign >= 0);
    }
}

TEST(CTimeClock, MilliSecondsNeverGoBackAcrossThreads)
{
    // Shared by all four threads, hence atomic. Each thread compares only with its own previous
    // readings, so no order between threads is assumed.
    std::atomic<bool> backwards{false};
    std::vector<std::thread> threads;
    for (int n = 0; n < 4; ++n) {
        threads.emplace_back([&backwards] {
            uint64_t previous = CTime::getCurrentMilliSecond();
            uint64_t previousMicro = CTime::getCurrentMicroSecond();
            for (int i = 0; i < 200000; ++i) {
                uint64_t now = CTime::getCurrentMilliSecond();
                uint64_t micro = CTime::getCurrentMicroSecond();
                if (now < previous || micro < previousMicro)
                    backwards = true;
                previous = now;
                previousMicro = micro;
            }
        });
    }
    // The threads hold a reference to the flag on this stack frame, so they must be joined before
    // it is read and before the test returns.
    for (std::thread& t : threads)
        t.join();
    EXPECT_FALSE(backwards.load());

    // The millisecond clock is the microsecond clock divided, never ahead of it.
    uint64_t before = CTime::getCurrentMicroSecond();
    // Reading the millisecond clock between two microsecond readings bounds it from both sides.
    // With 5999 before and 6001 after, both 5 and 6 are right.
    uint64_t ms = CTime::getCurrentMilliSecond();
    uint64_t after = CTime::getCurrentMicroSecond();
    EXPECT_LE(before / 1000, ms);
    EXPECT_LE(ms, after / 1000);
}

TEST(CTimeClock, WallClockAgreesWithTheSystem)
{
    ScopedTZ tz("Asia/Shanghai");
    // The system's own time is read before and after the calls, so the results must fall in
    // between. The extra second in the checks allows for clocks that round or tick at different
    // moments.
    time_t before = ::time(nullptr);
    int64_t utc = CTime::getCurrentUTCSecond();
    int64_t utcMs = CTime::getCurrentUTCMilliSecond();
    CTime local;
    CTime::getCurrentTime(local);
    SystemTime system;
    CTime::getCurrentSystemTime(system);
    time_t after = ::time(nullptr);

    EXPECT_LE(before - 1, utc);
    EXPECT_LE(utc, after + 1);
    EXPECT_LE(utc * 1000, utcMs + 1000);
    EXPECT_LE(utcMs, (after + 1) * 1000);

    // Shanghai keeps UTC+8 all year: local fields taken as UTC are 8 hours ahead.
    int64_t localAsUTC = CTime::makeTime(local);
    EXPECT_LE(before + 28800 - 1, localAsUTC);
    EXPECT_LE(localAsUTC, after + 28800 + 1);
    EXPECT_EQ(local.dst, -1);

    CTime fromSystem(system.year, system.month, system.day, system.hour, system.minute, system.second);
    // The two local readings are taken one after the other and may fall on different seconds, so a
    // small gap is accepted in either direction.
    EXPECT_LE(std::llabs(fromSystem - local), 2);
    EXPECT_EQ(system.wday, fromSystem.wday);
    EXPECT_GE(system.millisecond, 0);
    EXPECT_LE(system.millisecond, 999);
    for (int r : system.reserved)
        EXPECT_EQ(r, 0);
}

// Local time under fixed zones, across the daylight-saving changes of 2021
// (New York: 14 March 02:00 -> 03:00, 7 November 02:00 -> 01:00; Berlin:
// 28 March 02:00 -> 03:00, 31 October 03:00 -> 02:00).
TEST(CTimeZone, LocalTimeUnderFixedZones)
{
    struct Case {
        const char* zone;
        int y, mo, d, h, mi;
        int64_t utc;   // the instant, worked out from the zone's offset
    };
    // The rows sit on both sides of each change and avoid the skipped and repeated hours, where
    // local fields have no single instant. In New York 01:30 on 14 March is 06:30 UTC, and 03:30
    // is just 3600 seconds later although the clock face moved by two hours.
    const std::vector<Case> cases = {
        {"UTC", 2021, 7, 1, 12, 0, 1625140800},
        {"Asia/Shanghai", 2020, 3, 17, 8, 0, 1584403200},
        {"Asia/Shanghai", 2021, 7, 1, 20, 0, 1625140800},
        {"America/New_York", 2021, 3, 14, 1, 30, 1615703400},    // EST, -5
        {"America/New_York", 2021, 3, 14, 3, 30, 1615707000},    // EDT, -4
        {"America/New_York", 2021, 7, 1, 8, 0, 1625140800},      // EDT
        {"America/New_York", 2021, 11, 7, 3, 0, 1636272000},     // EST again
        {"Europe/Berlin", 2021, 3, 28, 1, 30, 1616891400},       // CET, +1
        {"Europe/Berlin", 2021, 3, 28, 3, 30, 1616895000},       // CEST, +2
        {"Europe/Berlin", 2021, 7, 1, 14, 0, 1625140800},        // CEST
        {"Europe/Berlin", 2021, 10, 31, 3, 30, 1635647400},      // CET again
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + fields(CTime(c.y, c.mo, c.d, c.h, c.mi, 0)));
        ScopedTZ tz(c.zone);
        CTime local(c.y, c.mo, c.d, c.h, c.mi, 0);
        // time() reads the fields as local time, so the ScopedTZ above has to be in place first.
        EXPECT_EQ(local.time(), c.utc);
        // The way back is tested twice, through the constructor with one argument, which gives
        // local fields, and through breakTime on an existing object.
        CTime back(c.utc);
        EXPECT_EQ(back, local);
        EXPECT_EQ(back.wday, local.wday);
        CTime broken;
        broken.breakTime(c.utc);
        EXPECT_EQ(broken, local);
    }
}

TEST(CTimeZone, EveryHourOfAYearRoundTripsOutsideTheRepeatedHour)
{
    for (const char* zone : {"America/New_York", "Europe/Berlin", "Asia/Shanghai", "UTC"}) {
        SCOPED_TRACE(zone);
        ScopedTZ tz(zone);
        const int64_t start = 1609459200;   // 2021-01-01 00:00:00 UTC
        int failures = 0;
        // Half-hour steps place two samples in each hour, and the loop gives up on a zone after
        // three failures.
        for (int64_t s = start; s < start + 365 * 86400 && failures < 3; s += 1800) {
            CTime local(s);
            time_t value = static_cast<time_t>(s);
            tm expected{};
            ASSERT_NE(::localtime_r(&value, &expected), nullptr);
            // Going from seconds to fields has one answer even in the repeated hour, so this check
            // comes before the skip below.
            if (fields(local) != fields(expected)) {
                ADD_FAILURE() << "at " << s << ": " << fields(local) << " vs " << fields(expected);
                ++failures;
            }
            // In the hour that autumn repeats, local fields name two instants.
            time_t earlier = value - 3600, later = value + 3600;
            tm e{}, l{};
            ::localtime_r(&earlier, &e);
            ::localtime_r(&later, &l);
            // Differing flags an hour either side mean that a clock change is near. For New York
            // in autumn this skips four samples, 01:00 and 01:30 in daylight time and the same two
            // in standard time; 03:00 and later are tested again. The four samples around the
            // spring change are skipped too.
            if (e.tm_isdst != l.tm_isdst)
                continue;
            if (local.time() != s) {
                ADD_FAILURE() << "round trip at " << s << " gives " << local.time();
                ++failures;
            }
        }
    }
}

// The bias is UTC minus local time in seconds, so zones east of Greenwich are negative: Shanghai
// gives -28800. That is the opposite sign to the offset passed to setTimeZone.
TEST(CTimeZone, SystemZoneBiasFollowsTZ)
{
    {
        ScopedTZ tz("UTC");
        EXPECT_EQ(CTime::getSystemZoneBias(), 0);
    }
    {
        ScopedTZ tz("Asia/Shanghai");
        EXPECT_EQ(CTime::getSystemZoneBias(), -28800);
    }
    {
        ScopedTZ tz("America/New_York");
        // The value follows the date on which the test runs, 18000 in standard time and 14400 in
        // daylight time, so both are accepted.
        int bias = CTime::getSystemZoneBias();
        EXPECT_TRUE(bias == 18000 || bias == 14400) << bias;
    }
}

// Switching the system zone off is process-wide and cannot be undone, so it
// runs in a child process.
TEST(CTimeZone, DisabledSystemZoneTakesLocalAsUTC)
{
    // The && chain fixes the order: the zone is disabled first and the other calls then see the
    // effect. 08:00 must now give 1584432000, which is 28800 more than the same fields give under
    // Shanghai time. The parent process keeps its zone.
    EXPECT_EXIT(
        {
            ScopedTZ tz("Asia/Shanghai");
            bool ok = CTime::disableSystemZone() == 0 && CTime::getSystemZoneBias() == 0 &&
                      CTime(2020, 3, 17, 8, 0, 0).time() == 1584432000 &&
                      CTime(int64_t(1584432000)) == CTime(2020, 3, 17, 8, 0, 0);
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(CTimeZone, OffsetTableAndSettings)
{
    // index: offset in seconds, as the setup screens list them.
    const int expected[36] = {0,      3600,   7200,   10800,  12600,  14400,  16200,  18000,  19800,
                              20700,  21600,  23400,  25200,  28800,  32400,  34200,  36000,  39600,
                              43200,  46800,  -3600,  -7200,  -10800, -12600, -14400, -18000, -21600,
                              -25200, -28800, -32400, -36000, -39600, -43200, -16200, 37800,  50400};
    for (int i = 0; i < 36; ++i)
        EXPECT_EQ(CTime::getTimeZonefromTable(i), expected[i]) << "index " << i;
    // An index outside 0 to 35 gives 0, the same answer as index 0, so a caller cannot tell a bad
    // index from no offset.
    EXPECT_EQ(CTime::getTimeZonefromTable(36), 0);
    EXPECT_EQ(CTime::getTimeZonefromTable(-1), 0);
    EXPECT_EQ(CTime::getTimeZonefromTable(1000000), 0);

    // Nothing configured yet: no GMT information.
    GMTInfo info{};
    // Needs a process in which neither the zone nor the daylight flag has been set. The settings
    // made further down stay in force after this test.
    EXPECT_EQ(CTime::getDST(), -1);
    EXPECT_FALSE(CTime::getGMTInfo(info));

    // Accepted offsets run from -43200 to 50400 with both ends included. A refused value does not
    // count as a setting.
    EXPECT_FALSE(CTime::setTimeZone(50401));
    EXPECT_FALSE(CTime::setTimeZone(-43201));
    EXPECT_FALSE(CTime::getGMTInfo(info));
    EXPECT_TRUE(CTime::setTimeZone(50400));
    EXPECT_TRUE(CTime::setTimeZone(-43200));
    // getGMTInfo needs both the zone and the daylight flag; an offset alone still makes it answer
    // false.
    EXPECT_FALSE(CTime::getGMTInfo(info)) << "daylight flag still unset";

    ScopedTZ tz("Asia/Shanghai");
    // The offset is set to match TZ, so that the reported UTC second can be compared with the
    // system's time.
    EXPECT_TRUE(CTime::setTimeZone(28800));
    EXPECT_TRUE(CTime::setDST(false));
    EXPECT_EQ(CTime::getDST(), 0);
    time_t before = ::time(nullptr);
    ASSERT_TRUE(CTime::getGMTInfo(info));
    time_t after = ::time(nullptr);
    EXPECT_EQ(info.zoneOffset, 28800);
    EXPECT_EQ(info.dst, 0);
    EXPECT_LE(before - 1, info.utcSeconds);
    EXPECT_LE(info.utcSeconds, after + 1);

    EXPECT_TRUE(CTime::setDST(true));
    EXPECT_EQ(CTime::getDST(), 1);
    ASSERT_TRUE(CTime::getGMTInfo(info));
    EXPECT_EQ(info.dst, 1);
    // With daylight time on, the reported instant is one hour earlier than with it off, while
    // zoneOffset still stands for the zone alone.
    EXPECT_LE(before - 3600 - 1, info.utcSeconds);
    EXPECT_LE(info.utcSeconds, after - 3600 + 1);
}

class CTimeFormat : public ::testing::Test {
protected:
    // The format text is shared by the whole process, so each test here puts the default back for
    // whatever runs next.
    void TearDown() override { CTime::setFormat(flex_string("yyyy-MM-dd HH:mm:ss")); }
};

TEST_F(CTimeFormat, SettingsFollowTheFormatText)
{
    struct Case {
        const char* text;
        char separator;
        int order;
        bool twelve;
    };
    // One text yields three settings. A text without a usable separator falls back to '-', and one
    // without a recognised date order falls back to year-month-day, so getDateOrder gives a usable
    // value even for "HH:mm:ss".
    const std::vector<Case> cases = {
        {"yyyy-MM-dd HH:mm:ss", '-', CTime::orderYMD, false},
        {"MM/dd/yyyy hh:mm:ss tt", '/', CTime::orderMDY, true},
        {"dd.MM.yyyy HH:mm:ss", '.', CTime::orderDMY, false},
        {"yyyy MM dd", '-', CTime::orderYMD, false},        // no separator: "-"
        {"HH:mm:ss", '-', CTime::orderYMD, false},          // no date: year-month-day
        {"dd-yyyy-MM", '-', CTime::orderYMD, false},        // no known order
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CTime::setFormat(flex_string(c.text));
        EXPECT_STREQ(CTime::getFormat().c_str(), c.text);
        EXPECT_EQ(CTime::getSeparator(), c.separator);
        EXPECT_EQ(CTime::getDateOrder(), c.order);
        EXPECT_EQ(CTime::is12Hour(), c.twelve);
    }
}

TEST_F(CTimeFormat, FormatsByPatternSettingAndFlags)
{
    struct Case {
        const char* name;
        const char* setting;
        CTime time;
        const char* pattern;
        int flags;
        const char* expected;
    };
    const CTime afternoon(2020, 3, 7, 14, 5, 9);
    const CTime midnight(2009, 11, 17, 0, 30, 0);
    // With flags 0 the setting decides order, separator and 12 or 24 hours, and the pattern
    // decides which parts appear. Under "dd.MM.yyyy" the pattern "yyyy-MM-dd" therefore gives
    // 07.03.2020. Flag 1 takes the separators from the pattern, flag 2 the date order, flag 4 the
    // hour style; flag 2 alone still prints the setting's dots. On the 12-hour clock 14 becomes 02
    // PM and 0 becomes 12 AM.
    const std::vector<Case> cases = {
        {"default", "yyyy-MM-dd HH:mm:ss", afternoon, "yyyy-MM-dd HH:mm:ss", 0, "2020-03-07 14:05:09"},
        {"null pattern is the setting", "yyyy-MM-dd HH:mm:ss", afternoon, nullptr, 0, "2020-03-07 14:05:09"},
        {"single letters", "yyyy-MM-dd HH:mm:ss", afternoon, "yyyy-M-d H:m:s", 0, "2020-3-7 14:5:9"},
        {"two-digit year", "yyyy-MM-dd HH:mm:ss", midnight, "yy-MM-dd", 0, "09-11-17"},
        {"setting order and separator", "dd.MM.yyyy", afternoon, "yyyy-MM-dd", 0, "07.03.2020"},
        {"flag 1 keeps the pattern's separators", "dd.MM.yyyy", afternoon, "yyyy/MM/dd", 1, "07/03/2020"},
        {"flag 2 orders by the pattern", "dd.MM.yyyy", afternoon, "yyyy-MM-dd", 2, "2020.03.07"},
        {"month first", "MM/dd/yyyy", afternoon, "MM/dd/yyyy", 0, "03/07/2020"},
        {"missing year moves up", "yyyy-MM-dd", afternoon, "MM-dd", 0, "03-07"},
        {"12-hour afternoon", "yyyy-MM-dd hh:mm:ss tt", afternoon, "hh:mm tt", 0, "02:05 PM"},
        {"12-hour midnight", "yyyy-MM-dd hh:mm:ss tt", midnight, "h:mm tt", 0, "12:30 AM"},
        {"24-hour drops blanks before tt", "yyyy-MM-dd HH:mm:ss", afternoon, "HH:mm tt", 0, "14:05"},
        {"flag 4 takes 12 hours from the pattern", "yyyy-MM-dd HH:mm:ss", afternoon, "hh tt", 4, "02 PM"},
        {"flag 4 takes 24 hours from the pattern", "yyyy-MM-dd hh:mm:ss tt", afternoon, "HH", 4, "14"},
        {"other characters copied", "yyyy-MM-dd HH:mm:ss", afternoon, "[yyyy] on HH:mm", 0, "[2020] on 14:05"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before the formatting, which reads the setting for a null pattern and for
        // whatever the flags do not override.
        CTime::setFormat(flex_string(c.setting));
        EXPECT_EQ(formatted(c.time, c.pattern, c.flags), c.expected);
    }
    afternoon.format(nullptr, "yyyy", 0);   // logs, no crash
}

TEST_F(CTimeFormat, ParsesSixNumbers)
{
    struct Case {
        const char* name;
        const char* text;
        const char* format;
        bool ok;
        const char* expected;
    };
    // The text needs six numbers, and the format says which date part each of the first three is.
    // In "x2020-03-17 10:20" the leading x supplies a 0, so the numbers are 0, 2020, 3, 17, 10,
    // 20; clamping turns them into 1970-12-03 17:10:20. A 12-hour format also requires AM or PM
    // and an hour of at most 12. A failed parse zeroes date and time.
    const std::vector<Case> cases = {
        {"default format", "2020-03-17 10:20:30", "yyyy-MM-dd HH:mm:ss", true, "2020-03-17 10:20:30 w2"},
        {"null format is the setting", "2020-03-17 10:20:30", nullptr, true, "2020-03-17 10:20:30 w2"},
        {"month-day-year", "03/17/2020 10:20:30", "MM/dd/yyyy HH:mm:ss", true, "2020-03-17 10:20:30 w2"},
        {"day-month-year", "17.03.2020 10:20:30", "dd.MM.yyyy HH:mm:ss", true, "2020-03-17 10:20:30 w2"},
        {"normalised after parsing", "2021-02-30 25:00:00", "yyyy-MM-dd HH:mm:ss", true, "2021-02-28 23:59:59 w0"},
        {"PM adds twelve", "2020-03-17 02:20:30 PM", "yyyy-MM-dd hh:mm:ss tt", true, "2020-03-17 14:20:30 w2"},
        {"12 PM stays", "2020-03-17 12:20:30 PM", "yyyy-MM-dd hh:mm:ss tt", true, "2020-03-17 12:20:30 w2"},
        {"12 AM is midnight", "2020-03-17 12:20:30 AM", "yyyy-MM-dd hh:mm:ss tt", true, "2020-03-17 00:20:30 w2"},
        {"12-hour without AM or PM", "2020-03-17 10:20:30", "yyyy-MM-dd hh:mm:ss", false, "0000-00-00 00:00:00 w2"},
        {"12-hour hour above 12", "2020-03-17 13:20:30 PM", "yyyy-MM-dd hh:mm:ss tt", false, "0000-00-00 00:00:00 w2"},
        {"five numbers", "2020-03-17 10:20", "yyyy-MM-dd HH:mm:ss", false, "0000-00-00 00:00:00 w2"},
        {"empty text", "", "yyyy-MM-dd HH:mm:ss", false, "0000-00-00 00:00:00 w2"},
        {"null text", nullptr, "yyyy-MM-dd HH:mm:ss", false, "0000-00-00 00:00:00 w2"},
        {"leading non-digit counts as 0", "x2020-03-17 10:20", "yyyy-MM-dd HH:mm:ss", true, "1970-12-03 17:10:20 w4"},
        {"huge number saturates", "99999999999999999999-1-1 0:0:0", "yyyy-MM-dd HH:mm:ss", true,
         "2038-01-01 00:00:00 w5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTime t(2020, 3, 17, 0, 0, 0);   // weekday 2, kept by a failure
        EXPECT_EQ(t.parse(c.text, c.format), c.ok);
        EXPECT_EQ(fields(t), c.expected);
    }

    // A format without a date order leaves the date alone.
    CTime t(2011, 5, 6, 0, 0, 0);
    // All six numbers are still read: 1, 2 and 3 fill the date places and are dropped, while 4, 5
    // and 6 become the time.
    EXPECT_TRUE(t.parse("1 2 3 4 5 6", "HH:mm:ss"));
    EXPECT_EQ(fields(t), "2011-05-06 04:05:06 w5");
}

TEST_F(CTimeFormat, FormatAndParseRoundTrip)
{
    for (const char* f : {"yyyy-MM-dd HH:mm:ss", "MM/dd/yyyy hh:mm:ss tt", "dd.MM.yyyy HH:mm:ss"}) {
        SCOPED_TRACE(f);
        CTime::setFormat(flex_string(f));
        // Each step moves on by 37 days, one hour and seven seconds, so date and time of day both
        // vary; the second sample is 1970-02-07 01:00:07. The limit is the start of 2038 in UTC.
        for (int64_t s = 0; s < 2145916800; s += 86400 * 37 + 3607) {
            CTime t(s, false);
            CTime back;
            // Null for both pattern and format makes the two directions use the same setting. The
            // weekday is not in the text, so parse has to work it out again.
            ASSERT_TRUE(back.parse(formatted(t, nullptr, 0).c_str(), nullptr)) << formatted(t, nullptr, 0);
            ASSERT_EQ(fields(back), fields(t));
        }
    }
}

namespace {

// The hooks are plain functions without a context argument, so they share this one object with the
// test: the test writes answer and errorToLeave, and the hooks write the rest.
struct HookRecord {
    static HookRecord& get()
    {
        static HookRecord r;
        return r;
    }
    int calls = 0;
    CTime seen;
    SystemTime seenSystem{};
    int tolerance = 0;
    bool answer = true;
    // Thread error code that the hook sets before it returns; 0 means that it leaves the current
    // code untouched.
    int errorToLeave = 0;
};

// Counts the call, keeps the arguments and answers as told, without touching any clock.
bool recordingHook(const CTime& t, int tolerance)
{
    HookRecord& r = HookRecord::get();
    ++r.calls;
    r.seen = t;
    r.tolerance = tolerance;
    if (r.errorToLeave)
        Tavemo::Baskel::setThreadError(r.errorToLeave);
    return r.answer;
}

// Counterpart for SystemTime. It uses the same calls counter as recordingHook, so a test that
// triggers both sees the sum.
bool recordingSystemHook(const SystemTime& t, int tolerance)
{
    HookRecord& r = HookRecord::get();
    ++r.calls;
    r.seenSystem = t;
    r.tolerance = tolerance;
    if (r.errorToLeave)
        Tavemo::Baskel::setThreadError(r.errorToLeave);
    return r.answer;
}

}  // namespace

// The setter is judged by what the hook does in this call, not by a code some
// earlier call left behind.
TEST(CTimeSetClock, ResultComesFromThisCallOnly)
{
    // Replacing a hook returns the previous one. Both built-in hooks are kept here and put back at
    // the end, since BuiltinSetterReportsARefusedClock needs them.
    CTime::SetTimeHook builtin = CTime::replaceSetTimeHook(CTime::SetTimeHook(&recordingHook));
    CTime::SetSystemTimeHook builtinSystem =
        CTime::replaceSetSystemTimeHook(CTime::SetSystemTimeHook(&recordingSystemHook));
    ASSERT_FALSE(builtin.empty());
    ASSERT_FALSE(builtinSystem.empty());

    struct Case {
        const char* name;
        int staleError;
        bool answer;
        int errorToLeave;
        bool expected;
    };
    // Success takes a true answer and neither of the codes 0x1000000e and 0x1000000f left by the
    // hook. The same codes set before the call must not count, and another code such as 5 does not
    // turn success into failure.
    const std::vector<Case> cases = {
        {"success after a stale failure code", 0x1000000e, true, 0, true},
        {"success after another stale code", 0x1000000f, true, 0, true},
        {"hook answers false", 0, false, 0, false},
        {"hook leaves the failure code", 0, true, 0x1000000e, false},
        {"hook leaves the refusal code", 0, true, 0x1000000f, false},
        {"unrelated code left by the hook", 0, true, 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HookRecord& r = HookRecord::get();
        // Starts each case from a fresh record, so the call counts 1 and 2 below hold for every
        // row.
        r = HookRecord();
        r.answer = c.answer;
        r.errorToLeave = c.errorToLeave;

        Tavemo::Baskel::setThreadError(c.staleError);
        EXPECT_EQ(CTime::setCurrentTime(CTime(2021, 13, 40, 10, 0, 0), 7), c.expected);
        EXPECT_EQ(r.calls, 1);
        EXPECT_EQ(r.tolerance, 7);
        EXPECT_EQ(fields(r.seen), "2021-12-31 10:00:00 w5") << "the hook gets a normalised copy";

        SystemTime st{};
        st.year = 2020;
        st.month = 3;
        st.day = 17;
        st.wday = 6;   // wrong on purpose: recomputed
        st.hour = 1;
        st.millisecond = 250;
        Tavemo::Baskel::setThreadError(c.staleError);
        EXPECT_EQ(CTime::setCurrentSystemTime(st, 3), c.expected);
        // The second call is the system hook's; the first was counted by the other hook in the
        // same record.
        EXPECT_EQ(r.calls, 2);
        // 17 March 2020 is a Tuesday, so the 6 given above must reach the hook as 2, while the
        // milliseconds pass through unchanged.
        EXPECT_EQ(r.seenSystem.wday, 2);
        EXPECT_EQ(r.seenSystem.millisecond, 250);
    }

    // An empty hook cannot set anything.
    CTime::replaceSetTimeHook(CTime::SetTimeHook());
    EXPECT_FALSE(CTime::setCurrentTime(CTime(2021, 1, 1, 0, 0, 0), 0));
    EXPECT_EQ(Tavemo::Baskel::getThreadError(), 0x1000000e);

    // The value returned is the empty hook installed above, which shows that an empty hook is
    // really stored and not ignored.
    EXPECT_TRUE(CTime::replaceSetTimeHook(builtin).empty());
    EXPECT_TRUE(CTime::replaceSetSystemTimeHook(builtinSystem) ==
                CTime::SetSystemTimeHook(&recordingSystemHook));
}

namespace {

void onTimeChange(CTime) {}

// Runs body in a child process that has given up the privilege to set the
// clock, so the machine's clock cannot change whatever the body does.
// Answers the child's exit code, or 77 when the privilege could not be dropped.
int runWithoutClockPrivilege(int (*body)())
{
    // Answers -1 when the child cannot be started, waited for, or ends by a signal. Exit codes lie
    // between 0 and 255, so -1 cannot be mistaken for one of them.
    pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        // Version 3 of the interface passes 64 capability bits as two 32-bit words, hence the
        // arrays of two. Pid 0 means the calling thread.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2] = {};
        // The current sets are read first because capset replaces them whole; clearing one bit in
        // the copy keeps the other capabilities as they were.
        if (::syscall(SYS_capget, &header, data) != 0)
            ::_exit(77);
        const unsigned bit = 1u << CAP_SYS_TIME;   // CAP_SYS_TIME < 32
        data[0].effective &= ~bit;
        // The permitted set has to lose the bit as well, since a capability still permitted could
        // be made effective again.
        data[0].permitted &= ~bit;
        data[0].inheritable &= ~bit;
        if (::syscall(SYS_capset, &header, data) != 0)
            ::_exit(77);
        __user_cap_data_struct check[2] = {};
        // Reads the sets back and lets body run only if the bit is gone. The child leaves through
        // _exit, so it neither runs the parent's exit handlers nor flushes copies of its buffered
        // output.
        if (::syscall(SYS_capget, &header, check) != 0 || (check[0].effective & bit) != 0)
            ::_exit(77);
        ::_exit(body());
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Runs in the child, where a failed EXPECT would not reach the parent's results, so each check has
// its own return value from 1 to 6. None of them equals 77, the value kept for a privilege that
// could not be dropped.
int builtinSetterReportsFailure()
{
    // The target is the current time, so even a clock that did get set would not move.
    CTime now;
    CTime::getCurrentTime(now);
    // Clears the code first, so that the one found afterwards must come from this call. The
    // tolerance of 0 makes the setter really try to set the clock.
    Tavemo::Baskel::setThreadError(0);
    if (CTime::setCurrentTime(now, 0))
        return 1;
    if (Tavemo::Baskel::getThreadError() != 0x1000000e)
        return 2;
    SystemTime st;
    CTime::getCurrentSystemTime(st);
    Tavemo::Baskel::setThreadError(0);
    if (CTime::setCurrentSystemTime(st, 0))
        return 3;
    if (Tavemo::Baskel::getThreadError() != 0x1000000e)
        return 4;
    // Within the tolerance nothing needs setting, which needs no privilege.
    Tavemo::Baskel::setThreadError(0x1000000e);
    // Checks two things at once: the call succeeds within an hour's tolerance, and it resets the
    // failure code planted just above to 0.
    if (!CTime::setCurrentTime(now, 3600) || Tavemo::Baskel::getThreadError() != 0)
        return 5;
    if (!CTime::setCurrentSystemTime(st, 3600) || Tavemo::Baskel::getThreadError() != 0)
        return 6;
    return 0;
}

}  // namespace

TEST(CTimeSetClock, BuiltinSetterReportsARefusedClock)
{
    // Attached before the fork, so the child inherits the registration. It stays attached in this
    // process after the test.
    EXPECT_TRUE(CTime::attachTimeChangeProc(CTime::TimeChangeProc(&onTimeChange)));
    int code = runWithoutClockPrivilege(&builtinSetterReportsFailure);
    if (code == 77)
        GTEST_SKIP() << "cannot drop the privilege to set the clock";
    // Any other value names the check in builtinSetterReportsFailure that failed, or is -1 when
    // the child did not finish normally.
    EXPECT_EQ(code, 0);
}
