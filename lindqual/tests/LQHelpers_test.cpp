// The parsing library's small helpers: dates, the packed date-time, byte
// order, tags, "nks://" locations, and the time-stamp frame-rate estimator.
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "ClockFrameRate.h"
#include "FrameRateEstimator.h"
#include "LQHelpers.h"

using namespace Tavemo::Lindqual;

namespace {

// Sets TZ for one test and puts the old value back.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz)
    {
        // The old value has to be copied before setenv runs, since changing the environment may
        // invalidate the pointer that getenv returned. m_had keeps "not set" apart from "set to an
        // empty string", which the destructor restores differently.
        const char* old = std::getenv("TZ");
        m_had = old != nullptr;
        if (old)
            m_old = old;
        setenv("TZ", tz, 1);
        // Makes the C library read TZ again. Without it, later conversions could go on using the
        // previous zone.
        tzset();
    }
    // Objects of this class may be nested, because C++ destroys them in reverse order: the inner
    // one puts back the outer one's zone, then the outer one restores the original. TZ belongs to
    // the whole process, so threads cannot hold different zones at once.
    ~ScopedTimeZone()
    {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool m_had = false;
    std::string m_old;
};

// The checks are not fatal, so one failure shows each wrong part of the date. The reserved member
// must be zero too.
void ExpectDate(const LQDateTime& d, int year, int month, int day, int hour, int minute, int second)
{
    EXPECT_EQ(d.year, year);
    EXPECT_EQ(d.month, month);
    EXPECT_EQ(d.day, day);
    EXPECT_EQ(d.hour, hour);
    EXPECT_EQ(d.minute, minute);
    EXPECT_EQ(d.second, second);
    EXPECT_EQ(d.reserved, 0);
}

TEST(LQHelpers, Mp4TimesCountFrom1904Or1970)
{
    ScopedTimeZone utc("UTC");
    // The offset is the 24107 days from 1904 to 1970, times 86400 seconds. The value equal to the
    // offset already counts from 1904, so the boundary is inclusive.
    ExpectDate(Mp4TimeToDate(2082844800u), 1970, 1, 1, 0, 0, 0);
    // 1970 has 365 days, so 366 days after its first day is 2 January 1971.
    ExpectDate(Mp4TimeToDate(2082844800u + 86400u * 366), 1971, 1, 2, 0, 0, 0);
    ExpectDate(Mp4TimeToDate(3786912000u), 2024, 1, 1, 0, 0, 0);   // 2024-01-01 in the 1904 epoch
    ExpectDate(Mp4TimeToDate(86400u + 3661u), 1970, 1, 2, 1, 1, 1);  // small values count from 1970
    // The UTC object is still alive, and this one overrides it until the test ends. The same
    // number now gives 08:00, which shows that the result is local time.
    ScopedTimeZone shanghai("Asia/Shanghai");
    ExpectDate(Mp4TimeToDate(2082844800u), 1970, 1, 1, 8, 0, 0);
}

TEST(LQHelpers, LocalDatesBothWays)
{
    // Berlin is two hours ahead of UTC in summer and one in winter. LQDateTime is given no
    // daylight flag, so DateToTime has to find the offset from the date itself. The test relies on
    // the system's time zone data knowing this name.
    ScopedTimeZone berlin("Europe/Berlin");
    const LQDateTime summer{2023, 7, 1, 12, 0, 0, 0};
    EXPECT_EQ(DateToTime(summer), 1688205600);   // 10:00 UTC
    ExpectDate(TimeToDate(1688205600), 2023, 7, 1, 12, 0, 0);
    const LQDateTime winter{2023, 1, 15, 12, 0, 0, 0};
    EXPECT_EQ(DateToTime(winter), 1673780400);   // 11:00 UTC
    std::tm t{};
    ASSERT_TRUE(GmTime64(1673780400, &t));
    EXPECT_EQ(t.tm_hour, 11);
    ASSERT_TRUE(LocalTime64(1673780400, &t));
    EXPECT_EQ(t.tm_hour, 12);
    // A negative tm_isdst means that it is not known whether daylight time applies, which leaves
    // that decision to the conversion.
    t.tm_isdst = -1;
    EXPECT_EQ(MakeTime64(&t), 1673780400);
}

TEST(LQHelpers, PackedDateTime)
{
    // From the top bit down the fields are year minus 2000 (6 bits), month (4), day (5), hour (5),
    // minute (6) and second (6). Here the top six bits are 010111, or 23, which gives 2023, and
    // the next four are 0001, January.
    ExpectDate(UnpackQxTime(0x5C4A5D5Fu), 2023, 1, 5, 5, 53, 31);
    ExpectDate(UnpackQxTime(0), 2000, 0, 0, 0, 0, 0);
    // All ones gives each field its largest value, month 15 and second 63 included. Nothing is
    // range-checked, so callers must expect impossible dates, as they must with month 0 and day 0
    // from a zero word.
    ExpectDate(UnpackQxTime(0xFFFFFFFFu), 2063, 15, 31, 31, 63, 63);
}

TEST(LQHelpers, ByteOrderAndText)
{
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Builds the word as a little-endian machine would load it from memory, here 0x04030201.
    // ReadBE64 takes two such words and returns the bytes in stream order. The cast before the
    // shift by 24 keeps a high byte out of the sign bit of an int.
    const uint32_t first = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (uint32_t(bytes[3]) << 24);
    const uint32_t second = bytes[4] | (bytes[5] << 8) | (bytes[6] << 16) | (uint32_t(bytes[7]) << 24);
    EXPECT_EQ(ReadBE64(first, second), 0x0102030405060708ull);
    EXPECT_EQ(ByteSwap32(0x11223344u), 0x44332211u);
    EXPECT_EQ(ByteSwap16(0x1122), 0x2211);

    struct Tag {
        const char* text;
        int length;
        int answer;
    };
    // The given length counts, not the string's own: "G711" with length 3 is refused. Case is
    // ignored, and null yields 0.
    for (const Tag& t : std::vector<Tag>{{"G711A", 5, 14}, {"g711", 4, 14}, {"G711", 3, 0}, {"G722", 4, 0},
                                         {nullptr, 4, 0}, {"AAC ", 4, 0}}) {
        SCOPED_TRACE(t.text ? t.text : "null");
        EXPECT_EQ(IsG711Tag(t.text, t.length), t.answer);
    }
    EXPECT_EQ(FileExtension("/a.b/c.mp4"), ".mp4");
    // The search takes the last dot without regard to slashes, so a dot in a directory name counts
    // when the file name has none.
    EXPECT_EQ(FileExtension("/a.b/c"), ".b/c");
    EXPECT_EQ(FileExtension("name"), "");
    EXPECT_EQ(FileExtension(nullptr), "");
    char text[] = "mvq-Frame 9z";
    // Only the first eight characters are converted, so the "e" at index 8 stays small.
    ToUpperAscii(text, 8);
    EXPECT_STREQ(text, "MVQ-FRAMe 9z");
    ToUpperAscii(nullptr, 5);
}

TEST(LQHelpers, NksLocations)
{
    struct Case {
        const char* text;
        bool ok;
        const char* user;
        const char* password;
        const char* host;
        int port;
        const char* path;
    };
    // The user name ends at the first colon, while the password may hold further colons, as
    // "se:cret" does. User, password, host and port must not be empty. The slash after the port is
    // required, but the path behind it may be empty and comes back without that slash. A port of
    // 70000 or a very long row of digits is refused rather than wrapped.
    const std::vector<Case> cases = {
        {"nks://u:p@h:80/a/b", true, "u", "p", "h", 80, "a/b"},
        {"nks://admin:se:cret@10.1.2.3:8000/rec/ch1.mvq", true, "admin", "se:cret", "10.1.2.3", 8000, "rec/ch1.mvq"},
        {"nks://u:p@h:80/", true, "u", "p", "h", 80, ""},
        {"nks://u@h:80/a/b", false, "", "", "", 0, ""},
        {"nks://:p@h:80/a", false, "", "", "", 0, ""},
        {"nks://u:@h:80/a", false, "", "", "", 0, ""},
        {"nks://u:p@:80/a", false, "", "", "", 0, ""},
        {"nks://u:p@h:/a", false, "", "", "", 0, ""},
        {"nks://u:p@h:80", false, "", "", "", 0, ""},
        {"nks://u:p@h:8x/a", false, "", "", "", 0, ""},
        {"nks://u:p@h:70000/a", false, "", "", "", 0, ""},
        {"nks://u:p@h:123456789012345678901234567890/a", false, "", "", "", 0, ""},
        {"file://u:p@h:80/a", false, "", "", "", 0, ""},
        {"nks:/", false, "", "", "", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // These marker values show whether a refused text leaves the record untouched.
        NKSLoginRecord r{"-", "-", "-", -1, "-"};
        EXPECT_EQ(SplitNksUrl(c.text, &r), c.ok);
        if (c.ok) {
            EXPECT_EQ(r.user, c.user);
            EXPECT_EQ(r.password, c.password);
            EXPECT_EQ(r.host, c.host);
            EXPECT_EQ(r.port, c.port);
            EXPECT_EQ(r.path, c.path);
        } else {
            EXPECT_EQ(r.user, "-");
            EXPECT_EQ(r.port, -1);
        }
    }
    EXPECT_FALSE(SplitNksUrl(nullptr, nullptr));
}

// ---------------------------------------------------------------- frame rate

struct Feed {
    FrameRateEstimator estimator;
    int sequence = 0;
    // Numbers the frames consecutively, so the estimator sees no gap unless a test moves sequence
    // itself. Time stamps are in milliseconds, and in these tests subType 2 is a B frame.
    float Push(int32_t timestamp, int32_t subType)
    {
        FrameRecord r{};
        r.timestamp = timestamp;
        r.sequence = sequence++;
        r.subType = subType;
        return estimator.Update(r);
    }
};

TEST(FrameRateEstimator, ZeroUntilOneSecondThenTheRate)
{
    Feed f;
    float last = 0;
    // The last stamp is 25 * 40 = 1000, so a run spanning exactly one second still gives 0.
    for (int i = 0; i < 26; ++i) {
        last = f.Push(i * 40, i ? 1 : 0);
        EXPECT_EQ(last, 0) << i;   // time stamps of the run span less than a second
    }
    for (int i = 26; i < 32; ++i)
        last = f.Push(i * 40, 1);
    // At stamp 1040 there are 26 intervals, and 26000 / 1040 = 25. Counting the 27 stamps instead
    // would give about 25.96.
    EXPECT_FLOAT_EQ(last, 25.0f) << "the first estimate counts intervals, not stamps";
    for (int i = 32; i < 100; ++i)
        last = f.Push(i * 40, 1);
    EXPECT_FLOAT_EQ(last, 25.0f);
}

TEST(FrameRateEstimator, BFramesOutOfOrder)
{
    // Decode order I P B B P B B ...: presentation stamps go back for B frames.
    Feed f;
    float last = 0;
    f.Push(0, 0);
    // Each round adds three frames that cover 120 ms, 40 ms apart once sorted. The step back from
    // base + 120 to base + 40 must not start a new run, because that frame is a B frame.
    for (int gop = 0; gop < 40; ++gop) {
        const int32_t base = gop * 120;
        last = f.Push(base + 120, 1);
        last = f.Push(base + 40, 2);
        last = f.Push(base + 80, 2);
    }
    EXPECT_FLOAT_EQ(last, 25.0f);
}

TEST(FrameRateEstimator, GapsRestartAndPausesAreIgnored)
{
    Feed f;
    float last = 0;
    for (int i = 0; i < 100; ++i)
        last = f.Push(i * 40, 1);
    ASSERT_FLOAT_EQ(last, 25.0f);
    // A pause of 5 s without a sequence gap does not count as an interval.
    for (int i = 100; i < 200; ++i)
        last = f.Push(5000 + i * 40, 1);
    EXPECT_FLOAT_EQ(last, 25.0f);
    // A sequence gap starts a new run; the rate follows the new stamps.
    f.sequence += 10;
    for (int i = 0; i < 60; ++i)
        last = f.Push(100000 + i * 100, 1);
    // Stamps 100 ms apart give 10, with nothing left over from the earlier 25.
    EXPECT_FLOAT_EQ(last, 10.0f);
    // Time going back (not a B frame) also restarts.
    for (int i = 0; i < 60; ++i)
        last = f.Push(i * 50, 1);
    EXPECT_FLOAT_EQ(last, 20.0f);
}

// ---------------------------------------------------------------- rate from a clock

std::string RateText(Tavemo::Codec::FrameRate r) { return std::to_string(r.num) + "/" + std::to_string(r.den); }

TEST(ClockFrameRate, TheStreamsClockDecidesTheStatedRateIsKeptWhileItAgrees)
{
    using Tavemo::Codec::FrameRate;
    // ticks(i): picture i's decoding time (90 kHz), or -1 for none.
    struct Case {
        const char* name;
        FrameRate stated;
        int pictures;
        std::function<int64_t(int)> ticks;
        // Time of the next picture's PES, or -1 when unknown. With one picture at 0, 3000 ticks
        // ahead overrules a stated 25 with 90000 / 3000 = 30, while 1800, a field's distance,
        // leaves 25 standing.
        int64_t ahead;
        const char* expected;
    };
    // Cuts a time to whole milliseconds before turning it into 90 kHz ticks. Picture 1 at 33.37 ms
    // becomes 33 * 90 = 2970 instead of 3003, so the steps vary although the true rate is
    // constant.
    auto ms = [](double v) { return static_cast<int64_t>(std::floor(v)) * 90; };
    const Case cases[] = {
        {"an exact clock of 30000/1001", {}, 40, [](int i) { return 1000000 + int64_t(i) * 3003; }, -1, "30000/1001"},
        {"30000/1001 stated, a clock in whole milliseconds", {30000, 1001}, 40,
         [&](int i) { return ms(i * 1001.0 / 30); }, -1, "30000/1001"},
        {"the same clock, nothing stated", {}, 60, [&](int i) { return ms(i * 1001.0 / 30); }, -1, "30000/1001"},
        {"25 stated by a camera that runs at 30", {25, 1}, 40, [](int i) { return int64_t(i) * 3000; }, -1, "30/1"},
        {"25 stated, one picture: the PES after it is 30 on", {25, 1}, 1, [](int) { return int64_t(0); }, 3000, "30/1"},
        {"25 stated, one picture: the PES after it holds the next field", {25, 1}, 1, [](int) { return int64_t(0); },
         1800, "25/1"},
        {"nothing stated, one picture and the PES after it", {}, 1, [](int) { return int64_t(0); }, 6000, "15/1"},
        {"nothing stated, one picture", {}, 1, [](int) { return int64_t(0); }, -1, "0/0"},
        {"nothing stated, no time", {}, 10, [](int) { return int64_t(-1); }, -1, "0/0"},
        {"every other picture without a time of its own", {}, 40,
         [](int i) { return i % 2 ? int64_t(-2) : int64_t(i) * 1800; }, -1, "50/1"},
        {"two pictures missing from the source", {}, 40,
         [](int i) { return int64_t(i) * 3003 + (i >= 20 ? 6006 : 0); }, -1, "30000/1001"},
        {"pictures missing here and there, 30000/1001 stated", {30000, 1001}, 90,
         [](int i) { return int64_t(i) * 3003 + (i >= 20 ? 3003 : 0) + (i >= 50 ? 6006 : 0); }, -1, "30000/1001"},
        // A program stream filled by size: a time every six pictures; a
        // picture missing in four of the steps lengthens them by a sixth.
        {"a time every six pictures, pictures missing in four steps, 30 stated", {30, 1}, 120,
         [](int i) {
             // Full steps are 18000 ticks for six pictures, or 3000 each. Four of the 19 steps are
             // 21000, so the plain average would be about 28.98. The expected 30 therefore has to
             // come from the usual step, not the mean.
             return i % 6 ? int64_t(-1)
                          : int64_t(i) * 3000 + (i >= 30 ? 3000 : 0) + (i >= 60 ? 3000 : 0) + (i >= 90 ? 3000 : 0) +
                                (i >= 102 ? 3000 : 0);
         },
         -1, "30/1"},
        {"the same, nothing stated", {}, 120,
         [](int i) {
             return i % 6 ? int64_t(-1)
                          : int64_t(i) * 3000 + (i >= 30 ? 3000 : 0) + (i >= 60 ? 3000 : 0) + (i >= 90 ? 3000 : 0) +
                                (i >= 102 ? 3000 : 0);
         },
         -1, "30/1"},
        {"a late picture", {}, 40, [](int i) { return int64_t(i) * 3600 + (i == 20 ? 1800 : 0); }, -1, "25/1"},
        {"film with repeated fields: three fields, then two", {}, 200,
         [](int i) { return int64_t(i / 2) * 7507 + (i % 2) * 4504; }, -1, "24000/1001"},
        {"a pause of five seconds", {}, 80, [](int i) { return int64_t(i) * 3600 + (i >= 40 ? 450000 : 0); }, -1,
         "25/1"},
        {"a new clock that starts lower", {}, 80, [](int i) { return i < 40 ? 8000000 + int64_t(i) * 3600 : int64_t(i) * 3600; },
         -1, "25/1"},
        {"a camera's clock a millisecond either way", {}, 60,
         [](int i) { return int64_t(i) * 3600 + (i % 3 == 0 ? 90 : i % 3 == 1 ? -90 : 0); }, -1, "25/1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClockFrameRate clock;
        // Asked at every picture, as the parsers ask: the answer at the end
        // is the same as that of a clock asked only then.
        ClockFrameRate asked;
        int64_t previous = 0;
        for (int i = 0; i < c.pictures; ++i) {
            int64_t t = c.ticks(i);
            if (t == -2)
                t = previous;  // repeats the time of the picture before
            // Pictures without a time are not observed, but their index still advances. That lets
            // the clock spread a step over the pictures in between.
            if (t >= 0) {
                clock.Observe(i, t);
                asked.Observe(i, t);
            }
            asked.Rate(c.stated, c.ahead);
            previous = t;
        }
        // Comparing text demands the exact fraction, so 30/1 does not pass for 30000/1001.
        EXPECT_EQ(RateText(clock.Rate(c.stated, c.ahead)), c.expected);
        EXPECT_EQ(RateText(asked.Rate(c.stated, c.ahead)), c.expected);
    }
}

}  // namespace
