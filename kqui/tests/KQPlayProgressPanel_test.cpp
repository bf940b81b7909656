// Play-progress panel and its drawing panel: segments drawn where the model puts them
// (pixel probes), a click-and-release on a row reports the model's time, drag guards,
// play-position limits, channel paging, and a saved picture of three channels.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QTest>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "KQEntry.h"
#include "KQTestApp.h"
#include "CKQQTButton.h"
#include "timeline/CKQQTPlayProgressPanel.h"

namespace {

struct PanelSink : IPlayProgressEvent {
    struct Pos {
        unsigned id;
        int channel, recordId, pos, cut;
        bool move;
    };
    std::vector<Pos> positions;
    std::vector<int> highlights;
    void OnPositionChanged(unsigned int nID, int nChannel, int nRecordID, int nPos, VIDEOCUT_TYPE cut, bool bMove) override
    {
        positions.push_back({nID, nChannel, nRecordID, nPos, int(cut), bMove});
    }
    void OnSetHighlight(unsigned int, int nChannel) override { highlights.push_back(nChannel); }
};

PlayProgressChannelInfo Channel(int id, const wchar_t* name, std::vector<PlayProgressRecordInfo> recs)
{
    PlayProgressChannelInfo c;
    c.nChannelID = id;
    c.strName = name;
    c.vecRecords = std::move(recs);
    return c;
}

class PlayProgressPanelTest : public ::testing::Test {
protected:
    // The application exists before the widget members are built.
    QApplication* app = kqTestApp();
    void SetUp() override
    {
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        tzset();
        kqTestApp();
        day = CPlayProgressModel::Midnight({2024, 7, 1});
        panel = dynamic_cast<CKQQTPlayProgressPanel*>(KQ_CreatePlayProgressPanel(&sink));
        ASSERT_NE(panel, nullptr);
        tagRECT rc{0, 0, 720, 160};
        EXPECT_EQ(panel->Create(0, 0, 0, &rc, &parent, 9), 1);
        PlayProgressLayout layout;
        layout.str[0] = L"100,0,600,100";   // time line
        layout.str[1] = L"0,0,100,100";     // names: four 25-pixel rows
        layout.str[2] = L"0,110,20,20";
        layout.str[3] = L"680,110,20,20";
        layout.str[4] = L"0,0,720,130";
        layout.str[5] = L"4,0,96,100";
        layout.str[13] = L"300,135,100,10";
        panel->SetLayout(&layout, 0);
    }
    void TearDown() override { delete static_cast<CKQPlayProgressPanel*>(panel); }
    void AddThree()
    {
        PlayProgressChannelInfo a = Channel(1, L"Gate", {{11, day + 12 * 3600, day + 18 * 3600, 2}});
        PlayProgressChannelInfo b = Channel(2, L"Yard", {{21, day + 2 * 3600, day + 5 * 3600, 4}, {22, day + 20 * 3600, day + 22 * 3600, 8}});
        PlayProgressChannelInfo c = Channel(3, L"Hall", {{31, day + 8 * 3600, day + 10 * 3600, 2}});
        panel->AddChannel(&a);
        panel->AddChannel(&b);
        panel->AddChannel(&c);
    }
    PanelSink sink;
    QWidget parent;
    CKQQTPlayProgressPanel* panel = nullptr;
    int day = 0;
};

TEST_F(PlayProgressPanelTest, SegmentsDrawnWhereTheModelSays)
{
    AddThree();
    EXPECT_EQ(panel->Model().m_nCurrentChannel, 1);
    EXPECT_EQ(panel->GetPlayPos(1), day + 12 * 3600);   // earliest start
    const QImage img = panel->DrawingPanel()->grab().toImage();
    // Row 0 (Gate) 12:00-18:00 spans x = 100 + 300 .. 100 + 450 at zoom 1 on 600 pixels.
    const QColor in(img.pixel(480, 22));
    EXPECT_GT(in.green(), 150);
    EXPECT_LT(in.red(), 100);
    EXPECT_EQ(QColor(img.pixel(290, 22)), QColor(50, 50, 50));
    // Row 1 (Yard) type 4 in red from 02:00; row 2 (Hall) green 08:00-10:00.
    const QColor red(img.pixel(100 + 100, 47));
    EXPECT_GT(red.red(), 150);
    EXPECT_LT(red.green(), 60);
    EXPECT_GT(QColor(img.pixel(100 + 230, 72)).green(), 150);
    // The type mask hides what it does not name.
    panel->SetRecordTypeMask(4);
    const QImage masked = panel->DrawingPanel()->grab().toImage();
    EXPECT_EQ(QColor(masked.pixel(480, 22)), QColor(50, 50, 50));
    EXPECT_GT(QColor(masked.pixel(200, 47)).red(), 150);

    // A picture of the panel for a look by eye.
    panel->SetRecordTypeMask(1);
    panel->resize(720, 160);
    panel->grab().save(QString(REMUXEL_SCRATCH_DIR) + "/playprogress_three_channels.png");
}

TEST_F(PlayProgressPanelTest, ClickOnRowReportsModelTimeAndGuardsDrag)
{
    AddThree();
    auto* draw = panel->DrawingPanel();
    parent.show();
    QTest::mousePress(draw, Qt::LeftButton, Qt::NoModifier, QPoint(250, 37));   // row 1: Yard
    EXPECT_EQ(panel->Model().m_nCurrentChannel, 2);
    ASSERT_FALSE(sink.highlights.empty());
    EXPECT_EQ(sink.highlights.back(), 2);
    // While held: SetPlayPos for any channel and SetPlayOffset for the held one are refused.
    const int before = panel->GetPlayPos(3);
    panel->SetPlayPos(3, day + 9 * 3600);
    EXPECT_EQ(panel->GetPlayPos(3), before);
    panel->SetPlayOffset(2, 0);
    EXPECT_EQ(panel->GetPlayPos(2), day + 150 * 144);
    panel->SetPlayOffset(3, 60);
    EXPECT_EQ(panel->GetPlayPos(3), day + 8 * 3600 + 60);
    QTest::mouseRelease(draw, Qt::LeftButton, Qt::NoModifier, QPoint(400, 37));
    ASSERT_EQ(sink.positions.size(), 1u);
    const auto& p = sink.positions[0];
    EXPECT_EQ(p.id, 9u);
    EXPECT_EQ(p.channel, 2);
    EXPECT_EQ(p.recordId, -1);
    EXPECT_EQ(p.pos, day + panel->Model().XToTime(300));
    EXPECT_EQ(p.pos, day + 12 * 3600);
    EXPECT_FALSE(p.move);
    EXPECT_EQ(panel->GetPlayPos(2), day + 12 * 3600);
}

TEST_F(PlayProgressPanelTest, CutModeDragMovesTheNearerMark)
{
    AddThree();
    panel->SetCutMode(1);
    panel->SetCutPos(0, day + 3600.0);
    panel->SetCutPos(1, day + 23 * 3600.0);
    auto* draw = panel->DrawingPanel();
    parent.show();
    // x = 150 on the time line is 06:00: nearer the first mark.
    QTest::mousePress(draw, Qt::LeftButton, Qt::NoModifier, QPoint(250, 12));
    QMouseEvent move(QEvent::MouseMove, QPointF(275, 12), draw->mapToGlobal(QPointF(275, 12)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(draw, &move);
    panel->SetCutPos(0, day + 0.0);   // refused while the mouse is held
    QTest::mouseRelease(draw, Qt::LeftButton, Qt::NoModifier, QPoint(275, 12));
    ASSERT_EQ(sink.positions.size(), 3u);
    EXPECT_FALSE(sink.positions[0].move);
    EXPECT_TRUE(sink.positions[1].move);
    EXPECT_FALSE(sink.positions[2].move);
    for (const auto& p : sink.positions) {
        EXPECT_EQ(p.cut, 0);
        EXPECT_EQ(p.channel, 1);
    }
    EXPECT_EQ(sink.positions[0].pos, day + 6 * 3600);
    EXPECT_EQ(sink.positions[2].pos, day + 7 * 3600);
    EXPECT_EQ(panel->Model().m_nCut[0], day + 7 * 3600);
    EXPECT_EQ(panel->Model().m_nCut[1], day + 23 * 3600);
}

TEST_F(PlayProgressPanelTest, PlayPositionLimitsPagingAndReservedOperations)
{
    PlayProgressChannelInfo c = Channel(5, L"Door", {{1, day + 10 * 3600, day + 11 * 3600, 2}});
    panel->AddChannel(&c);
    panel->AddChannel(nullptr);
    const int start = day + 10 * 3600, end = day + 11 * 3600;
    for (int t : {start - 10, end + 10}) {
        panel->SetPlayPos(5, t);
        EXPECT_EQ(panel->GetPlayPos(5), t);
    }
    for (int t : {start - 11, end + 11}) {
        panel->SetPlayPos(5, t);
        EXPECT_EQ(panel->GetPlayPos(5), end + 10);
    }
    panel->SetPlayOffset(5, 0);
    EXPECT_EQ(panel->GetPlayPos(5), start);
    panel->SetPlayOffset(5, -1);
    EXPECT_EQ(panel->GetPlayPos(5), start);
    EXPECT_EQ(panel->GetPlayPos(77), 0);
    EXPECT_EQ(panel->GetChannel(77), nullptr);

    // Zoom-in button at slider position 1 leaves the zoom at 1.
    panel->OnBtnZoomIn();
    EXPECT_EQ(panel->Model().m_nZoom, 1);
    panel->SetZoom(4);
    EXPECT_EQ(panel->Model().m_nZoom, 4);
    EXPECT_EQ(panel->ZoomSlider()->GetPos(), 4);
    EXPECT_EQ(panel->TimeScrollBar()->maximum(), 4 * 600 - 600);

    // The reserved operations do nothing (and never throw).
    CKQPlayProgressPanel* itf = panel;
    itf->ReservedA(1, 2, 3, 4, 5);
    itf->ReservedB(1, 2, 3, 4, 5);
    itf->ReservedC();
    itf->ReservedD(1, 2);
    itf->ReservedE(1);
    itf->ReservedF(1);

    // The sixth of eight channels: the window starts at the last full one (index 4).
    panel->ClearChannels();
    EXPECT_EQ(panel->GetPlayPos(-1), 0);
    for (int id = 0; id < 8; ++id) {
        PlayProgressChannelInfo ch = Channel(id, L"C", {{id, day + 3600, day + 7200, 2}});
        panel->AddChannel(&ch);
    }
    panel->SetCurrentChannel(5);
    EXPECT_EQ(panel->Model().m_nFirstVisible, 4);
    EXPECT_EQ(panel->Model().m_nVisible[0], 4);
}

TEST_F(PlayProgressPanelTest, ButtonsAreSkinnedFrameworkButtonsThatPageAndZoom)
{
    const QString dir = QString(REMUXEL_SCRATCH_DIR) + "/ppskin" + QString::number(QCoreApplication::applicationPid()) + "/";
    QDir().mkpath(dir);
    ASSERT_TRUE(kqWriteSolidPng(dir + "up.png", 20, 12, QColor(10, 200, 10)));
    ASSERT_TRUE(kqWriteSolidPng(dir + "down.png", 20, 12, QColor(200, 10, 10)));
    ASSERT_TRUE(kqWriteSolidPng(dir + "zoom.png", 16, 16, QColor(10, 10, 200)));
    KQ_SetSkinPath(dir.toStdWString().c_str());
    PlayProgressLayout layout;
    layout.str[0] = L"100,0,600,100";
    layout.str[1] = L"0,0,100,100";
    layout.str[4] = L"0,0,720,130";
    layout.str[26] = L"2,102,20,12";
    layout.str[27] = L"2,116,20,12";
    layout.str[28] = L"30,135,16,16";
    layout.str[29] = L"50,135,16,16";
    panel->SetLayout(&layout, 0);
    ImagePlayProgressStyle skin;
    for (int i : {24, 25, 26, 28}) skin[i] = L"up.png";
    for (int i : {29, 30, 31, 33}) skin[i] = L"down.png";
    skin[35] = L"zoom.png";
    skin[37] = L"zoom.png";
    panel->SetSkin(&skin);
    for (int id = 0; id < 6; ++id) {
        PlayProgressChannelInfo ch = Channel(id, L"C", {{id, day + 3600, day + 7200, 2}});
        panel->AddChannel(&ch);
    }
    panel->resize(720, 160);
    parent.resize(720, 160);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    const QList<CKQQTButton*> buttons = panel->findChildren<CKQQTButton*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(buttons.size(), 4);
    auto at = [&](QPoint p) -> CKQQTButton* {
        for (CKQQTButton* b : buttons)
            if (b->geometry().contains(p)) return b;
        return nullptr;
    };
    CKQQTButton* down = at(QPoint(10, 120));
    CKQQTButton* zoomOut = at(QPoint(55, 140));
    ASSERT_NE(down, nullptr);
    ASSERT_NE(zoomOut, nullptr);
    // Drawn from the skin images.
    const QImage img = panel->grab().toImage();
    EXPECT_EQ(img.pixelColor(10, 108), QColor(10, 200, 10));
    EXPECT_EQ(img.pixelColor(10, 121), QColor(200, 10, 10));
    EXPECT_EQ(img.pixelColor(38, 143), QColor(10, 10, 200));
    // A click pages one channel down; zoom-out steps the zoom slider.
    EXPECT_EQ(panel->Model().m_nFirstVisible, 0);
    QTest::mouseClick(down, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(panel->Model().m_nFirstVisible, 1);
    EXPECT_EQ(panel->Model().m_nVisible[0], 1);
    QTest::mouseClick(zoomOut, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(panel->Model().m_nZoom, 2);
}

}  // namespace
