// Screenshots of the media widgets on a real X server, for the developer to look at (in
// the scratch folder): a 3 x 3 video window with its pane buttons over the hovered pane
// beside a tree (kqui_demo_video_tree.png), and the play-progress panel with three channels
// of recordings (kqui_demo_playprogress.png).
#define KQ_TEST_REAL_DISPLAY 1

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include <QDir>
#include <QMouseEvent>
#include <QPainter>
#include <QTreeWidget>

#include "../KQDialogTestSupport.h"
#include "KQEntry.h"
#include "KQTreeCtrl.h"
#include "KQVideoWindow.h"
#include "media/CKQQTVideoWindow.h"
#include "timeline/CKQQTPlayProgressPanel.h"

namespace {

QString DemoSkinDir()
{
    const QString dir = QString::fromUtf8(REMUXEL_SCRATCH_DIR) + "/mediaskin_demo/";
    QDir().mkpath(dir);
    KQ_SetSkinPath(dir.toStdWString().c_str());
    return dir;
}

// A w x h button face: a rounded square in colour c with a white glyph drawn by glyph.
template <class Glyph>
void SaveFace(const QString& path, int w, int h, const QColor& c, Glyph glyph)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(0, 0, w, h), 3, 3);
    p.setPen(QPen(Qt::white, 1.6));
    p.setBrush(Qt::NoBrush);
    glyph(p);
    p.end();
    img.save(path, "png");
}

void SaveSolid(const QString& path, int w, int h, const QColor& c)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(c);
    img.save(path, "png");
}

}  // namespace

TEST(KQXvfb, DemoScreenshotOfTheVideoWindowAndTree)
{
    kqTestApp();
    const QString dir = DemoSkinDir();
    auto cross = [](QPainter& p) {
        p.drawLine(5, 5, 13, 13);
        p.drawLine(13, 5, 5, 13);
    };
    auto lens = [](QPainter& p) {
        p.drawRect(4, 6, 10, 8);
        p.drawEllipse(QPointF(9, 10), 2.5, 2.5);
    };
    auto info = [](QPainter& p) {
        p.drawLine(9, 8, 9, 14);
        p.drawPoint(9, 5);
    };
    SaveFace(dir + "vw_close.png", 18, 18, QColor(200, 60, 60), cross);
    SaveFace(dir + "vw_close_h.png", 18, 18, QColor(230, 80, 80), cross);
    SaveFace(dir + "vw_snap.png", 18, 18, QColor(60, 120, 200), lens);
    SaveFace(dir + "vw_snap_h.png", 18, 18, QColor(80, 150, 230), lens);
    SaveFace(dir + "vw_prop.png", 18, 18, QColor(90, 100, 120), info);
    SaveFace(dir + "vw_prop_h.png", 18, 18, QColor(120, 130, 150), info);

    QWidget host;
    host.setWindowTitle("video window and tree");
    host.setStyleSheet("background: #2b303b;");
    host.resize(860, 380);
    auto window = std::unique_ptr<CKQVideoWindow>(KQ_CreateVideoWindow(0, nullptr, 3, 3));
    ImageVideoWindowStyle style;
    style[1] = L"vw_close.png";
    style[2] = L"vw_close_h.png";
    style[3] = L"vw_close.png";
    style[4] = L"vw_snap.png";
    style[5] = L"vw_snap_h.png";
    style[6] = L"vw_snap.png";
    style[7] = L"vw_prop.png";
    style[8] = L"vw_prop.png";
    style[9] = L"vw_prop_h.png";
    style[12] = L"18,18";
    const wchar_t* colours[] = {L"1E2430", L"6A7488", L"FA0000", L"586F1B", L"00FA00", L"4698ED"};
    for (int i = 0; i < 6; ++i) style[13 + i] = colours[i];
    style[19] = L"2";
    style[20] = L"4";
    window->SetSkin(&style);
    ASSERT_EQ(window->Create(L"demo", tagRECT{10, 10, 550, 370}, &host, 1), 1);
    window->SetDefaultLayout(DEFAULT_LAYOUT_9);
    window->SetFocusSubWin(4);
    std::vector<unsigned char> pixels(size_t(320) * 240 * 4);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            unsigned char* p = &pixels[(size_t(y) * 320 + size_t(x)) * 4];
            p[0] = (unsigned char)(x * 255 / 320);
            p[1] = (unsigned char)(y * 255 / 240);
            p[2] = 0x60;
            p[3] = 0xFF;
        }
    for (int id : {0, 4, 8}) {
        window->SetSubWinVideoByID(id, 1);
        window->RenderSubWin(id, pixels.data(), RENDER_DATA_SHOW, 320, 240);
    }

    auto tree = std::unique_ptr<CKQTreeCtrl>(KQ_CreateTreeCtrl(nullptr));
    ASSERT_EQ(tree->Create(0x10000000, tagRECT{560, 10, 850, 370}, &host, 2, 1), 1);
    void* pRecorder = tree->InsertItem(L"Recorder 1", KQ_TVI_ROOT, KQ_TVI_LAST);
    void* pCam1 = tree->InsertItem(L"Camera 1 (front door)", pRecorder, KQ_TVI_LAST);
    tree->InsertItem(L"Camera 2 (yard)", pRecorder, KQ_TVI_LAST);
    void* pCam3 = tree->InsertItem(L"Camera 3 (gate)", pRecorder, KQ_TVI_LAST);
    void* pRecorder2 = tree->InsertItem(L"Recorder 2", KQ_TVI_ROOT, KQ_TVI_LAST);
    tree->InsertItem(L"Camera 1", pRecorder2, KQ_TVI_LAST);
    tree->SetCheck(pCam1, 1);
    tree->SetItemHilight(pCam3, 1);
    tree->ExpandTreeItem(pRecorder, 1);
    tree->ExpandTreeItem(pRecorder2, 1);

    host.show();
    ASSERT_TRUE(kqWaitFor([&] { return host.isVisible(); }));
    // The pointer over pane 4 (playing): its buttons show at its top right.
    auto* w = dynamic_cast<CKQQTVideoWindow*>(window.get());
    const QPoint over = w->GetLayoutModel().GetWindows()[4].center();
    QMouseEvent move(QEvent::MouseMove, QPointF(over), QPointF(w->mapToGlobal(over)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(w, &move);
    kqWaitFor([] { return false; }, 500);   // the tree animates expanding
    const QImage shot = host.grab().toImage();
    const QString path = QString::fromUtf8(REMUXEL_SCRATCH_DIR) + "/kqui_demo_video_tree.png";
    ASSERT_TRUE(shot.save(path, "png"));
    QWidget* close = w->GetPaneControl(1000);
    ASSERT_TRUE(close && close->isVisible());
    const QPoint c = close->mapTo(&host, QPoint(1, 9));
    EXPECT_EQ(shot.pixelColor(c), QColor(200, 60, 60));
    const QRect cell = w->GetLayoutModel().GetWindows()[4];
    EXPECT_EQ(shot.pixelColor(10 + cell.left() + 1, 10 + cell.center().y()), QColor(70, 152, 237));
}

TEST(KQXvfb, DemoScreenshotOfThePlayProgressPanel)
{
    kqTestApp();
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    const QString dir = DemoSkinDir();
    SaveSolid(dir + "pp_back.png", 8, 8, QColor(36, 40, 48));
    SaveSolid(dir + "pp_names.png", 8, 8, QColor(52, 58, 70));
    auto up = [](QPainter& p) { p.drawPolyline(QPolygon({QPoint(5, 12), QPoint(10, 6), QPoint(15, 12)})); };
    auto down = [](QPainter& p) { p.drawPolyline(QPolygon({QPoint(5, 7), QPoint(10, 13), QPoint(15, 7)})); };
    auto plus = [](QPainter& p) {
        p.drawLine(4, 9, 14, 9);
        p.drawLine(9, 4, 9, 14);
    };
    auto minus = [](QPainter& p) { p.drawLine(4, 9, 14, 9); };
    auto left = [](QPainter& p) { p.drawPolyline(QPolygon({QPoint(12, 3), QPoint(6, 8), QPoint(12, 13)})); };
    auto right = [](QPainter& p) { p.drawPolyline(QPolygon({QPoint(6, 3), QPoint(12, 8), QPoint(6, 13)})); };
    SaveFace(dir + "pp_up.png", 20, 20, QColor(70, 80, 98), up);
    SaveFace(dir + "pp_up_h.png", 20, 20, QColor(90, 104, 128), up);
    SaveFace(dir + "pp_down.png", 20, 20, QColor(70, 80, 98), down);
    SaveFace(dir + "pp_down_h.png", 20, 20, QColor(90, 104, 128), down);
    SaveFace(dir + "pp_zoomin.png", 18, 18, QColor(70, 80, 98), plus);
    SaveFace(dir + "pp_zoomout.png", 18, 18, QColor(70, 80, 98), minus);
    SaveFace(dir + "pp_prev.png", 18, 16, QColor(60, 64, 72), left);
    SaveFace(dir + "pp_prev_live.png", 18, 16, QColor(56, 140, 220), left);
    SaveFace(dir + "pp_next.png", 18, 16, QColor(60, 64, 72), right);
    SaveFace(dir + "pp_next_live.png", 18, 16, QColor(56, 140, 220), right);
    // Zoom slider: groove 200 x 6 (passed and rest), handles 12 x 12.
    QImage slider(200, 30, QImage::Format_ARGB32);
    slider.fill(Qt::transparent);
    {
        QPainter p(&slider);
        p.fillRect(0, 0, 200, 6, QColor(56, 140, 220));
        p.fillRect(0, 8, 200, 6, QColor(80, 86, 98));
        for (int i = 0; i < 4; ++i) p.fillRect(i * 14, 16, 12, 12, QColor(200 + i * 10, 205, 215));
    }
    slider.save(dir + "pp_slider.png", "png");

    QWidget host;
    host.setWindowTitle("play progress");
    host.resize(920, 190);
    QPalette palette = host.palette();
    palette.setColor(QPalette::Window, QColor(0x24, 0x28, 0x2f));
    host.setPalette(palette);
    host.setAutoFillBackground(true);
    auto* panel = dynamic_cast<CKQQTPlayProgressPanel*>(KQ_CreatePlayProgressPanel(nullptr));
    ASSERT_NE(panel, nullptr);
    tagRECT rc{10, 10, 910, 185};
    panel->Create(0, 0, 0, &rc, &host, 9);
    PlayProgressLayout layout;
    layout.str[0] = L"120,0,770,122";    // time line: the ruler above the rows
    layout.str[1] = L"0,26,120,96";      // channel names: four rows of 24 below the ruler
    layout.str[2] = L"8,4,18,16";        // previous and next day
    layout.str[3] = L"94,4,18,16";
    layout.str[4] = L"0,0,900,144";      // drawing panel
    layout.str[5] = L"0,0,120,144";      // name-column image
    layout.str[6] = L"pp_slider.png";
    layout.str[7] = L"0,0,199,5";
    layout.str[8] = L"0,8,199,5";
    layout.str[9] = L"0,16,11,11";
    layout.str[10] = L"14,16,11,11";
    layout.str[11] = L"28,16,11,11";
    layout.str[12] = L"42,16,11,11";
    layout.str[13] = L"660,150,200,14";
    layout.str[26] = L"30,148,20,20";
    layout.str[27] = L"56,148,20,20";
    layout.str[28] = L"636,148,18,18";
    layout.str[29] = L"866,148,18,18";
    panel->SetLayout(&layout, 0);
    ImagePlayProgressStyle skin;
    for (int i : {24, 26, 28}) skin[i] = L"pp_up.png";
    skin[25] = L"pp_up_h.png";
    for (int i : {29, 31, 33}) skin[i] = L"pp_down.png";
    skin[30] = L"pp_down_h.png";
    skin[35] = L"pp_zoomin.png";
    skin[37] = L"pp_zoomout.png";
    skin[45] = L"pp_prev.png";
    skin[46] = L"pp_prev_live.png";
    skin[47] = L"pp_next.png";
    skin[48] = L"pp_next_live.png";
    skin[49] = L"pp_names.png";
    panel->SetSkin(&skin);
    panel->SetBackground(L"pp_back.png");

    const int day = CPlayProgressModel::Midnight({2024, 7, 1});
    auto channel = [](int id, const wchar_t* name, std::vector<PlayProgressRecordInfo> recs) {
        PlayProgressChannelInfo c;
        c.nChannelID = id;
        c.strName = name;
        c.vecRecords = std::move(recs);
        return c;
    };
    PlayProgressChannelInfo a = channel(1, L"Gate", {{11, day + 1 * 3600, day + 6 * 3600, 2}, {12, day + 12 * 3600, day + 18 * 3600, 2}});
    PlayProgressChannelInfo b = channel(2, L"Yard", {{21, day + 2 * 3600, day + 5 * 3600, 4}, {22, day + 20 * 3600, day + 22 * 3600, 8},
                                                  {23, day + 23 * 3600, day + 25 * 3600, 2}});   // into the next day
    PlayProgressChannelInfo c = channel(3, L"Hall", {{31, day + 8 * 3600, day + 10 * 3600, 2}, {32, day + 14 * 3600, day + 15 * 3600, 4}});
    panel->AddChannel(&a);
    panel->AddChannel(&b);
    panel->AddChannel(&c);
    panel->SetPlayPos(1, day + 13 * 3600 + 25 * 60);
    panel->SetPlayPos(3, day + 9 * 3600);

    host.show();
    ASSERT_TRUE(kqWaitFor([&] { return host.isVisible(); }));
    kqWaitFor([] { return false; }, 300);
    const QImage shot = host.grab().toImage();
    const QString path = QString::fromUtf8(REMUXEL_SCRATCH_DIR) + "/kqui_demo_playprogress.png";
    ASSERT_TRUE(shot.save(path, "png"));
    // The name column is the skin's dark image under the white names.
    EXPECT_EQ(shot.pixelColor(10 + 110, 10 + 140), QColor(52, 58, 70));
    delete static_cast<CKQPlayProgressPanel*>(panel);
}
