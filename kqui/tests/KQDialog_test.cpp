// The frameless dialog: border composition, round mask, title buttons, caption drag,
// keys, timers, modal results and framework-message dispatch.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMimeData>
#include <QScreen>
#include <QTimer>
#include <QUrl>

#include "CKQQTDialog.h"
#include "KQCustomEvent.h"
#include "KQDialogTestSupport.h"

namespace {

struct DialogFixture : ::testing::Test {
    CRecordingDialogSink sink;
    CKQDialog* dlg = nullptr;
    QWidget* w = nullptr;

    void SetUp() override
    {
        kqTestApp();
        dlg = KQ_CreateDialog(&sink, nullptr, 0);
        ASSERT_NE(dlg, nullptr);
        w = static_cast<QWidget*>(dlg->GetUIWnd());
        ASSERT_NE(w, nullptr);
    }
    void TearDown() override { KQ_DestroyDialog(dlg); }
    CKQQTDialog* qt() { return static_cast<CKQQTDialog*>(dlg); }
};

TEST_F(DialogFixture, BorderIsTiledAtOddSizes)
{
    KQSyntheticSkin skin("dialog_border");
    skin.use();
    dlg->SetSkin(&skin.style);
    dlg->MoveWindow(10, 10, 101, 77);
    dlg->ShowWindow(1);
    QImage img = w->grab().toImage();
    ASSERT_EQ(img.size(), QSize(101, 77));
    struct Probe {
        const char* name;
        int x, y, piece;   // piece -1: background colour
    } probes[] = {
        {"top-left", 0, 0, 0},          {"top tile", 50, 5, 1},         {"top tile beside the button", 79, 5, 1},
        {"top-right", 100, 0, 2},       {"left top piece", 5, 12, 3},   {"left tile", 5, 40, 4},
        {"left bottom piece", 5, 60, 5}, {"right top piece", 95, 12, 6}, {"right tile", 95, 40, 7},
        {"right bottom piece", 95, 60, 8}, {"bottom-left", 0, 76, 9},   {"bottom tile", 50, 70, 10},
        {"bottom-right", 100, 76, 11},  {"inside", 50, 40, -1},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.name);
        QColor expect = p.piece < 0 ? QColor(0x33, 0x66, 0x99) : KQSyntheticSkin::pieceColour(p.piece);
        EXPECT_EQ(img.pixelColor(p.x, p.y).rgb(), expect.rgb());
    }
    // The sink heard the new size.
    EXPECT_GE(sink.count("size"), 1);
}

TEST_F(DialogFixture, SmallDialogShowsTheFrameImageUnchanged)
{
    KQSyntheticSkin skin("dialog_small");
    skin.use();
    dlg->SetSkin(&skin.style);
    dlg->MoveWindow(0, 0, 25, 25);   // not larger than the 60 x 60 frame image
    QImage img = w->grab().toImage();
    EXPECT_EQ(img.pixelColor(0, 0).rgb(), KQSyntheticSkin::pieceColour(0).rgb());
    EXPECT_EQ(img.pixelColor(24, 5).rgb(), KQSyntheticSkin::pieceColour(2).rgb());   // top-right piece at x 20..29
    EXPECT_EQ(img.pixelColor(11, 5).rgb(), KQSyntheticSkin::pieceColour(1).rgb());
}

TEST_F(DialogFixture, ZeroSizeTilesAreSkippedNotLoopedOver)
{
    KQSyntheticSkin skin("dialog_zero_tile");
    skin.use();
    skin.style[6] = L"10,0,0,10";    // top tile of zero width
    skin.style[12] = L"0,20,10,0";   // left tile of zero height
    skin.style[24] = L"20,20,10,-3"; // right tile of negative height
    dlg->SetSkin(&skin.style);
    dlg->MoveWindow(0, 0, 120, 90);  // would loop for ever without the check
    QImage img = w->grab().toImage();
    EXPECT_EQ(img.pixelColor(60, 5).rgb(), QColor(0x33, 0x66, 0x99).rgb());   // background shows
    EXPECT_EQ(img.pixelColor(0, 0).rgb(), KQSyntheticSkin::pieceColour(0).rgb());
    EXPECT_EQ(img.pixelColor(119, 89).rgb(), KQSyntheticSkin::pieceColour(11).rgb());
}

TEST_F(DialogFixture, RoundMaskAndBackgroundImage)
{
    KQSyntheticSkin skin("dialog_round");
    skin.use();
    ASSERT_TRUE(kqWriteSolidPng(skin.dir + "bg.png", 4, 4, QColor(200, 100, 50)));
    skin.style[DS_BG_IMAGE] = L"bg.png";
    skin.style[DS_ROUND_CORNER] = L"12,12";
    dlg->SetSkin(&skin.style);
    dlg->ShowWindow(1);   // a hidden widget gets its resize only when shown
    dlg->MoveWindow(0, 0, 120, 90);
    QRegion mask = w->mask();
    EXPECT_FALSE(mask.contains(QPoint(0, 0)));
    EXPECT_FALSE(mask.contains(QPoint(119, 0)));
    EXPECT_FALSE(mask.contains(QPoint(0, 89)));
    EXPECT_FALSE(mask.contains(QPoint(119, 89)));
    EXPECT_TRUE(mask.contains(QPoint(60, 45)));
    EXPECT_TRUE(mask.contains(QPoint(60, 1)));
    EXPECT_TRUE(mask.contains(QPoint(12, 12)));
    // The background image replaces the colour inside the border.
    EXPECT_EQ(kqPixel(w, 60, 45).rgb(), QColor(200, 100, 50).rgb());

    // Radii 0: the full rectangle.
    dlg->SetSizeRoundCorner(L"0,0");
    dlg->MoveWindow(0, 0, 100, 80);
    EXPECT_TRUE(w->mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(w->mask().contains(QPoint(99, 79)));
}

TEST_F(DialogFixture, TitleButtonStatesFromPiecesAndImages)
{
    KQSyntheticSkin skin("dialog_buttons");
    skin.use();
    dlg->SetSkin(&skin.style);
    dlg->MoveWindow(0, 0, 100, 80);
    dlg->ShowWindow(1);
    // Position "-20,2,10,10" counts from the right edge.
    EXPECT_EQ(qt()->SkinFrame().ButtonPos(1), QRect(80, 2, 10, 10));
    EXPECT_EQ(kqPixel(w, 85, 7).rgb(), QColor(10, 10, 10).rgb());   // normal piece
    kqSendMouse(w, QEvent::MouseMove, QPoint(85, 7), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(kqPixel(w, 85, 7).rgb(), QColor(20, 20, 20).rgb());   // hover piece
    kqSendMouse(w, QEvent::MouseButtonPress, QPoint(85, 7), Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(kqPixel(w, 85, 7).rgb(), QColor(30, 30, 30).rgb());   // pressed piece
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(w, &leave);
    EXPECT_EQ(kqPixel(w, 85, 7).rgb(), QColor(10, 10, 10).rgb());

    // With button images the images are drawn scaled into the position.
    ASSERT_TRUE(kqWriteSolidPng(skin.dir + "b1n.png", 2, 2, QColor(0, 200, 0)));
    ASSERT_TRUE(kqWriteSolidPng(skin.dir + "b1h.png", 2, 2, QColor(0, 0, 200)));
    skin.style[DS_BTN1_IMAGES] = L"b1n.png";
    skin.style[DS_BTN1_IMAGES + 1] = L"b1h.png";
    dlg->SetSkin(&skin.style);
    dlg->MoveWindow(0, 0, 140, 80);   // widened by 40: the button follows
    EXPECT_EQ(qt()->SkinFrame().ButtonPos(1), QRect(120, 2, 10, 10));
    EXPECT_EQ(kqPixel(w, 125, 7).rgb(), QColor(0, 200, 0).rgb());
    kqSendMouse(w, QEvent::MouseMove, QPoint(125, 7), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(kqPixel(w, 125, 7).rgb(), QColor(0, 0, 200).rgb());
    // No pressed image: the normal image stands in.
    kqSendMouse(w, QEvent::MouseButtonPress, QPoint(125, 7), Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(kqPixel(w, 125, 7).rgb(), QColor(0, 200, 0).rgb());
}

TEST_F(DialogFixture, ReleaseOverCloseButtonAsksTheSink)
{
    KQSyntheticSkin skin("dialog_close");
    skin.use();
    dlg->SetSkin(&skin.style);
    dlg->MoveWindow(0, 0, 100, 80);
    dlg->ShowWindow(1);
    sink.closeAnswer = 1;   // keep the dialog open
    kqSendMouse(w, QEvent::MouseButtonPress, QPoint(50, 60), Qt::LeftButton, Qt::LeftButton);
    kqSendMouse(w, QEvent::MouseButtonRelease, QPoint(85, 7), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(sink.count("close"), 0);   // the close is queued
    ASSERT_TRUE(kqWaitFor([&] { return sink.count("close") == 1; }));
    EXPECT_TRUE(w->isVisible());
    sink.closeAnswer = 0;
    kqSendMouse(w, QEvent::MouseButtonRelease, QPoint(85, 7), Qt::LeftButton, Qt::NoButton);
    ASSERT_TRUE(kqWaitFor([&] { return !w->isVisible(); }));
    EXPECT_EQ(sink.count("close"), 2);
    // A right-button release does nothing at all.
    dlg->ShowWindow(1);
    kqSendMouse(w, QEvent::MouseButtonRelease, QPoint(85, 7), Qt::RightButton, Qt::NoButton);
    QCoreApplication::processEvents();
    EXPECT_TRUE(w->isVisible());
}

TEST_F(DialogFixture, ReleaseOverMaximiseMinimiseAndLookOnlyButtons)
{
    KQSyntheticSkin skin("dialog_state_buttons");
    skin.use();
    skin.style[DS_BTN2_POS] = L"-40,2,10,10";
    skin.style[DS_BTN3_POS] = L"-60,2,10,10";
    skin.style[DS_BTN4_POS] = L"-80,2,10,10";
    dlg->SetSkin(&skin.style);
    dlg->MoveWindow(0, 0, 100, 80);
    dlg->ShowWindow(1);
    int maxi = 0, mini = 0, normal = 0, closes = 0;
    QObject::connect(qt(), &CKQQTDialog::sgnMaximized, [&] { ++maxi; });
    QObject::connect(qt(), &CKQQTDialog::sgnMinimized, [&] { ++mini; });
    QObject::connect(qt(), &CKQQTDialog::sgnNormal, [&] { ++normal; });
    QObject::connect(qt(), &CKQQTDialog::sgnClose, [&] { ++closes; });
    auto release = [&](int x) { kqSendMouse(w, QEvent::MouseButtonRelease, QPoint(x, 5), Qt::LeftButton, Qt::NoButton); };

    release(65);   // button 2 while normal
    EXPECT_EQ(maxi, 1);
    w->setWindowState(Qt::WindowMaximized);
    release(65);   // button 2 while maximised
    EXPECT_EQ(normal, 1);
    w->setWindowState(Qt::WindowFullScreen);
    release(65);   // button 2 while full-screen: nothing
    release(45);   // button 3 likewise
    EXPECT_EQ(maxi + normal + mini, 2);
    w->setWindowState(Qt::WindowNoState);
    release(45);   // button 3 while normal minimises at once
    EXPECT_EQ(mini, 1);
    EXPECT_TRUE(w->windowState() & Qt::WindowMinimized);
    w->setWindowState(Qt::WindowNoState);
    release(25);   // button 4 only changes its look
    EXPECT_EQ(maxi + normal + mini + closes, 3);
    EXPECT_EQ(qt()->SkinFrame().m_nHotBtn, 4);
    EXPECT_EQ(qt()->SkinFrame().m_nBtnState, int(CKQSkinFrame::BTN_HOVER));
}

TEST_F(DialogFixture, CaptionDragFollowsTheMouseWithinTheClamp)
{
    KQSyntheticSkin skin("dialog_drag");
    skin.use();
    dlg->SetSkin(&skin.style);
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    dlg->MoveWindow(avail.left() + 100, avail.top() + 100, 100, 80);
    dlg->ShowWindow(1);
    const QPoint start = w->pos();
    const QPoint grabAt(20, 10);   // in the caption, off the button
    kqSendMouseAt(w, QEvent::MouseButtonPress, grabAt, start + grabAt, Qt::LeftButton, Qt::LeftButton);
    kqSendMouseAt(w, QEvent::MouseMove, grabAt, start + grabAt + QPoint(30, 40), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(w->pos(), start + QPoint(30, 40));
    // Above the available area: held at its top.
    kqSendMouseAt(w, QEvent::MouseMove, grabAt, QPoint(start.x() + 20, avail.top() - 50), Qt::NoButton,
                  Qt::LeftButton);
    EXPECT_EQ(w->pos().y(), avail.top());
    kqSendMouseAt(w, QEvent::MouseButtonRelease, grabAt, QPoint(start.x() + 20, avail.top() - 50),
                  Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(w->pos().y(), avail.top());
    // After the release, moves no longer drag.
    const QPoint after = w->pos();
    kqSendMouseAt(w, QEvent::MouseMove, grabAt, after + QPoint(200, 200), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(w->pos(), after);
    // A press outside the caption does not start a drag.
    kqSendMouseAt(w, QEvent::MouseButtonPress, QPoint(50, 60), after + QPoint(50, 60), Qt::LeftButton,
                  Qt::LeftButton);
    kqSendMouseAt(w, QEvent::MouseMove, QPoint(50, 60), after + QPoint(90, 90), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(w->pos(), after);
}

TEST_F(DialogFixture, KeyTable)
{
    struct Row {
        const char* name;
        int key;
        Qt::KeyboardModifiers mods;
        int modValue, keyValue;
    } rows[] = {
        {"Escape", Qt::Key_Escape, Qt::NoModifier, 0, 27},
        {"Control+Shift+Left", Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier, 0x11, 37},
        {"Control+Alt+Right", Qt::Key_Right, Qt::ControlModifier | Qt::AltModifier, 0x13, 39},
        {"Shift+Space", Qt::Key_Space, Qt::ShiftModifier, 0x10, 32},
        {"F1", Qt::Key_F1, Qt::NoModifier, 0, 112},
        {"Return", Qt::Key_Return, Qt::NoModifier, 0, 13},
        {"keypad Enter", Qt::Key_Enter, Qt::NoModifier, 0, 0},
        {"letter A", Qt::Key_A, Qt::NoModifier, 0, 0},
    };
    dlg->ShowWindow(1);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        sink.calls.clear();
        kqSendKey(w, QEvent::KeyPress, r.key, r.mods);
        ASSERT_EQ(sink.count("keydown"), 1);
        EXPECT_EQ(sink.calls.back().a, r.modValue);
        EXPECT_EQ(sink.calls.back().b, r.keyValue);
    }
    EXPECT_TRUE(w->isVisible());   // Escape does not reject
}

TEST_F(DialogFixture, TimersByCallerId)
{
    unsigned q1 = dlg->SetDlgTimer(5, 1000);
    EXPECT_NE(q1, 0u);
    EXPECT_EQ(dlg->SetDlgTimer(5, 1000), q1);   // not restarted
    EXPECT_EQ(dlg->KillDlgTimer(5), 1);
    EXPECT_EQ(dlg->KillDlgTimer(5), 0);
    EXPECT_EQ(dlg->KillDlgTimer(6), 0);
    unsigned q2 = dlg->SetDlgTimer(5, 5);
    EXPECT_NE(q2, 0u);
    ASSERT_TRUE(kqWaitFor([&] { return sink.count("timer") >= 2; }));
    for (const auto& c : sink.calls)
        if (c.name == "timer") {
            EXPECT_EQ(c.a, 5);
        }
    dlg->KillDlgTimer(5);
}

TEST_F(DialogFixture, ModalResults)
{
    struct Row {
        const char* name;
        std::function<void()> end;
        int expect;
    } rows[] = {
        {"MFCOK", [&] { dlg->MFCOK(); }, 1},
        {"MFCCancel", [&] { dlg->MFCCancel(); }, 2},
        {"command id 1", [&] { CKQCustomEvent e(KQ_MSG_COMMAND, 0, nullptr, 1); QCoreApplication::sendEvent(w, &e); }, 1},
        {"command id 2", [&] { CKQCustomEvent e(KQ_MSG_COMMAND, 0, nullptr, 2); QCoreApplication::sendEvent(w, &e); }, 2},
        {"close message 16", [&] { dlg->SendDlgMessage(16, 0, 0); }, 2},
        {"close", [&] { w->close(); }, 2},
        {"another result code", [&] { static_cast<QDialog*>(w)->done(-1); }, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        sink.calls.clear();
        QTimer::singleShot(0, w, r.end);
        EXPECT_EQ(dlg->DoModalDlg(), r.expect);
        ASSERT_FALSE(sink.calls.empty());
        EXPECT_EQ(sink.calls.front().name, "init");
        EXPECT_EQ(sink.calls.front().a, 0);   // Dlg_OnInitDialog(false)
    }
    // SendDlgMessage with another message does nothing.
    dlg->ShowWindow(1);
    dlg->SendDlgMessage(17, 0, 0);
    EXPECT_TRUE(w->isVisible());
}

class CCommandSink : public CRecordingDialogSink {
    KQ_DECLARE_MESSAGE_MAP()
public:
    void OnCancelButton() { record("handler2"); }
    void OnNotify(void* pData, int nID) { record("notify", pData != nullptr, nID); }
};

KQ_BEGIN_MESSAGE_MAP(CCommandSink)
    KQ_ON_COMMAND(2, OnCancelButton)
    KQ_ON_NOTIFY(KQ_NM_CLICK, 1206, OnNotify)
KQ_END_MESSAGE_MAP()

TEST(KQDialogDispatch, CommandsRunTheHandlerThenAcceptOrReject)
{
    kqTestApp();
    CCommandSink sink;
    CKQDialog* dlg = KQ_CreateDialog(&sink, nullptr, 0);
    QWidget* w = static_cast<QWidget*>(dlg->GetUIWnd());
    EXPECT_EQ(w, sink.GetUIWnd());
    dlg->ShowWindow(1);
    sink.calls.clear();
    CKQCustomEvent cmd2(KQ_MSG_COMMAND, 0, nullptr, 2);
    QCoreApplication::sendEvent(w, &cmd2);
    EXPECT_EQ(sink.names(), (std::vector<std::string>{"handler2", "cancel"}));
    EXPECT_FALSE(w->isVisible());

    sink.calls.clear();
    int block = 0;
    CKQCustomEvent note(KQ_MSG_NOTIFY, KQ_NM_CLICK, &block, 1206);
    QCoreApplication::sendEvent(w, &note);
    ASSERT_EQ(sink.calls.size(), 1u);
    EXPECT_EQ(sink.calls[0].name, "notify");
    EXPECT_EQ(sink.calls[0].b, 1206);

    // Another custom event of the user range is not read as a framework message.
    sink.calls.clear();
    QEvent foreign(QEvent::Type(QEvent::registerEventType()));
    QCoreApplication::sendEvent(w, &foreign);
    EXPECT_TRUE(sink.calls.empty());

    KQ_DestroyDialog(dlg);
    EXPECT_EQ(sink.GetUIWnd(), nullptr);
    EXPECT_EQ(sink.calls.back().name, "destroy");

    // A sink without a map still gets accept and reject; without a sink nothing happens.
    CRecordingDialogSink plain;
    CKQDialog* d2 = KQ_CreateDialog(&plain, nullptr, 0);
    CKQCustomEvent cmd1(KQ_MSG_COMMAND, 0, nullptr, 1);
    QCoreApplication::sendEvent(static_cast<QWidget*>(d2->GetUIWnd()), &cmd1);
    EXPECT_EQ(plain.count("ok"), 1);
    KQ_DestroyDialog(d2);
    CKQDialog* d3 = KQ_CreateDialog(nullptr, nullptr, 0);
    QWidget* w3 = dynamic_cast<QWidget*>(d3);
    ASSERT_NE(w3, nullptr);
    w3->show();
    QCoreApplication::sendEvent(w3, &cmd2);
    EXPECT_TRUE(w3->isVisible());
    EXPECT_EQ(d3->GetUIWnd(), nullptr);
    EXPECT_EQ(d3->GetThisMessageIDs(), nullptr);
    KQ_DestroyDialog(d3);
}

TEST_F(DialogFixture, SkinSizeCentresAndTitleAlignment)
{
    KQSyntheticSkin skin("dialog_centre");
    skin.use();
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    skin.style[DS_WINDOW_SIZE] = L"400,300";
    skin.style[DS_TITLE_ALIGN] = L"center";
    skin.style[DS_TITLE_COLOR] = L"FF0000";
    dlg->SetSkin(&skin.style);
    EXPECT_EQ(w->size(), QSize(400, 300));
    EXPECT_EQ(w->pos(), QPoint(avail.left() + (avail.width() - 400) / 2, avail.top() + (avail.height() - 300) / 2));

    dlg->Create(L"Title \x4E2D", nullptr);
    QLabel* label = qt()->TitleLabel();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QString::fromWCharArray(L"Title \x4E2D"));
    const int tw = w->fontMetrics().horizontalAdvance(label->text()) + 1;
    EXPECT_EQ(label->geometry().x(), (400 - tw) / 2);
    EXPECT_EQ(label->geometry().y(), 8);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    EXPECT_EQ(sink.calls.back().name, "init");
    EXPECT_EQ(sink.calls.back().a, 1);

    // The keyword is compared exactly: "Center" reads as left.
    skin.style[DS_TITLE_ALIGN] = L"Center";
    dlg->SetSkin(&skin.style);
    dlg->SetWindowTextW(L"x");
    EXPECT_EQ(label->geometry().x(), 15);
}

TEST_F(DialogFixture, DropDeliversOnlyTheFirstLocalPath)
{
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/tmp/a \xE4\xB8\xAD.mvq"), QUrl::fromLocalFile("/tmp/b.avi")});
    dlg->ShowWindow(1);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &drop);
    EXPECT_EQ(sink.count("drop"), 1);
    EXPECT_EQ(sink.droppedPath, QString::fromUtf8("/tmp/a \xE4\xB8\xAD.mvq").toStdWString());

    QMimeData text;
    text.setText("not a file");
    QDragEnterEvent enter2(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    enter2.ignore();
    QCoreApplication::sendEvent(w, &enter2);
    EXPECT_FALSE(enter2.isAccepted());
    QDropEvent drop2(QPointF(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &drop2);
    EXPECT_EQ(sink.count("drop"), 1);
}

TEST_F(DialogFixture, RectanglesAreInclusive)
{
    tagRECT rc{10, 20, 109, 69};
    dlg->MoveWindow(&rc);
    EXPECT_EQ(w->geometry(), QRect(10, 20, 100, 50));
    tagRECT client{};
    dlg->GetDlgClientRect(&client);
    EXPECT_EQ(client.right, 99);
    EXPECT_EQ(client.bottom, 49);
    EXPECT_EQ(dlg->SetDlgWindowPos(nullptr, 0, 0, 300, 200, 0x2), 1);   // keep the position
    EXPECT_EQ(w->geometry(), QRect(10, 20, 300, 200));
    EXPECT_EQ(dlg->SetDlgWindowPos(nullptr, 5, 6, 1, 1, 0x1), 1);       // keep the size
    EXPECT_EQ(w->geometry(), QRect(5, 6, 300, 200));
}

}  // namespace
