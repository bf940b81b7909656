// The time-line model: visible window, day pages, zoom and scroll arithmetic and the
// time <-> pixel mapping, under a fixed time zone with daylight saving (Central Europe:
// summer time starts 2024-03-31 02:00 -> 03:00 and ends 2024-10-27 03:00 -> 02:00).
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "timeline/CPlayProgressModel.h"

namespace {

struct FixedTz {
    FixedTz()
    {
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        tzset();
    }
};

class PlayProgressModelTest : public ::testing::Test {
protected:
    void SetUp() override { static FixedTz tz; }
    std::map<int, PlayProgressChannelInfo> channels;
    CPlayProgressModel model{channels};

    void View(int width, int zoom)
    {
        model.m_rcTimeLine = QRect(0, 0, width, 100);
        model.m_nZoom = zoom;
        model.m_nVirtualWidth = 0;
        model.Resize(0, 0);
    }
    void AddChannel(int id, std::vector<PlayProgressRecordInfo> recs)
    {
        PlayProgressChannelInfo info;
        info.nChannelID = id;
        info.vecRecords = std::move(recs);
        channels[id] = info;
        model.BuildDayPage(id);
    }
};

// 2024-03-30 23:00 UTC = 2024-03-31 00:00 CET.
constexpr int kDstDayMidnight = 1711839600;
constexpr int kSummerMidnight = 1719784800;   // 2024-07-01 00:00 CEST
constexpr int kWinterMidnight = 1704063600;   // 2024-01-01 00:00 CET
constexpr int kFallBackMidnight = 1729980000; // 2024-10-27 00:00 CEST

TEST_F(PlayProgressModelTest, LocalDatesAndMidnightsAcrossDaylightSaving)
{
    struct Case {
        KQDate date;
        int midnight;
    } cases[] = {
        {{2024, 1, 1}, kWinterMidnight},
        {{2024, 3, 31}, kDstDayMidnight},
        {{2024, 7, 1}, kSummerMidnight},
        {{2024, 10, 27}, kFallBackMidnight},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CPlayProgressModel::Midnight(c.date), c.midnight) << c.date.nMonth;
        EXPECT_TRUE(CPlayProgressModel::DateOf(c.midnight) == c.date);
        EXPECT_EQ(CPlayProgressModel::SecondsOfDay(c.midnight), 0);
        EXPECT_TRUE(CPlayProgressModel::DateOf(c.midnight - 1) < c.date);
        EXPECT_EQ(CPlayProgressModel::SecondsOfDay(c.midnight - 1), 86399);
    }
    // Two real hours after midnight on the spring day the clock reads 03:00; on the
    // autumn day three real hours after midnight it reads 02:00 again.
    EXPECT_EQ(CPlayProgressModel::SecondsOfDay(kDstDayMidnight + 7200), 3 * 3600);
    EXPECT_EQ(CPlayProgressModel::SecondsOfDay(kFallBackMidnight + 3 * 3600), 2 * 3600);
    // Times before 1970 (negative) convert as well.
    EXPECT_TRUE((CPlayProgressModel::DateOf(-1) == KQDate{1970, 1, 1}));
}

TEST_F(PlayProgressModelTest, ZoomSteps)
{
    View(1000, 1);
    struct Case {
        int from, in, out;
    } cases[] = {{1, 2, 1}, {49, 50, 48}, {50, 52, 49}, {51, 53, 50}, {52, 54, 50}, {99, 100, 97}, {100, 100, 98}};
    for (const auto& c : cases) {
        model.m_nZoom = c.from;
        model.m_nOffset = 0;
        model.RecomputeWidths();
        model.ZoomIn(0);
        EXPECT_EQ(model.m_nZoom, c.in) << c.from;
        EXPECT_EQ(model.m_nVirtualWidth, c.in * 1000);
        model.m_nZoom = c.from;
        model.RecomputeWidths();
        model.ZoomOut(0);
        EXPECT_EQ(model.m_nZoom, c.out) << c.from;
    }
}

TEST_F(PlayProgressModelTest, AnchoredZoomResizeAndScroll)
{
    View(800, 1);
    model.SetZoom(4, 400);
    EXPECT_EQ(model.m_nOffset, 1200);
    EXPECT_EQ(model.m_nVirtualWidth, 3200);
    model.SetZoom(500, 0);   // clamped to 100
    EXPECT_EQ(model.m_nZoom, 100);
    EXPECT_LE(model.m_nOffset, 100 * 800 - 800);

    View(800, 2);
    model.m_nOffset = 400;
    model.Resize(200, 0);
    EXPECT_EQ(model.m_nViewWidth, 1000);
    EXPECT_EQ(model.m_nVirtualWidth, 2000);
    EXPECT_EQ(model.m_nOffset, 500);

    View(1000, 4);
    model.ScrollToTime(kSummerMidnight + 12 * 3600);
    EXPECT_EQ(model.m_nOffset, 2000);
    model.ScrollToTime(kSummerMidnight + 23 * 3600 + 59 * 60);
    EXPECT_EQ(model.m_nOffset, 3000);

    // No view yet: zooming and mapping must not divide by a zero width.
    View(0, 1);
    model.SetZoom(10, 5);
    model.ZoomIn(5);
    model.ZoomOut(5);
    EXPECT_EQ(model.m_nOffset, 0);
    EXPECT_EQ(model.XToTime(10), 0);
    EXPECT_EQ(model.XToPercent(10), 0.0f);
}

// Position to time and back at every zoom level, on a normal and on the spring DST day.
TEST_F(PlayProgressModelTest, TimeToPixelAndBackAtEveryZoom)
{
    for (int midnight : {kWinterMidnight, kDstDayMidnight}) {
        for (int zoom = 1; zoom <= 100; ++zoom) {
            View(1000, zoom);
            const int vw = model.m_nVirtualWidth;
            for (int s = 0; s < 86400; s += 3607) {
                // Real seconds after midnight; the clock value skips an hour on the DST day.
                const int t = midnight + s;
                const int clock = CPlayProgressModel::SecondsOfDay(t);
                model.ScrollToTime(t);
                const int x = model.TimeToX(t);
                ASSERT_EQ(x, int(double(clock) * vw / 86400.0));
                const int viewX = x - model.m_nOffset;
                ASSERT_GE(viewX, 0);
                ASSERT_LE(viewX, 1000);
                const int back = model.XToTime(viewX);
                ASSERT_LE(back, clock) << zoom << " " << s;
                ASSERT_LT(clock - back, 86400 / vw + 2) << zoom << " " << s;
                const int x2 = model.TimeToX(midnight + back - (midnight == kDstDayMidnight && back >= 3 * 3600 ? 3600 : 0));
                // Back at whole seconds: one second spans up to vw / 86400 pixels.
                ASSERT_LE(std::abs(x2 - x), 1 + vw / 86400) << zoom << " " << s;
            }
        }
    }
}

TEST_F(PlayProgressModelTest, VisibleWindow)
{
    for (int id = 1; id <= 6; ++id) AddChannel(id * 10, {});
    model.m_nFirstVisible = 5;
    model.RecomputeVisible();
    EXPECT_EQ(model.m_nFirstVisible, 2);
    EXPECT_EQ(model.m_nVisible[0], 30);
    EXPECT_EQ(model.m_nVisible[3], 60);
    EXPECT_EQ(model.IndexOfChannel(50), 4);
    EXPECT_EQ(model.IndexOfChannel(99), 5);
    channels.erase(10);
    channels.erase(20);
    channels.erase(30);
    model.RecomputeVisible();
    EXPECT_EQ(model.m_nFirstVisible, 0);
    EXPECT_EQ(model.m_nVisible[2], 60);
    EXPECT_EQ(model.m_nVisible[3], -1);
    channels.clear();
    model.RecomputeVisible();
    EXPECT_EQ(model.m_nFirstVisible, -1);
}

TEST_F(PlayProgressModelTest, DayPagesAndSegments)
{
    const int jan31 = CPlayProgressModel::Midnight({2020, 1, 31});
    const int feb1 = CPlayProgressModel::Midnight({2020, 2, 1});
    // One segment across midnight, one within 2020-02-01.
    AddChannel(1, {{7, feb1 - 3600, feb1 + 3600, 2}, {8, feb1 + 7200, feb1 + 9000, 4}});
    EXPECT_TRUE(model.CurrentDay(1) == (KQDate{2020, 1, 31}));
    EXPECT_EQ(model.DaySegments(1).size(), 1u);
    EXPECT_TRUE(model.HasLaterDay(1));
    EXPECT_FALSE(model.HasEarlierDay(1));
    EXPECT_TRUE(model.GoNextDay(1));
    EXPECT_TRUE(model.CurrentDay(1) == (KQDate{2020, 2, 1}));
    EXPECT_EQ(model.DaySegments(1).size(), 3u);   // the second segment is listed twice
    EXPECT_FALSE(model.GoNextDay(1));
    EXPECT_TRUE(model.DayAtIndex(1, 9) == (KQDate{2020, 2, 1}));
    EXPECT_TRUE(model.DayAtIndex(2, 0) == KQDate());
    EXPECT_TRUE(model.GoPrevDay(1));
    EXPECT_TRUE(model.CurrentDay(1) == (KQDate{2020, 1, 31}));

    int s = 0, e = 0;
    EXPECT_EQ(CPlayProgressModel::RecordExtent(channels[1], s, e, 0), 9000 + 3600);
    EXPECT_LT(CPlayProgressModel::RecordExtent(channels[1], s, e, feb1 - 3600), 0);   // on a start: none
    EXPECT_EQ(CPlayProgressModel::RecordExtent(channels[1], s, e, feb1), 7200);
    EXPECT_EQ(CPlayProgressModel::TotalDuration(channels[1]), 7200 + 1800);
    EXPECT_EQ(CPlayProgressModel::ElapsedInRecords(channels[1], feb1 + 7500), 7200 + 300);

    // SyncDay pages to the play position's day and centres it.
    View(1000, 2);
    model.m_mapPlayPos[1] = feb1 + 12 * 3600;
    model.SyncDay(1);
    EXPECT_EQ(model.m_nDayIndex, 1);
    EXPECT_EQ(model.m_mapDayCount[1], 1);
    EXPECT_TRUE(model.CurrentDay(1) == (KQDate{2020, 2, 1}));
    EXPECT_TRUE(model.m_bHasEarlierDay);
    EXPECT_FALSE(model.m_bHasLaterDay);
    EXPECT_EQ(model.m_nOffset, 500);
    (void)jan31;
}

TEST_F(PlayProgressModelTest, RecordModeMapping)
{
    const int t0 = kSummerMidnight + 3600;
    AddChannel(3, {{1, t0, t0 + 1000, 2}, {2, t0 + 2000, t0 + 3000, 2}});
    View(1000, 1);
    model.SetRecordMode(3, true);
    EXPECT_EQ(model.m_nRecordVirtualWidth, 1000);
    EXPECT_EQ(model.TimeToX(t0 + 1500), 500);
    EXPECT_EQ(model.XToTime(100), 0);   // no play position: in no segment
    model.m_mapPlayPos[3] = t0 + 2500;
    EXPECT_EQ(model.XToTime(500), t0 + 2500);
    EXPECT_EQ(model.Locate(3, 75.0f), 2);
    EXPECT_EQ(model.Locate(3, 25.0f), 1);
    model.SetRecordMode(99, true);
    EXPECT_EQ(model.TimeToX(t0), -1);
    EXPECT_EQ(model.XToTime(10), -1);
    EXPECT_EQ(model.XToPercent(10), -1.0f);
}

}  // namespace
