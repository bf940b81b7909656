// Split-screen video window: panes placed by the layout at odd sizes, focus and exchange by
// mouse with the sink's events in order, layout text in and out, play-area fitting and
// rendering.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <QCursor>
#include <QDir>
#include <QTest>
#include <QWheelEvent>

#include "KQEntry.h"
#include "KQTestApp.h"
#include "KQVideoWindow.h"
#include "CKQQTButton.h"
#include "CKQQTRadioBox.h"
#include "media/CKQQTVideoWindow.h"

namespace {

class RecordingVideoSink : public IKQVideoWindowEvent {
public:
    std::vector<std::string> calls;
    void OnLayoutChanged() override { calls.push_back("layout"); }
    void OnFocusWndChanged(int n, int o) override { calls.push_back("focus:" + std::to_string(n) + ":" + std::to_string(o)); }
    void OnSubWndExchanged(int a, int b) override { calls.push_back("exchange:" + std::to_string(a) + ":" + std::to_string(b)); }
    void VideoWidow_OnLButtonDown(int i, int id, POINT&) override
    {
        calls.push_back("down:" + std::to_string(i) + ":" + std::to_string(id));
    }
    void VideoWidow_OnLButtonUp(int i, int id, POINT&) override
    {
        calls.push_back("up:" + std::to_string(i) + ":" + std::to_string(id));
    }
    void OnBnClickedVideoClose(int i, int id) override { calls.push_back("close:" + std::to_string(i) + ":" + std::to_string(id)); }
    void OnBnClickedVideoSnap(int i, int id) override { calls.push_back("snap:" + std::to_string(i) + ":" + std::to_string(id)); }
    void OnBnClickedVideoProperty(int i, int id) override
    {
        calls.push_back("property:" + std::to_string(i) + ":" + std::to_string(id));
    }
    void OnBnClickedVideoRecord(int i, int id, int on) override
    {
        calls.push_back("record:" + std::to_string(i) + ":" + std::to_string(id) + ":" + std::to_string(on));
    }
    void OnSubWinBoundChanged(int id) override { calls.push_back("bound:" + std::to_string(id)); }
    // Calls whose name starts with prefix, in order.
    std::vector<std::string> Only(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const std::string& c : calls)
            if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
        return out;
    }
};

std::unique_ptr<CKQQTVideoWindow> MakeWindow(int nMode, IKQVideoWindowEvent* pSink, int g1, int g2, int w, int h)
{
    kqTestApp();
    CKQVideoWindow* pWindow = KQ_CreateVideoWindow(nMode, pSink, g1, g2);
    std::unique_ptr<CKQQTVideoWindow> window(dynamic_cast<CKQQTVideoWindow*>(pWindow));
    tagRECT rc{0, 0, w, h};
    EXPECT_EQ(window->Create(L"video", rc, nullptr, 5), 1);
    return window;
}

// Press on one pane's play area and release over another point of the window, as a drag.
void Drag(CKQQTVideoWindow* pWindow, int nFrom, QPoint to)
{
    QWidget* pPlay = pWindow->GetPane(nFrom)->GetPlayWnd();
    const QPoint start = pPlay->rect().center();
    QTest::mousePress(pPlay, Qt::LeftButton, Qt::NoModifier, start);
    QTest::mouseRelease(pPlay, Qt::LeftButton, Qt::NoModifier, pPlay->mapFrom(pWindow, to));
}

QPoint CellCentre(CKQQTVideoWindow* pWindow, int nIndex) { return pWindow->GetLayoutModel().GetWindows()[nIndex].center(); }

}  // namespace

TEST(KQVideoWindow, PanesFollowTheLayoutAtOddSizes)
{
    RecordingVideoSink sink;
    auto window = MakeWindow(0, &sink, 2, 3, 401, 301);
    ASSERT_EQ(window->SetDefaultLayout(DEFAULT_LAYOUT_4), 1);
    EXPECT_EQ(window->GetCurrentSubWinCount(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(window->GetPane(i)->isHidden()) << i;
    EXPECT_TRUE(window->GetPane(4)->isHidden());
    EXPECT_TRUE(window->GetPane(5)->isHidden());
    // 401 x 301 in 2 x 2: the last column and row take the odd pixel; 2-pixel margins.
    EXPECT_EQ(window->GetPane(3)->GetCellRect(), QRect(200, 150, 201, 151));
    EXPECT_EQ(window->GetPane(3)->geometry(), QRect(202, 152, 197, 147));
    EXPECT_EQ(window->GetPane(0)->geometry(), QRect(2, 2, 196, 146));

    ASSERT_EQ(window->SetDefaultLayout(DEFAULT_LAYOUT_9), 1);
    EXPECT_EQ(window->GetCurrentSubWinCount(), 9);  // more windows than panes: the extra get none
    EXPECT_FALSE(window->GetPane(5)->isHidden());
    EXPECT_EQ(window->GetPane(5)->GetCellRect(), QRect(266, 100, 135, 100));
    EXPECT_EQ(window->SetDefaultLayout(DEFAULT_LAYOUT(10)), 0);
    EXPECT_EQ(window->GetCurrentSubWinCount(), 9);
}

TEST(KQVideoWindow, LayoutTextNeedsRoomForTerminator)
{
    auto window = MakeWindow(0, nullptr, 2, 2, 400, 300);
    window->SetDefaultLayout(DEFAULT_LAYOUT_4);
    QString text;
    window->GetLayoutModel().ToString(text);
    const int n = int(text.size());
    std::vector<char> buffer(size_t(n) + 8, '#');
    EXPECT_EQ(window->GetLayout(buffer.data(), n), 0);
    EXPECT_EQ(buffer[0], '#');
    EXPECT_EQ(buffer[size_t(n)], '#');
    ASSERT_EQ(window->GetLayout(buffer.data(), n + 1), 1);
    EXPECT_EQ(std::string(buffer.data()), text.toStdString());
    EXPECT_EQ(buffer[size_t(n) + 1], '#');
    // A malformed text leaves the layout as it was but is still reported.
    EXPECT_EQ(window->SetLayout("300/300/1/400:300//"), 1);
    EXPECT_EQ(window->GetCurrentSubWinCount(), 4);
}

TEST(KQVideoWindow, FocusAndExchangeByMouse)
{
    RecordingVideoSink sink;
    auto window = MakeWindow(0, &sink, 2, 2, 400, 300);
    window->SetDefaultLayout(DEFAULT_LAYOUT_4);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QCoreApplication::processEvents();
    sink.calls.clear();

    Drag(window.get(), 1, CellCentre(window.get(), 1));  // click on pane 1
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"down:1:1", "up:1:1", "focus:1:0"}));
    EXPECT_EQ(window->GetCurrentSubWinIndex(), 1);

    sink.calls.clear();
    Drag(window.get(), 1, CellCentre(window.get(), 1));  // the focused pane again: no focus event
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"down:1:1", "up:1:1"}));

    sink.calls.clear();
    Drag(window.get(), 0, CellCentre(window.get(), 2));
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"down:0:0", "up:2:2", "exchange:0:2"}));
    EXPECT_EQ(window->GetSubWinID(0), 2);
    EXPECT_EQ(window->GetSubWinIndexFromID(0), 2);
    EXPECT_EQ(window->GetPane(2)->GetCellRect(), QRect(0, 150, 200, 150));

    // Dragging the focused pane away reports the focus now held by the incoming pane.
    sink.calls.clear();
    Drag(window.get(), 1, CellCentre(window.get(), 3));
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"down:1:1", "up:3:3", "exchange:1:3", "focus:3:1"}));

    // A one-window layout while pane 3 is focused: focus first, then the layout event.
    ASSERT_EQ(window->SetFocusSubWin(window->GetSubWinID(3)), 1);
    sink.calls.clear();
    window->SetLayout(CKQVideoWindow::GetDefaultLayout(DEFAULT_LAYOUT_1));
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"focus:2:1", "layout"}));
    for (int i = 1; i < 4; ++i) EXPECT_TRUE(window->GetPane(i)->isHidden()) << i;

    // A resize reaches the sink only through the event loop.
    sink.calls.clear();
    window->resize(320, 240);
    EXPECT_TRUE(sink.calls.empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"layout"}));
    EXPECT_EQ(window->GetPane(0)->GetCellRect(), QRect(0, 0, 320, 240));

    // A double click does nothing.
    sink.calls.clear();
    QTest::mouseDClick(window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    for (const std::string& call : sink.calls) EXPECT_EQ(call.find("focus"), std::string::npos);
}

TEST(KQVideoWindow, LayoutEditingMode)
{
    RecordingVideoSink sink;
    auto window = MakeWindow(1, &sink, 2, 2, 400, 300);
    EXPECT_EQ(window->GetPane(0), nullptr);
    EXPECT_EQ(window->GetSubWinID(0), -1);
    window->SetRows(2);
    window->SetColumns(2);
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"layout", "layout"}));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    sink.calls.clear();
    QTest::mouseMove(window.get(), QPoint(100, 150));
    EXPECT_EQ(window->GetLayoutModel().GetSelection().keys(), QList<int>({0}));
    QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 150));
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"layout"}));
    EXPECT_EQ(window->GetCurrentSubWinCount(), 3);
}

TEST(KQVideoWindow, PlayAreaFittingAndRendering)
{
    kqTestApp();
    const QSize four3(4, 3);
    EXPECT_EQ(CKQQTVideoWindowPlayWnd::Fit(QRect(QPoint(0, 0), QPoint(399, 299)), four3),
              QRect(QPoint(0, 0), QPoint(399, 300)));
    EXPECT_EQ(CKQQTVideoWindowPlayWnd::Fit(QRect(QPoint(0, 0), QPoint(399, 399)), four3),
              QRect(QPoint(0, 50), QPoint(399, 350)));
    EXPECT_EQ(CKQQTVideoWindowPlayWnd::Fit(QRect(0, 0, 123, 45), QSize(0, 0)), QRect(0, 0, 123, 45));

    auto window = MakeWindow(0, nullptr, 1, 1, 400, 300);
    CKQQTVideoWindowPlayWnd* pPlay = window->GetPane(0)->GetPlayWnd();
    window->SetSubWinVideo(0, 1);
    std::vector<unsigned char> big(704 * 576 * 4, 0x40), small(352 * 288 * 4, 0x80);
    EXPECT_EQ(window->RenderSubWin(0, big.data(), RENDER_DATA_SHOW, 704, 576), 1);
    EXPECT_EQ(pPlay->GetSourceRect(), QRect(0, 0, 704, 576));
    EXPECT_EQ(window->RenderSubWin(0, small.data(), RENDER_DATA_STORE, 352, 288), 1);
    EXPECT_EQ(pPlay->GetSourceRect(), QRect(0, 0, 352, 288));
    EXPECT_EQ(window->RenderSubWin(7, small.data(), RENDER_DATA_SHOW, 352, 288), 0);
    EXPECT_EQ(window->RenderSubWin(0, nullptr, RENDER_DATA_SHOW, 352, 288), 1);  // pane found, nothing taken
    EXPECT_EQ(pPlay->Render(nullptr, 1, 352, 288), 0);
}

#include <QHBoxLayout>
#include <QImage>

#include <QTreeWidget>

#include "KQTreeCtrl.h"

// Demo screen: a 3 x 3 video window (two panes showing rendered pictures, pane 4 focused)
// beside a tree with checked and highlighted items, saved as a PNG in the scratch folder.
TEST(KQVideoWindow, DemoScreenshot)
{
    kqTestApp();
    QWidget host;
    host.setStyleSheet("background: #2b303b;");
    host.resize(860, 380);
    auto window = std::unique_ptr<CKQVideoWindow>(KQ_CreateVideoWindow(0, nullptr, 3, 3));
    ImageVideoWindowStyle style;
    const wchar_t* colours[] = {L"1E2430", L"6A7488", L"FA0000", L"586F1B", L"00FA00", L"4698ED"};
    for (int i = 0; i < 6; ++i) style[13 + i] = colours[i];
    style[19] = L"2";
    style[20] = L"4";
    EXPECT_EQ(window->SetSkin(&style), 0);
    tagRECT rc{10, 10, 550, 370};
    ASSERT_EQ(window->Create(L"demo", rc, &host, 1), 1);
    window->SetDefaultLayout(DEFAULT_LAYOUT_9);
    window->SetFocusSubWin(4);
    std::vector<unsigned char> pixels(size_t(320) * 240 * 4);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            unsigned char* p = &pixels[(size_t(y) * 320 + size_t(x)) * 4];
            p[0] = (unsigned char)(x * 255 / 320);  // blue
            p[1] = (unsigned char)(y * 255 / 240);  // green
            p[2] = 0x60;                            // red
            p[3] = 0xFF;
        }
    for (int id : {0, 4}) {
        window->SetSubWinVideoByID(id, 1);
        window->RenderSubWin(id, pixels.data(), RENDER_DATA_SHOW, 320, 240);
    }

    auto tree = std::unique_ptr<CKQTreeCtrl>(KQ_CreateTreeCtrl(nullptr));
    tagRECT trc{560, 10, 850, 370};
    ASSERT_EQ(tree->Create(0x10000000, trc, &host, 2, 1), 1);
    void* pRecorder = tree->InsertItem(L"Recorder 1", KQ_TVI_ROOT, KQ_TVI_LAST);
    void* pCam1 = tree->InsertItem(L"Camera 1 (front door)", pRecorder, KQ_TVI_LAST);
    tree->InsertItem(L"Camera 2 (yard)", pRecorder, KQ_TVI_LAST);
    void* pCam3 = tree->InsertItem(L"Camera 3 (gate)", pRecorder, KQ_TVI_LAST);
    void* pRecorder2 = tree->InsertItem(L"Recorder 2", KQ_TVI_ROOT, KQ_TVI_LAST);
    void* pCam21 = tree->InsertItem(L"Camera 1", pRecorder2, KQ_TVI_LAST);
    tree->SetCheck(pCam1, 1);
    tree->SetItemHilight(pCam3, 1);
    tree->ExpandTreeItem(pRecorder, 1);
    tree->ExpandTreeItem(pRecorder2, 1);

    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    QTest::qWait(400);  // the tree animates expanding: let the animation finish (idle wait)
    const QImage shot = host.grab().toImage();
    auto* pTreeWidget = dynamic_cast<QTreeWidget*>(tree.get());
    EXPECT_FALSE(pTreeWidget->visualItemRect(static_cast<QTreeWidgetItem*>(pCam21)).isEmpty());
    const QString path = QString(REMUXEL_SCRATCH_DIR) + "/kqui_media_demo.png";
    ASSERT_TRUE(shot.save(path, "png"));
    // The focus frame of pane 4 shows in its colour at the cell's left edge.
    auto* pWindow = dynamic_cast<CKQQTVideoWindow*>(window.get());
    const QRect cell = pWindow->GetLayoutModel().GetWindows()[4];
    EXPECT_EQ(shot.pixelColor(10 + cell.left() + 1, 10 + cell.center().y()), QColor(70, 152, 237));
}

TEST(KQVideoWindow, ZoomInAPlayArea)
{
    RecordingVideoSink sink;
    auto window = MakeWindow(0, &sink, 1, 1, 400, 300);
    ImageVideoWindowStyle style;
    style.m_nZoomMaxWidth = 500;
    style.m_nZoomMaxHeight = 400;
    window->SetSkin(&style);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->SetSubWinVideo(0, 1);
    CKQQTVideoWindowPlayWnd* pPlay = window->GetPane(0)->GetPlayWnd();
    const QRect fitted = pPlay->GetFittedRect();
    ASSERT_EQ(pPlay->geometry(), fitted);

    auto wheel = [&](int nDelta) {
        const QPoint pos(200, 150);
        QWheelEvent event(pos, window->mapToGlobal(pos), QPoint(), QPoint(0, nDelta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(window.get(), &event);
    };
    wheel(120);
    EXPECT_EQ(pPlay->IsZoomed(), 1);
    EXPECT_GT(pPlay->width(), fitted.width());
    EXPECT_GT(pPlay->height(), fitted.height());
    // Zoomed geometry still covers the fitted rectangle.
    EXPECT_TRUE(pPlay->geometry().contains(fitted));
    for (int i = 0; i < 10; ++i) wheel(120);
    EXPECT_LE(pPlay->width(), 500);
    EXPECT_LE(pPlay->height(), 400);
    for (int i = 0; i < 20; ++i) wheel(-120);
    EXPECT_EQ(pPlay->geometry(), fitted);
    EXPECT_EQ(pPlay->IsZoomed(), 0);

    // A right click on the window undoes a geometry zoom.
    wheel(120);
    ASSERT_NE(pPlay->geometry(), fitted);
    QTest::mouseClick(window.get(), Qt::RightButton, Qt::NoModifier, QPoint(200, 150));
    EXPECT_EQ(pPlay->geometry(), fitted);

    // Crop zoom of a rendered image stays inside the image and returns to the whole of it.
    std::vector<unsigned char> pixels(size_t(704) * 576 * 4, 0x30);
    ASSERT_EQ(window->RenderSubWin(0, pixels.data(), RENDER_DATA_SHOW, 704, 576), 1);
    for (int i = 0; i < 5; ++i) pPlay->ZoomSource(false, QPoint(pPlay->width() - 1, pPlay->height() - 1));
    const QRect src = pPlay->GetSourceRect();
    EXPECT_LT(src.width(), 704);
    EXPECT_TRUE(QRect(0, 0, 704, 576).contains(src));
    EXPECT_EQ(pPlay->IsZoomed(), 1);
    EXPECT_EQ(src.width() * 3 / 4, src.height());  // kept at the 4:3 proportion
    // A new image size shows the whole image again.
    std::vector<unsigned char> small(size_t(352) * 288 * 4, 0x30);
    window->RenderSubWin(0, small.data(), RENDER_DATA_SHOW, 352, 288);
    EXPECT_EQ(pPlay->GetSourceRect(), QRect(0, 0, 352, 288));
    for (int i = 0; i < 3; ++i) pPlay->ZoomSource(false, QPoint(10, 10));
    const QRect cropped = pPlay->GetSourceRect();
    window->RenderSubWin(0, small.data(), RENDER_DATA_SHOW, 352, 288);
    EXPECT_EQ(pPlay->GetSourceRect(), cropped);  // same size: the crop stays
    // Dragging the cropped picture in drag mode never leaves the image.
    window->SetDragMode(1);
    QTest::mousePress(pPlay, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    for (QPoint to : {QPoint(300, 250), QPoint(390, 5), QPoint(-200, -200)}) {
        QMouseEvent move(QEvent::MouseMove, to, pPlay->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(pPlay, &move);
        EXPECT_TRUE(QRect(0, 0, 352, 288).contains(pPlay->GetSourceRect())) << to.x();
        EXPECT_EQ(pPlay->GetSourceRect().size(), cropped.size());
    }
    EXPECT_NE(pPlay->GetSourceRect(), cropped);
    QTest::mouseRelease(pPlay, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    window->SetDragMode(0);
    for (int i = 0; i < 40; ++i) pPlay->ZoomSource(true, QPoint(10, 10));
    EXPECT_EQ(pPlay->GetSourceRect(), QRect(0, 0, 352, 288));
    EXPECT_EQ(pPlay->IsZoomed(), 0);
}

TEST(KQVideoWindow, ApplyLayoutWithinCapacity)
{
    RecordingVideoSink sink;
    auto window = MakeWindow(0, &sink, 2, 2, 400, 300);
    CQTVideoWindowLayout nine(3, 3, QSize(90, 90));
    EXPECT_EQ(window->ApplyLayout(nine), 0);  // 9 cells, 4 panes
    EXPECT_TRUE(sink.calls.empty());
    CQTVideoWindowLayout two(1, 2, QSize(90, 90));
    ASSERT_EQ(window->ApplyLayout(two), 1);
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"layout"}));
    EXPECT_EQ(window->GetLayoutModel().GetSize(), QSize(400, 300));  // own size kept
    EXPECT_EQ(window->GetPane(1)->GetCellRect(), QRect(200, 0, 200, 300));
    EXPECT_TRUE(window->GetPane(2)->isHidden());
}

// Skin with 16 x 16 pane buttons drawn from solid images.
ImageVideoWindowStyle PaneButtonSkin(int zoomW, int zoomH)
{
    const QString dir = QString(REMUXEL_SCRATCH_DIR) + "/vwskin" + QString::number(QCoreApplication::applicationPid()) + "/";
    QDir().mkpath(dir);
    kqWriteSolidPng(dir + "close.png", 16, 16, QColor(220, 40, 40));
    kqWriteSolidPng(dir + "snap.png", 16, 16, QColor(40, 200, 40));
    kqWriteSolidPng(dir + "prop.png", 16, 16, QColor(40, 40, 220));
    kqWriteSolidPng(dir + "rec.png", 16, 16, QColor(200, 200, 40));
    KQ_SetSkinPath(dir.toStdWString().c_str());
    ImageVideoWindowStyle style;
    for (int i = 1; i <= 3; ++i) style[i] = L"close.png";
    for (int i = 4; i <= 6; ++i) style[i] = L"snap.png";
    for (int i = 7; i <= 9; ++i) style[i] = L"prop.png";
    style[10] = L"rec.png";
    style[11] = L"rec.png";
    style[12] = L"16,16";
    const wchar_t* colours[] = {L"363E4D", L"353B48", L"FA0000", L"586F1B", L"00FA00", L"4698ED"};
    for (int i = 0; i < 6; ++i) style[13 + i] = colours[i];
    style[19] = L"2";
    style[20] = L"4";
    style.m_nZoomMaxWidth = zoomW;
    style.m_nZoomMaxHeight = zoomH;
    return style;
}

// A shown window in mode 0, skinned before Create (the pane controls take the skin then).
std::unique_ptr<CKQQTVideoWindow> MakeSkinnedWindow(IKQVideoWindowEvent* pSink, int g, int w, int h, int zoomW, int zoomH)
{
    kqTestApp();
    std::unique_ptr<CKQQTVideoWindow> window(dynamic_cast<CKQQTVideoWindow*>(KQ_CreateVideoWindow(0, pSink, g, g)));
    ImageVideoWindowStyle style = PaneButtonSkin(zoomW, zoomH);
    window->SetSkin(&style);
    EXPECT_EQ(window->Create(L"video", tagRECT{0, 0, w, h}, nullptr, 5), 1);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    return window;
}

TEST(KQVideoWindow, PaneButtonsFollowThePointerAndReportTheirPane)
{
    RecordingVideoSink sink;
    auto window = MakeSkinnedWindow(&sink, 2, 400, 300, 2000, 2000);
    window->SetDefaultLayout(DEFAULT_LAYOUT_4);
    QWidget* close = window->GetPaneControl(1000);
    QWidget* snap = window->GetPaneControl(1001);
    QWidget* record = window->GetPaneControl(1002);
    QWidget* prop = window->GetPaneControl(1003);
    ASSERT_TRUE(close && snap && record && prop);
    EXPECT_NE(dynamic_cast<CKQQTButton*>(close), nullptr);
    EXPECT_NE(dynamic_cast<CKQQTRadioBox*>(record), nullptr);
    EXPECT_EQ(close->size(), QSize(16, 16));
    for (QWidget* w : {close, snap, record, prop}) EXPECT_FALSE(w->isVisible());

    // Over each pane the three buttons line up from its top-right corner; the record
    // toggle stays hidden.
    window->SetSubWinVideo(3, 1);
    sink.calls.clear();
    struct Case {
        int pane;
        const char* bounds;   // bound reports, in order
    } cases[] = {{0, ""}, {3, "bound:3"}, {1, "bound:3"}, {3, "bound:3"}};
    for (const Case& k : cases) {
        const QRect cell = window->GetLayoutModel().GetWindows()[k.pane];
        sink.calls.clear();
        QTest::mouseMove(window.get(), cell.center());
        const QPoint at(cell.right() - 16 - 5, cell.top() + 3);
        EXPECT_EQ(close->pos(), at) << k.pane;
        EXPECT_EQ(snap->pos(), at - QPoint(18, 0));
        EXPECT_EQ(prop->pos(), at - QPoint(36, 0));
        EXPECT_TRUE(close->isVisible() && snap->isVisible() && prop->isVisible());
        EXPECT_FALSE(record->isVisible());
        const std::vector<std::string> bounds = sink.Only("bound");
        EXPECT_EQ(bounds.empty() ? std::string() : bounds[0], k.bounds) << k.pane;
        // A playing pane's picture leaves the top 24 rows to the buttons while hovered.
        CKQQTVideoWindowSubWnd* pane3 = window->GetPane(3);
        EXPECT_EQ(pane3->GetPlayWnd()->GetBound().top(), k.pane == 3 ? 24 : 0);
        EXPECT_EQ(window->GetHoveredPane(), k.pane == 3 ? pane3 : nullptr);
    }

    // A click on a button reports the pane under it (hovering pane 3, which now holds ID 3).
    sink.calls.clear();
    QTest::mouseClick(close, Qt::LeftButton, Qt::NoModifier, QPoint(8, 8));
    QTest::mouseClick(snap, Qt::LeftButton, Qt::NoModifier, QPoint(8, 8));
    QTest::mouseClick(prop, Qt::LeftButton, Qt::NoModifier, QPoint(8, 8));
    EXPECT_EQ(sink.Only("close"), std::vector<std::string>({"close:3:3"}));
    EXPECT_EQ(sink.Only("snap"), std::vector<std::string>({"snap:3:3"}));
    EXPECT_EQ(sink.Only("property"), std::vector<std::string>({"property:3:3"}));

    // A double click on a pane control is swallowed (the button is not even pressed).
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(8, 8), QPointF(close->mapToGlobal(QPoint(8, 8))), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(close, &dbl);
    EXPECT_FALSE(dynamic_cast<CKQQTButton*>(close)->isDown());

    // The record toggle sits at the top-left corner: its clicks belong to pane 0.
    sink.calls.clear();
    window->RADIO_OnClicked(1, 1002, POINT{0, 0});
    EXPECT_EQ(sink.calls, std::vector<std::string>({"record:0:0:1"}));
    window->SetSubWinRecordState(2, 1);
    EXPECT_EQ(dynamic_cast<CKQQTRadioBox*>(record)->GetCheck(), 1);
    // Hovering pane 0 shows its stored state; pane 1 has none.
    QTest::mouseMove(window.get(), window->GetLayoutModel().GetWindows()[1].center());
    EXPECT_EQ(dynamic_cast<CKQQTRadioBox*>(record)->GetCheck(), 0);
    QTest::mouseMove(window.get(), window->GetLayoutModel().GetWindows()[0].center());
    EXPECT_EQ(dynamic_cast<CKQQTRadioBox*>(record)->GetCheck(), 1);

    // Leaving the window hides the buttons and gives the hovered picture its room back.
    QTest::mouseMove(window.get(), window->GetLayoutModel().GetWindows()[3].center());
    ASSERT_EQ(window->GetHoveredPane(), window->GetPane(3));
    sink.calls.clear();
    QCursor::setPos(window->mapToGlobal(QPoint(900, 900)));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(window.get(), &leave);
    for (QWidget* w : {close, snap, record, prop}) EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(sink.calls, std::vector<std::string>({"bound:3"}));
    EXPECT_EQ(window->GetHoveredPane(), nullptr);
    EXPECT_EQ(window->GetPane(3)->GetPlayWnd()->GetBound().top(), 0);

    // With the controls switched off the buttons move but stay hidden.
    window->SetSubWinCtrlsVisible(0);
    QTest::mouseMove(window.get(), window->GetLayoutModel().GetWindows()[2].center());
    EXPECT_FALSE(close->isVisible());
    EXPECT_EQ(close->pos().y(), window->GetLayoutModel().GetWindows()[2].top() + 3);

    // A window in layout-editing mode has no pane controls.
    std::unique_ptr<CKQQTVideoWindow> editor(dynamic_cast<CKQQTVideoWindow*>(KQ_CreateVideoWindow(1, &sink, 2, 2)));
    editor->Create(L"edit", tagRECT{0, 0, 200, 150}, nullptr, 6);
    EXPECT_EQ(editor->GetPaneControl(1000), nullptr);
}

TEST(KQVideoWindow, ActiveCheckAndFrameZoomRectangles)
{
    RecordingVideoSink sink;
    auto window = MakeSkinnedWindow(&sink, 1, 404, 304, 4000, 3000);
    window->SetSubWinVideo(0, 1);
    CKQQTVideoWindowSubWnd* pane = window->GetPane(0);
    CKQQTVideoWindowPlayWnd* play = pane->GetPlayWnd();
    ASSERT_EQ(pane->geometry(), QRect(2, 2, 400, 300));
    const QRect fitted = play->GetFittedRect();
    ASSERT_EQ(play->geometry(), fitted);
    auto drag = [&](QPoint from, QPoint to) {
        QTest::mousePress(window.get(), Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(window.get(), to);
    };
    auto osd = [&] {
        tagRECT rc{};
        window->GetFrameOSDRect(rc);
        return QRect(QPoint(rc.left, rc.top), QPoint(rc.right, rc.bottom));
    };

    // Active check: the dragged rectangle, clipped to the play area's bound less a pixel;
    // its top-left in the play area's coordinates, its bottom-right in the pane's.
    window->SetActiveCheckMode(1);
    struct Case {
        QPoint from, to;   // window coordinates
        QRect want;        // left, top from the play area; right, bottom in the pane
    } cases[] = {
        {{102, 82}, {202, 152}, QRect(QPoint(100 - fitted.left(), 80 - fitted.top()), QPoint(200, 150))},
        {{202, 152}, {102, 82}, QRect(QPoint(100 - fitted.left(), 80 - fitted.top()), QPoint(200, 150))},
        {{352, 252}, {500, 400}, QRect(QPoint(350 - fitted.left(), 250 - fitted.top()), QPoint(398, 298))},
    };
    for (const Case& k : cases) {
        drag(k.from, k.to);
        EXPECT_EQ(osd(), k.want) << k.from.x();
        QTest::mouseRelease(window.get(), Qt::LeftButton, Qt::NoModifier, k.to);
        EXPECT_EQ(osd(), k.want);   // kept for the owner after the release
        EXPECT_EQ(play->geometry(), fitted);   // no zoom in active-check mode
    }
    window->SetActiveCheckMode(0);
    EXPECT_EQ(osd(), QRect(QPoint(0, 0), QPoint(0, 0)));

    // Frame zoom: a 100 x 75 area in the middle fills the fitted rectangle (4 times larger)
    // with its centre on the pane's centre; the rectangle is reset at the release.
    window->SetFrameZoomMode(1);
    drag({152, 115}, {252, 190});
    EXPECT_FALSE(osd().isEmpty());
    QTest::mouseRelease(window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(252, 190));
    EXPECT_EQ(osd(), QRect(QPoint(0, 0), QPoint(0, 0)));
    EXPECT_TRUE(play->IsZoomed());
    EXPECT_NEAR(play->width(), 4 * fitted.width(), 0.03 * 4 * fitted.width());
    EXPECT_NEAR(play->height(), 4 * fitted.height(), 0.03 * 4 * fitted.height());
    // The picked centre (pane 200, 150) now lies at the bound's centre.
    const QPointF pickedInPlay((200.0 - fitted.left()) / fitted.width(), (150.0 - fitted.top()) / fitted.height());
    const QPointF now(play->x() + pickedInPlay.x() * play->width(), play->y() + pickedInPlay.y() * play->height());
    EXPECT_NEAR(now.x(), play->GetBound().center().x(), 3);
    EXPECT_NEAR(now.y(), play->GetBound().center().y(), 3);
    EXPECT_TRUE(sink.Only("exchange").empty());

    // A picked area under 10 pixels does nothing; a right click undoes the zoom.
    const QRect zoomed = play->geometry();
    drag({150, 150}, {155, 200});
    QTest::mouseRelease(window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(155, 200));
    EXPECT_EQ(play->geometry(), zoomed);
    QTest::mouseClick(window.get(), Qt::RightButton, Qt::NoModifier, QPoint(150, 150));
    EXPECT_EQ(play->geometry(), fitted);

    // Zoom limits: 800 x 600 keeps the 4:3 picture within them.
    ImageVideoWindowStyle small = PaneButtonSkin(800, 600);
    window->SetSkin(&small);
    drag({152, 115}, {252, 190});
    QTest::mouseRelease(window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(252, 190));
    EXPECT_LE(play->width(), 801);
    EXPECT_LE(play->height(), 601);
    EXPECT_GT(play->width(), fitted.width());
}

TEST(KQVideoWindow, DragModePansAZoomedPictureThatKeepsCoveringItsPane)
{
    RecordingVideoSink sink;
    auto window = MakeSkinnedWindow(&sink, 1, 404, 304, 4000, 3000);
    window->SetSubWinVideo(0, 1);
    CKQQTVideoWindowPlayWnd* play = window->GetPane(0)->GetPlayWnd();
    const QRect fitted = play->GetFittedRect();
    // Zoomed about four times by a picked area, then panned in drag mode.
    window->SetFrameZoomMode(1);
    QTest::mousePress(window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(152, 115));
    QTest::mouseMove(window.get(), QPoint(252, 190));
    QTest::mouseRelease(window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(252, 190));
    window->SetFrameZoomMode(0);
    window->SetDragMode(1);
    const QRect zoomed = play->geometry();
    ASSERT_GT(zoomed.width(), 2 * fitted.width());
    ASSERT_LT(zoomed.left(), -100);

    struct Case {
        QPoint to;
        QPoint topLeft;   // expected
    } cases[] = {
        {{230, 170}, zoomed.topLeft() + QPoint(30, 20)},   // follows the pointer
        {{200, 150}, zoomed.topLeft()},                    // no movement, no pan
        {{2200, 2150}, fitted.topLeft()},                  // never uncovers the pane's picture area
        {{-3000, -3000}, QPoint(fitted.right() - zoomed.width() + 1, fitted.bottom() - zoomed.height() + 1)},
    };
    for (const Case& k : cases) {
        play->setGeometry(zoomed);   // each case starts from the zoomed picture
        QTest::mousePress(window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 150));
        EXPECT_EQ(window->cursor().shape(), Qt::ClosedHandCursor);
        QTest::mouseMove(window.get(), k.to);
        QTest::mouseRelease(window.get(), Qt::LeftButton, Qt::NoModifier, k.to);
        EXPECT_EQ(play->pos(), k.topLeft) << k.to.x();
        EXPECT_EQ(play->size(), zoomed.size());
        EXPECT_EQ(window->cursor().shape(), Qt::OpenHandCursor);
    }
    // No exchange and no zoom change while panning.
    EXPECT_TRUE(sink.Only("exchange").empty());
}
