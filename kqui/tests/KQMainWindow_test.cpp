// The main window: what differs from the dialog (never modal, key releases, its own
// maximise, timers that stay killed, the close request through reject).
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include "CKQQTMainWindow.h"
#include "KQCustomEvent.h"
#include "KQDialogTestSupport.h"

namespace {

struct MainWindowFixture : ::testing::Test {
    CRecordingDialogSink sink;
    CKQDialog* wnd = nullptr;
    QWidget* w = nullptr;

    void SetUp() override
    {
        kqTestApp();
        wnd = KQ_CreateMainWindow(&sink, nullptr);
        ASSERT_NE(wnd, nullptr);
        w = static_cast<QWidget*>(wnd->GetUIWnd());
        ASSERT_NE(w, nullptr);
    }
    void TearDown() override { KQ_DestroyMainWindow(wnd); }
};

TEST_F(MainWindowFixture, NeverModalAndKeysPassAsQtCodes)
{
    EXPECT_EQ(wnd->DoModalDlg(), -1);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(sink.count("init"), 0);
    wnd->ShowWindow(1);
    struct Row {
        const char* name;
        int key;
        Qt::KeyboardModifiers mods;
        int mod, value;
    } rows[] = {
        {"letter A", Qt::Key_A, Qt::NoModifier, 0, 65},
        {"F4", Qt::Key_F4, Qt::NoModifier, 0, 115},
        {"Return untranslated", Qt::Key_Return, Qt::NoModifier, 0, int(Qt::Key_Return)},
        {"Escape", Qt::Key_Escape, Qt::ShiftModifier, 0x10, 27},
        {"F1", Qt::Key_F1, Qt::ControlModifier | Qt::AltModifier, 0x13, 112},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        sink.calls.clear();
        kqSendKey(w, QEvent::KeyPress, r.key, r.mods);
        kqSendKey(w, QEvent::KeyRelease, r.key, r.mods);
        ASSERT_EQ(sink.calls.size(), 2u);
        EXPECT_EQ(sink.calls[0].name, "keydown");
        EXPECT_EQ(sink.calls[1].name, "keyup");
        EXPECT_EQ(sink.calls[0].a, r.mod);
        EXPECT_EQ(sink.calls[0].b, r.value);
        EXPECT_EQ(sink.calls[1].b, r.value);
    }
}

TEST_F(MainWindowFixture, MaximiseOverTheAvailableAreaAndBack)
{
    KQSyntheticSkin skin("main_max");
    skin.use();
    wnd->SetSkin(&skin.style);
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    wnd->MoveWindow(100, 100, 500, 300);
    wnd->ShowWindow(1);
    wnd->MacShowMaximize(true);
    EXPECT_EQ(w->geometry(), avail);
    EXPECT_EQ(wnd->IsDlgZoomed(), 1);

    // A press in the caption does not drag while maximised this way.
    const QPoint before = w->pos();
    kqSendMouseAt(w, QEvent::MouseButtonPress, QPoint(20, 10), before + QPoint(20, 10), Qt::LeftButton, Qt::LeftButton);
    kqSendMouseAt(w, QEvent::MouseMove, QPoint(20, 10), before + QPoint(60, 60), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(w->pos(), before);
    kqSendMouseAt(w, QEvent::MouseButtonRelease, QPoint(20, 10), before + QPoint(60, 60), Qt::LeftButton, Qt::NoButton);

    wnd->MacShowMaximize(true);   // a second call restores
    EXPECT_EQ(w->geometry(), QRect(100, 100, 500, 300));
    EXPECT_EQ(wnd->IsDlgZoomed(), 0);
    wnd->MacShowMaximize(true);
    wnd->MacShowMaximize(false);
    EXPECT_EQ(w->geometry(), QRect(100, 100, 500, 300));

    // Not maximised: the caption drags.
    kqSendMouseAt(w, QEvent::MouseButtonPress, QPoint(20, 10), QPoint(120, 110), Qt::LeftButton, Qt::LeftButton);
    kqSendMouseAt(w, QEvent::MouseMove, QPoint(20, 10), QPoint(150, 130), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(w->pos(), QPoint(130, 120));
    kqSendMouseAt(w, QEvent::MouseButtonRelease, QPoint(20, 10), QPoint(150, 130), Qt::LeftButton, Qt::NoButton);
}

TEST_F(MainWindowFixture, KilledTimerIdStaysTaken)
{
    unsigned q = wnd->SetDlgTimer(7, 5);
    EXPECT_NE(q, 0u);
    EXPECT_EQ(wnd->KillDlgTimer(7), 1);
    EXPECT_EQ(wnd->SetDlgTimer(7, 5), 0u);
    EXPECT_EQ(wnd->KillDlgTimer(8), 0);
    kqWaitFor([] { return false; }, 60);
    EXPECT_EQ(sink.count("timer"), 0);
}

TEST_F(MainWindowFixture, StyleFlagsTitleAndSessionMessages)
{
    const Qt::WindowFlags flags = w->windowFlags();
    EXPECT_EQ(wnd->ModifyDlgStyleEx(0xFFFF, 0x1, 0), 1);
    EXPECT_EQ(w->windowFlags(), flags);

    KQSyntheticSkin skin("main_title");
    skin.use();
    skin.style[DS_TITLE_ALIGN] = L"center";
    wnd->SetSkin(&skin.style);
    wnd->MoveWindow(0, 0, 400, 200);
    wnd->SetWindowTextW(L"Remuxel \x4E2D");
    auto* mw = static_cast<CKQQTMainWindow*>(wnd);
    ASSERT_NE(mw->TitleLabel(), nullptr);
    EXPECT_EQ(mw->TitleLabel()->geometry().x(), 15);
    EXPECT_EQ(w->windowTitle(), QString::fromWCharArray(L"Remuxel \x4E2D"));

    struct Row {
        unsigned msg;
        uintptr_t wParam;
        int calls;
        int value;
    } rows[] = {{689, 7, 1, 1}, {689, 8, 1, 0}, {689, 5, 0, 0}, {690, 7, 0, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.wParam);
        sink.calls.clear();
        EXPECT_FALSE(mw->SessionMessage(r.msg, r.wParam));
        EXPECT_EQ(sink.count("lock"), r.calls);
        if (r.calls) {
            EXPECT_EQ(sink.calls.back().a, r.value);
        }
    }
}

TEST_F(MainWindowFixture, CloseRequestGoesThroughRejectAndTheSink)
{
    wnd->ShowWindow(1);
    struct Row {
        const char* name;
        std::function<void()> request;
    } rows[] = {
        {"MFCCancel", [&] { wnd->MFCCancel(); }},
        {"message 16", [&] { wnd->SendDlgMessage(16, 0, 0); }},
        {"command 2", [&] { CKQCustomEvent e(KQ_MSG_COMMAND, 0, nullptr, 2); QCoreApplication::sendEvent(w, &e); }},
    };
    sink.closeAnswer = 1;   // the application keeps the window open
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        sink.calls.clear();
        sink.SetUIWnd(w);
        r.request();
        EXPECT_EQ(sink.GetUIWnd(), nullptr);   // detached before the sink hears it
        EXPECT_EQ(sink.count("cancel"), 1);
        ASSERT_TRUE(kqWaitFor([&] { return sink.count("close") == 1; }));
        EXPECT_TRUE(w->isVisible());
    }
    // Command 1 runs accept: the sink hears it and nothing closes.
    sink.calls.clear();
    CKQCustomEvent ok(KQ_MSG_COMMAND, 0, nullptr, 1);
    QCoreApplication::sendEvent(w, &ok);
    EXPECT_EQ(sink.names(), (std::vector<std::string>{"ok"}));
    // An event of another user type is neither dispatched nor taken for a command.
    sink.calls.clear();
    QEvent foreign(QEvent::Type(QEvent::registerEventType()));
    QCoreApplication::sendEvent(w, &foreign);
    EXPECT_TRUE(sink.calls.empty());
    EXPECT_TRUE(w->isVisible());

    sink.closeAnswer = 0;
    wnd->MFCCancel();
    ASSERT_TRUE(kqWaitFor([&] { return !w->isVisible(); }));
}

TEST_F(MainWindowFixture, BeforeSkinTheOriginPixelIsTheCloseButton)
{
    wnd->ShowWindow(1);
    kqSendMouse(w, QEvent::MouseButtonPress, QPoint(0, 0), Qt::LeftButton, Qt::LeftButton);
    kqSendMouse(w, QEvent::MouseButtonRelease, QPoint(0, 0), Qt::LeftButton, Qt::NoButton);
    ASSERT_TRUE(kqWaitFor([&] { return sink.count("close") == 1; }));
}

TEST_F(MainWindowFixture, ButtonsAreDrawnFromFramePieces)
{
    KQSyntheticSkin skin("main_buttons");
    skin.use();
    ASSERT_TRUE(kqWriteSolidPng(skin.dir + "b1n.png", 2, 2, QColor(0, 200, 0)));
    skin.style[DS_BTN1_IMAGES] = L"b1n.png";   // not read by the main window
    wnd->SetSkin(&skin.style);
    wnd->MoveWindow(0, 0, 100, 80);
    wnd->ShowWindow(1);
    EXPECT_EQ(kqPixel(w, 85, 7).rgb(), QColor(10, 10, 10).rgb());
    EXPECT_EQ(kqPixel(w, 0, 0).rgb(), KQSyntheticSkin::pieceColour(0).rgb());
    // A move without a pressed button changes no button state.
    kqSendMouse(w, QEvent::MouseMove, QPoint(85, 7), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(kqPixel(w, 85, 7).rgb(), QColor(10, 10, 10).rgb());
    kqSendMouse(w, QEvent::MouseButtonPress, QPoint(85, 7), Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(kqPixel(w, 85, 7).rgb(), QColor(30, 30, 30).rgb());
}

}  // namespace
