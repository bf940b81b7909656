// Focus-value curve: values recorded, the drawn window of 100 and its scaling, the review
// window around the highest value with its reference line, and an empty range drawing
// nothing.
#include <gtest/gtest.h>

#include <memory>

#include "KQEntry.h"
#include "KQTestApp.h"
#include "KQVideoInFocus.h"
#include "focus/CKQQTVideoInFocus.h"

namespace {

std::unique_ptr<CKQQTVideoInFocus> MakeCurve(int w, int h)
{
    kqTestApp();
    std::unique_ptr<CKQQTVideoInFocus> curve(dynamic_cast<CKQQTVideoInFocus*>(KQ_CreateVideoInFocus()));
    EXPECT_NE(curve, nullptr);
    curve->resize(w, h);
    return curve;
}

}  // namespace

TEST(KQFocusCurve, RecordingKeepsNewValuesUpTo1001)
{
    auto curve = MakeCurve(300, 150);
    // Outside recording mode a value only moves the reference.
    EXPECT_EQ(curve->AddPointY(42), 1);
    EXPECT_TRUE(curve->Points().isEmpty());
    EXPECT_EQ(curve->Reference(), 42);

    curve->SetMode(1);
    for (int v : {5, 9, 9, 3}) EXPECT_EQ(curve->AddPointY(v), 1);
    EXPECT_EQ(curve->Points(), QList<int>({5, 9, 3}));   // a repeated value is not appended
    EXPECT_EQ(curve->MaxValue(), 9);
    EXPECT_EQ(curve->MaxIndex(), 1);
    // Values of 0 or less never become the highest.
    curve->ClearPointY();
    EXPECT_EQ(curve->MaxValue(), 0);
    EXPECT_EQ(curve->MaxIndex(), 1);   // not reset
    EXPECT_EQ(curve->AddPointY(-4), 1);
    EXPECT_EQ(curve->MaxValue(), 0);

    curve->ClearPointY();
    int accepted = 0;
    for (int i = 0; i < 1003; ++i) accepted += curve->AddPointY(i + 1);
    EXPECT_EQ(accepted, 1001);   // the 1002nd and later are refused
    EXPECT_EQ(curve->Points().size(), 1001);
    EXPECT_EQ(curve->AddPointY(1001), 0);   // full: refused even when it repeats the last
    EXPECT_EQ(curve->AddPointY(7), 0);

    // SetMode(1) keeps the highest value; SetMode(0) resets it.
    curve->SetMode(1);
    EXPECT_EQ(curve->MaxValue(), 1001);
    curve->SetMode(0);
    EXPECT_EQ(curve->MaxValue(), 0);
}

TEST(KQFocusCurve, RecordingDrawsTheNewest100Scaled)
{
    struct Case {
        int w, h, n;
        int segments, firstIndex, firstX;
    } cases[] = {
        {300, 150, 10, 9, 0, 0},       // fewer than 100: from the left edge
        {300, 150, 250, 99, 150, 3},   // the newest 100, one step right of the edge
        {80, 150, 30, 29, 0, 0},       // narrower than 100: step 0, all at the left edge
    };
    for (const Case& k : cases) {
        auto curve = MakeCurve(k.w, k.h);
        curve->SetMode(1);
        for (int i = 0; i < k.n; ++i) curve->AddPointY(1 + (i * 37) % 200);
        const int maxValue = curve->MaxValue();
        const QImage img = curve->grab().toImage();
        const auto& d = curve->LastDrawn();
        ASSERT_EQ(d.segments.size(), k.segments) << k.n;
        EXPECT_EQ(d.firstIndex.front(), k.firstIndex);
        EXPECT_EQ(d.segments.front().x1(), k.firstX);
        const int step = k.w / 100;
        const double scale = double(k.h - 50) / maxValue;
        for (int s = 0; s < d.segments.size(); ++s) {
            const int idx = d.firstIndex[s];
            EXPECT_EQ(d.segments[s].y1(), int(k.h - 1 - curve->Points()[idx] * scale));
            EXPECT_EQ(d.segments[s].x2() - d.segments[s].x1(), step);
        }
        // The highest value is drawn 50 pixels below the top; the background is black.
        int top = k.h;
        for (const QLineF& l : d.segments) top = std::min<int>(top, std::min(l.y1(), l.y2()));
        EXPECT_EQ(top, 49);
        EXPECT_EQ(img.pixelColor(k.w - 1, 0), QColor(Qt::black));
    }
}

TEST(KQFocusCurve, ReviewShowsTheWindowAroundTheHighestAndTheNewestValueLine)
{
    struct Case {
        int peak;   // index of the highest of 1000 values
        int segments, first, last;
    } cases[] = {
        {500, 100, 450, 549},   // segments through points 450 to 550
        {20, 100, 0, 99},       // through 0 to 100
        {980, 99, 900, 998},    // through 900 to 999: the loop stops at the last point
    };
    for (const Case& k : cases) {
        auto curve = MakeCurve(400, 200);
        curve->SetMode(1);
        for (int i = 0; i < 1000; ++i) curve->AddPointY(i == k.peak ? 5000 : 100 + i % 2);
        ASSERT_EQ(curve->MaxIndex(), k.peak);
        curve->SetMode(2);
        curve->SetString(L"best 5000", 0);
        EXPECT_EQ(curve->AddPointY(2500), 1);   // the newest value moves the red line only
        EXPECT_EQ(curve->Points().size(), 1000);
        const QImage img = curve->grab().toImage();
        const auto& d = curve->LastDrawn();
        ASSERT_EQ(d.segments.size(), k.segments) << k.peak;
        EXPECT_EQ(d.firstIndex.front(), k.first);
        EXPECT_EQ(d.firstIndex.back(), k.last);
        ASSERT_TRUE(d.bReference);
        // 2500 of 5000 lies half way up the 150-pixel scale: y = 199 - 75.
        EXPECT_EQ(d.reference.y1(), 124);
        EXPECT_EQ(d.reference.x1(), 0);
        EXPECT_EQ(d.reference.x2(), 399);
        EXPECT_EQ(img.pixelColor(200, 124), QColor(Qt::red));
        EXPECT_EQ(img.pixelColor(5, 5), QColor(Qt::darkGray));   // the band
    }
}

TEST(KQFocusCurve, EmptyRangeDrawsNoCurveAndTextModeCentres)
{
    auto curve = MakeCurve(300, 150);
    curve->SetMode(1);
    for (int v : {0, -3, -1}) curve->AddPointY(v);   // nothing above 0: no vertical scale
    curve->grab();
    EXPECT_TRUE(curve->LastDrawn().segments.isEmpty());
    curve->SetMode(2);
    curve->AddPointY(10);
    curve->grab();
    EXPECT_FALSE(curve->LastDrawn().bReference);

    curve->SetMode(0);
    curve->SetString(L"Focus", 1);
    const QImage img = curve->grab().toImage();
    const QPoint o = curve->LastDrawn().textOrigin;
    EXPECT_NEAR(o.x(), 150 - curve->fontMetrics().horizontalAdvance("Focus") / 2, 3);
    bool green = false;
    for (int x = 0; x < 300 && !green; ++x)
        for (int y = 0; y < 150 && !green; ++y) green = img.pixelColor(x, y).green() > 100;
    EXPECT_TRUE(green);
}
