// Pixmap slider: skin cut from one synthetic PNG and drawn by its own style (pixel probes),
// value mapping of mouse input and the sink reports of the three response modes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <vector>

#include "KQEntry.h"
#include "KQTestApp.h"
#include "slider/CKQQTSliderCtrl.h"

namespace {

struct SliderSink : IKQSliderCtrlEvent {
    std::vector<std::pair<int, int>> calls;
    void KQ_OnSliderPos(int nID, int nPos) override { calls.emplace_back(nID, nPos); }
};

// 100 x 30 skin: row 0..9 red (passed groove), 10..19 blue (rest), then four 10 x 10
// handles: green normal, yellow hover, magenta pressed, grey disabled.
QString MakeSkin()
{
    const QString dir = QString(REMUXEL_SCRATCH_DIR) + "/sliderskin/";
    QDir().mkpath(dir);
    QImage img(100, 30, QImage::Format_ARGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    p.fillRect(0, 0, 100, 10, QColor(255, 0, 0));
    p.fillRect(0, 10, 100, 10, QColor(0, 0, 255));
    p.fillRect(0, 20, 10, 10, QColor(0, 255, 0));
    p.fillRect(10, 20, 10, 10, QColor(255, 255, 0));
    p.fillRect(20, 20, 10, 10, QColor(255, 0, 255));
    p.fillRect(30, 20, 10, 10, QColor(128, 128, 128));
    p.end();
    img.save(dir + "slider.png", "png");
    return dir;
}

ImageSliderStyle SkinRecord()
{
    ImageSliderStyle s;
    s[0] = L"slider.png";
    s[1] = L"0,0,99,9";   // x, y, w, h: the cut is one pixel wider and taller (100 x 10)
    s[2] = L"0,10,99,9";
    s[3] = L"0,20,9,9";
    s[4] = L"10,20,9,9";
    s[5] = L"20,20,9,9";
    s[6] = L"30,20,9,9";
    return s;
}

void Move(QWidget* w, int x)
{
    QMouseEvent ev(QEvent::MouseMove, QPointF(x, 5), w->mapToGlobal(QPointF(x, 5)), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
    QApplication::sendEvent(w, &ev);
}

class SliderTest : public ::testing::Test {
protected:
    // The application exists before the widget members are built.
    QApplication* app = kqTestApp();
    void SetUp() override
    {
        kqTestApp();
        KQ_SetSkinPath(MakeSkin().toStdWString().c_str());
    }
    void TearDown() override { KQ_SetSkinPath(L""); }
    CKQQTSliderCtrl* Make(SliderSink* sink, int mode)
    {
        auto* s = dynamic_cast<CKQQTSliderCtrl*>(KQ_CreateSliderCtrl(sink));
        tagRECT rc{0, 0, 100, 10};
        EXPECT_EQ(s->Create(KQ_WS_VISIBLE, rc, &parent, 7, SLIDER_RESPONSE_MODE(mode)), 1);
        ImageSliderStyle st = SkinRecord();
        EXPECT_EQ(s->SetSkin(&st), 1);
        s->SetRange(0, 100, 1);
        return s;
    }
    QWidget parent;
};

TEST_F(SliderTest, SkinPiecesAndDrawing)
{
    CKQQTSliderCtrl* s = Make(nullptr, 0);
    EXPECT_EQ(s->SetSkin(nullptr), 0);
    ASSERT_NE(s->GetSkinPixmap(0), nullptr);
    EXPECT_EQ(s->GetSkinPixmap(0)->size(), QSize(100, 10));
    EXPECT_EQ(s->GetSkinPixmap(2)->size(), QSize(10, 10));
    EXPECT_EQ(s->GetSkinPixmap(6), nullptr);
    s->SetPos(50);
    EXPECT_EQ(s->GetHandlePos(50), QPoint(50, 0));
    EXPECT_EQ(s->GetHandlePos(0), QPoint(5, 0));
    const QImage img = s->grab().toImage();
    EXPECT_EQ(QColor(img.pixel(20, 5)), QColor(255, 0, 0));    // passed groove
    EXPECT_EQ(QColor(img.pixel(80, 5)), QColor(0, 0, 255));    // rest of the groove
    EXPECT_EQ(QColor(img.pixel(50, 5)), QColor(0, 255, 0));    // normal handle
    s->EnableWindow(0);
    const QImage off = s->grab().toImage();
    EXPECT_EQ(QColor(off.pixel(50, 5)), QColor(128, 128, 128));
    // Drag tooltip: percentage of the range by default, the plain value in mode 1.
    s->SetRange(0, 200, 1);
    s->SetPos(50);
    EXPECT_EQ(s->TooltipText(), QString("25%"));
    s->SetTooltipEnable(1, 1);
    EXPECT_EQ(s->TooltipText(), QString("50"));
    s->SetTooltipEnable(1, 0);
    // Equal range ends: no division, no percentage, handle at the right end.
    s->SetRange(5, 5, 1);
    EXPECT_EQ(s->GetHandlePos(5), QPoint(90, 0));
    EXPECT_TRUE(s->TooltipText().isEmpty());
    delete static_cast<CKQSliderCtrl*>(s);
}

TEST_F(SliderTest, ModeZeroReportsPressDragAndWheel)
{
    SliderSink sink;
    CKQQTSliderCtrl* s = Make(&sink, 0);
    parent.show();
    QTest::mousePress(s, Qt::LeftButton, Qt::NoModifier, QPoint(0, 5));
    EXPECT_EQ(s->GetPos(), 0);
    Move(s, 99);
    EXPECT_EQ(s->GetPos(), 100);
    Move(s, 50);   // (50 - 5) * 100 / 90 = 50.0
    QTest::mouseRelease(s, Qt::LeftButton, Qt::NoModifier, QPoint(50, 5));
    ASSERT_EQ(sink.calls.size(), 2u);   // 0 was already the value: press reports nothing
    EXPECT_EQ(sink.calls[0], std::make_pair(7, 100));
    EXPECT_EQ(sink.calls[1], std::make_pair(7, 50));
    // Half up: x = 10 maps to 5.55 -> 6.
    QTest::mousePress(s, Qt::LeftButton, Qt::NoModifier, QPoint(10, 5));
    QTest::mouseRelease(s, Qt::LeftButton, Qt::NoModifier, QPoint(10, 5));
    EXPECT_EQ(s->GetPos(), 6);
    // A move without the button held changes nothing.
    Move(s, 90);
    EXPECT_EQ(s->GetPos(), 6);
    sink.calls.clear();
    QWheelEvent wheel(QPointF(5, 5), s->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(s, &wheel);
    ASSERT_EQ(sink.calls.size(), 1u);
    EXPECT_NE(sink.calls[0].second, 6);
    // Equal ends: a press sets the maximum.
    s->SetRange(3, 3, 1);
    QTest::mousePress(s, Qt::LeftButton, Qt::NoModifier, QPoint(30, 5));
    QTest::mouseRelease(s, Qt::LeftButton, Qt::NoModifier, QPoint(30, 5));
    EXPECT_EQ(s->GetPos(), 3);
    delete static_cast<CKQSliderCtrl*>(s);
}

TEST_F(SliderTest, ModeOneReportsOnceOnReleaseModeTwoNever)
{
    SliderSink sink;
    CKQQTSliderCtrl* s = Make(&sink, 1);
    parent.show();
    QTest::mousePress(s, Qt::LeftButton, Qt::NoModifier, QPoint(20, 5));
    Move(s, 60);
    Move(s, 95);
    EXPECT_TRUE(sink.calls.empty());
    QTest::mouseRelease(s, Qt::LeftButton, Qt::NoModifier, QPoint(95, 5));
    ASSERT_EQ(sink.calls.size(), 1u);
    EXPECT_EQ(sink.calls[0], std::make_pair(7, 100));
    delete static_cast<CKQSliderCtrl*>(s);

    sink.calls.clear();
    s = Make(&sink, 2);
    s->SetPos(40);
    QTest::mousePress(s, Qt::LeftButton, Qt::NoModifier, QPoint(95, 5));
    QTest::mouseRelease(s, Qt::LeftButton, Qt::NoModifier, QPoint(95, 5));
    EXPECT_EQ(s->GetPos(), 100);
    QWheelEvent wheel(QPointF(5, 5), s->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(s, &wheel);
    EXPECT_EQ(s->GetPos(), 100);
    EXPECT_TRUE(sink.calls.empty());
    delete static_cast<CKQSliderCtrl*>(s);
}

}  // namespace
