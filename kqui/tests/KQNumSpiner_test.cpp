// Number spinner: sink reports for every value change, wrapping, the origin-style switch
// and the style-sheet skin drawn from synthetic PNGs.
#include <gtest/gtest.h>

#include <QTest>
#include <vector>

#include "KQEntry.h"
#include "KQNumSpiner.h"
#include "KQTestApp.h"
#include "spinner/CKQQTNumSpiner.h"

namespace {

struct SpinSink : IKQNumSpinerEvent {
    std::vector<std::pair<unsigned, int>> calls;
    void OnCurrentNumChanged(unsigned int nID, int nValue) override { calls.emplace_back(nID, nValue); }
};

TEST(KQNumSpiner, ReportsEveryChangeAndWraps)
{
    kqTestApp();
    SpinSink sink;
    QWidget parent;
    parent.resize(200, 100);
    CKQNumSpiner* spin = KQ_CreateNumSpiner(&sink);
    ASSERT_NE(spin, nullptr);
    tagRECT rc{10, 10, 110, 40};
    EXPECT_EQ(spin->Create(L"ignored", rc, &parent, 42), 1);
    auto* w = dynamic_cast<CKQQTNumSpiner*>(spin);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->geometry(), QRect(10, 10, 100, 30));
    spin->SetRange(0, 5);
    spin->SetStep(2);
    EXPECT_EQ(spin->GetStep(), 2);
    int lo = -1, hi = -1;
    spin->GetRange(lo, hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 5);

    sink.calls.clear();
    spin->SetCurrentNum(4);
    spin->StepUp();     // 6 clamps to 5 without wrapping
    spin->StepDown();   // 3
    ASSERT_EQ(sink.calls.size(), 3u);
    EXPECT_EQ(sink.calls[0], std::make_pair(42u, 4));
    EXPECT_EQ(sink.calls[1], std::make_pair(42u, 5));
    EXPECT_EQ(sink.calls[2], std::make_pair(42u, 3));

    // The user's key press goes the same way; with wrapping, past the maximum is the minimum.
    spin->SetStep(1);
    spin->SetCircleStep(1);
    spin->SetCurrentNum(5);
    sink.calls.clear();
    parent.show();
    w->setFocus();
    QTest::keyClick(w, Qt::Key_Up);
    ASSERT_EQ(sink.calls.size(), 1u);
    EXPECT_EQ(sink.calls[0].second, 0);
    spin->StepDown();
    EXPECT_EQ(spin->GetCurrentNum(), 5);
    delete spin;
}

TEST(KQNumSpiner, SkinFromImagesUnlessOriginStyle)
{
    kqTestApp();
    const QString dir = QString(REMUXEL_SCRATCH_DIR) + "/spinskin/";
    QDir().mkpath(dir);
    ASSERT_TRUE(kqWriteSolidPng(dir + "frame.png", 8, 8, QColor(200, 0, 0)));
    ASSERT_TRUE(kqWriteSolidPng(dir + "up.png", 8, 8, QColor(0, 200, 0)));
    ASSERT_TRUE(kqWriteSolidPng(dir + "down.png", 8, 8, QColor(0, 0, 200)));
    KQ_SetSkinPath(dir.toStdWString().c_str());

    ImageNumSpinerStyle style;
    style[0] = L"frame.png";
    style[1] = style[3] = style[4] = L"down.png";
    style[8] = style[10] = style[11] = L"up.png";

    CKQQTNumSpiner spin(nullptr);
    spin.SetOriginStyle(1);
    EXPECT_EQ(spin.SetSkin(&style), 0);
    EXPECT_TRUE(spin.styleSheet().isEmpty());
    spin.SetOriginStyle(0);
    EXPECT_EQ(spin.SetSkin(&style), 1);
    EXPECT_TRUE(spin.styleSheet().contains("url(" + dir + "frame.png)"));

    spin.resize(120, 30);
    const QImage img = spin.grab().toImage();
    // Frame on the left; the up and down buttons (21 px wide) at the right edge, up on top.
    EXPECT_EQ(QColor(img.pixel(5, 15)), QColor(200, 0, 0));
    EXPECT_EQ(QColor(img.pixel(110, 3)), QColor(0, 200, 0));
    EXPECT_EQ(QColor(img.pixel(110, 27)), QColor(0, 0, 200));
    KQ_SetSkinPath(L"");
}

}  // namespace
