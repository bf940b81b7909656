// Checks that need a real X server (run under xvfb-run with a 1920 x 1080 screen): the
// screen rectangle, a user message posted from another thread reaching the sink through
// the map, and a screenshot of a skinned dialog for the developer to look at.
#define KQ_TEST_REAL_DISPLAY 1

#include <gtest/gtest.h>

#include <thread>

#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include "../KQDialogTestSupport.h"
#include "CKQQTDialog.h"
#include "KQCustomEvent.h"

namespace {

class CPostSink : public CRecordingDialogSink {
    KQ_DECLARE_MESSAGE_MAP()
public:
    void OnUser(void* pData, int nID) { record("user", pData != nullptr, nID); }
};

KQ_BEGIN_MESSAGE_MAP(CPostSink)
    KQ_ON_UIMESSAGE(10, OnUser)
KQ_END_MESSAGE_MAP()

TEST(KQXvfb, ScreenRectangleIsInclusive)
{
    KQ_SetApplication(kqTestApp());
    ASSERT_EQ(QGuiApplication::platformName(), QString("xcb"));
    tagRECT rc{};
    KQ_GetScreenRect(&rc);
    EXPECT_EQ(rc.left, 0);
    EXPECT_EQ(rc.top, 0);
    EXPECT_EQ(rc.right, 1919);
    EXPECT_EQ(rc.bottom, 1079);
}

TEST(KQXvfb, PostedUserMessageReachesTheSinkThroughTheMap)
{
    kqTestApp();
    CPostSink sink;
    CKQDialog* dlg = KQ_CreateDialog(&sink, nullptr, 0);
    QWidget* w = static_cast<QWidget*>(dlg->GetUIWnd());
    dlg->MoveWindow(100, 100, 200, 120);
    dlg->ShowWindow(1);
    int data = 0;
    std::thread poster([&] {
        KQ_PostMessage(w, 11, &data);   // no entry for 11
        KQ_PostMessage(w, 10, &data);
    });
    poster.join();
    ASSERT_TRUE(kqWaitFor([&] { return sink.count("user") == 1; }));
    EXPECT_EQ(sink.calls.back().b, 10);
    EXPECT_EQ(sink.calls.back().a, 1);
    EXPECT_TRUE(w->isVisible());
    KQ_DestroyDialog(dlg);
}

QImage demoFrame()
{
    QImage img(90, 90, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    const QColor title(0x2B, 0x4C, 0x7E);
    p.fillRect(0, 0, 24, 30, title);    // top pieces: corners and tile
    p.fillRect(0, 30, 4, 24, title);    // left pieces
    p.fillRect(30, 30, 4, 24, title);   // right pieces
    p.fillRect(0, 60, 24, 4, title);    // bottom pieces
    auto button = [&](int x, int y, QColor c, bool cross) {
        p.fillRect(x, y, 20, 20, c);
        p.setPen(QPen(Qt::white, 2));
        if (cross) {
            p.drawLine(x + 6, y + 6, x + 13, y + 13);
            p.drawLine(x + 13, y + 6, x + 6, y + 13);
        } else {
            p.drawLine(x + 5, y + 14, x + 14, y + 14);
        }
    };
    button(40, 0, QColor(0xC0, 0x39, 0x2B), true);
    button(60, 0, QColor(0xE7, 0x4C, 0x3C), true);
    button(40, 20, QColor(0x92, 0x2B, 0x21), true);
    button(40, 50, title.lighter(130), false);
    button(60, 50, title.lighter(160), false);
    button(40, 70, title.darker(130), false);
    return img;
}

TEST(KQXvfb, DemoScreenshotOfASkinnedDialog)
{
    kqTestApp();
    const QString dir = QString::fromUtf8(REMUXEL_SCRATCH_DIR) + "/xvfb_demo/Skin/";
    QDir().mkpath(dir);
    ASSERT_TRUE(demoFrame().save(dir + "frame.png", "png"));
    KQ_SetSkinPath(QStringToWide(dir).c_str());

    DialogStyle style;
    style[DS_FRAME_IMAGE] = L"frame.png";
    style[DS_BG_COLOR] = L"F2F4F7";
    const wchar_t* pieces[] = {L"0,0,10,30", L"10,0,4,30",  L"14,0,10,30", L"0,30,4,10", L"0,40,4,4",  L"0,44,4,10",
                               L"30,30,4,10", L"30,40,4,4", L"30,44,4,10", L"0,60,10,4", L"10,60,4,4", L"14,60,10,4"};
    const int fields[] = {4, 6, 8, 10, 12, 14, 26, 24, 22, 16, 18, 20};
    for (int i = 0; i < 12; ++i) style[fields[i]] = pieces[i];
    style[DS_BTN1_PIECES] = L"40,0,20,20";
    style[DS_BTN1_PIECES + 1] = L"60,0,20,20";
    style[DS_BTN1_PIECES + 2] = L"40,20,20,20";
    style[DS_BTN3_PIECES] = L"40,50,20,20";
    style[DS_BTN3_PIECES + 1] = L"60,50,20,20";
    style[DS_BTN3_PIECES + 2] = L"40,70,20,20";
    style[DS_BTN1_POS] = L"-26,5,20,20";
    style[DS_BTN3_POS] = L"-50,5,20,20";
    style[DS_CAPTION] = L"0,0,100,30";
    style[DS_ROUND_CORNER] = L"6,6";
    style[DS_TITLE_COLOR] = L"FFFFFF";
    style[DS_WINDOW_SIZE] = L"420,240";

    CRecordingDialogSink sink;
    CKQDialog* dlg = KQ_CreateDialog(&sink, nullptr, 0);
    QWidget* w = static_cast<QWidget*>(dlg->GetUIWnd());
    dlg->SetSkin(&style);
    dlg->Create(L"Remuxel \x2014 New Task", nullptr);
    auto* body = new QLabel(QString::fromUtf8("Skinned frameless dialog: tiled border,\nround corners, "
                                              "title and title-bar buttons."),
                            w);
    body->setGeometry(24, 60, 372, 60);
    dlg->ShowWindow(1);
    ASSERT_TRUE(kqWaitFor([&] { return w->isVisible() && !static_cast<CKQQTDialog*>(dlg)->SkinFrame().m_pixCache.isNull(); }));
    kqWaitFor([] { return false; }, 300);   // let the window manager-less server map and paint it
    // The screen's own pixels, so the round mask shows as it does on screen.
    QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, w->x() - 10, w->y() - 10, w->width() + 20,
                                                                 w->height() + 20);
    const QString out = QString::fromUtf8(REMUXEL_SCRATCH_DIR) + "/kqui_demo_dialog.png";
    ASSERT_TRUE(shot.save(out, "png"));
    QImage img = shot.toImage();
    // Title strip, close button and body where the skin puts them.
    EXPECT_EQ(img.pixelColor(10 + 200, 10 + 2).rgb(), QColor(0x2B, 0x4C, 0x7E).rgb());
    EXPECT_EQ(img.pixelColor(10 + 420 - 26 + 2, 10 + 5 + 2).rgb(), QColor(0xC0, 0x39, 0x2B).rgb());
    EXPECT_EQ(img.pixelColor(10 + 200, 10 + 200).rgb(), QColor(0xF2, 0xF4, 0xF7).rgb());
    // Outside the round corner the root window shows through.
    EXPECT_NE(img.pixelColor(10, 10).rgb(), QColor(0x2B, 0x4C, 0x7E).rgb());

    // The mouse over the close button and a press on the minimise button: their hover and
    // pressed pieces.
    auto mouse = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent ev(type, QPointF(at), QPointF(w->mapToGlobal(at)), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &ev);
    };
    mouse(QEvent::MouseMove, QPoint(420 - 26 + 10, 15), Qt::NoButton, Qt::NoButton);
    kqWaitFor([] { return false; }, 200);
    QImage hover = QGuiApplication::primaryScreen()
                       ->grabWindow(0, w->x() - 10, w->y() - 10, w->width() + 20, w->height() + 20)
                       .toImage();
    hover.save(QString::fromUtf8(REMUXEL_SCRATCH_DIR) + "/kqui_demo_dialog_hover.png", "png");
    EXPECT_EQ(hover.pixelColor(10 + 420 - 26 + 2, 10 + 5 + 2).rgb(), QColor(0xE7, 0x4C, 0x3C).rgb());
    mouse(QEvent::MouseButtonPress, QPoint(420 - 50 + 10, 15), Qt::LeftButton, Qt::LeftButton);
    kqWaitFor([] { return false; }, 200);
    QImage pressed = QGuiApplication::primaryScreen()
                         ->grabWindow(0, w->x() - 10, w->y() - 10, w->width() + 20, w->height() + 20)
                         .toImage();
    pressed.save(QString::fromUtf8(REMUXEL_SCRATCH_DIR) + "/kqui_demo_dialog_pressed.png", "png");
    EXPECT_EQ(pressed.pixelColor(10 + 420 - 50 + 2, 10 + 5 + 2).rgb(), QColor(0x2B, 0x4C, 0x7E).darker(130).rgb());
    KQ_DestroyDialog(dlg);
}

}  // namespace
