// Framework entry points: paths, style sheet, screen rectangle, text conversion, user
// messages and the factories that answer null.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "KQCustomEvent.h"
#include "KQEntry.h"
#include "KQImagePanel.h"
#include "KQNumSpiner.h"
#include "KQPictureEx.h"
#include "KQPlayProgress.h"
#include "KQScenes.h"
#include "KQTreeCtrl.h"
#include "KQVideoInFocus.h"
#include "KQVideoWindow.h"
#include "KQText.h"
#include "KQTestApp.h"

namespace {

// Each test of this program runs in its own process under ctest, so "before
// KQ_SetApplication" is a real state here.
TEST(KQEntry, ValuesBeforeTheApplicationIsSet)
{
    EXPECT_TRUE(KQ_GetAppPath().empty());
    tagRECT rc{1, 2, 3, 4};
    KQ_GetScreenRect(&rc);
    EXPECT_EQ(rc.left | rc.top | rc.right | rc.bottom, 0);
    KQ_LoadStyleSheet(L"/nonexistent/Style.css");
    EXPECT_EQ(KQ_GetStyleSheetPath(), QString("/nonexistent/Style.css"));
    EXPECT_TRUE(KQ_GetEmptyPath().empty());
}

TEST(KQEntry, ApplicationPathScreenAndStyleSheet)
{
    QApplication* app = kqTestApp();
    KQ_Initialize();
    KQ_SetApplication(app);
    std::wstring path = KQ_GetAppPath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path[0], L'/');
    EXPECT_NE(path.back(), L'/');
    EXPECT_EQ(QString::fromStdWString(path), QCoreApplication::applicationDirPath());
    EXPECT_EQ(QDir::currentPath(), QCoreApplication::applicationDirPath());

    tagRECT rc{};
    KQ_GetScreenRect(&rc);
    QRect g = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(rc.left, g.left());
    EXPECT_EQ(rc.right, g.x() + g.width() - 1);   // inclusive right and bottom
    EXPECT_EQ(rc.bottom, g.y() + g.height() - 1);

    app->setStyleSheet(QString());
    KQ_LoadStyleSheet(L"/nonexistent/Style.css");
    EXPECT_TRUE(app->styleSheet().isEmpty());
    QString css = QString::fromUtf8(REMUXEL_SCRATCH_DIR) + "/entry_style.css";
    QFile f(css);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("QLabel { color: #123456; } /* \xE4\xB8\xAD */\n");
    f.close();
    KQ_LoadStyleSheet(QStringToWide(css));
    EXPECT_TRUE(app->styleSheet().contains(QString::fromUtf8("#123456")));
    EXPECT_TRUE(app->styleSheet().contains(QChar(0x4E2D)));
    app->setStyleSheet(QString());
}

TEST(KQEntry, Utf8ToLocal8BitTakesASize)
{
    kqTestApp();
    const char* text = "/opt/\xE4\xB8\xAD/remuxel";
    EXPECT_EQ(KQ_Utf8ToLocal8Bit(text), std::string(text));   // the local code page is UTF-8
    char small[8];
    std::memset(small, 'x', sizeof(small));
    EXPECT_EQ(KQ_Utf8ToLocal8Bit(text, small, sizeof(small)), 7u);
    EXPECT_EQ(std::string(small), std::string(text, 7));
    EXPECT_EQ(KQ_Utf8ToLocal8Bit(text, small, 0), 0u);
    // A long install path no longer overflows a fixed buffer.
    std::string longPath(5000, 'a');
    char buf[256];
    EXPECT_EQ(KQ_Utf8ToLocal8Bit(longPath.c_str(), buf, sizeof(buf)), 255u);
    EXPECT_EQ(buf[255], '\0');
}

class CUserMessageReceiver : public QWidget {
public:
    std::vector<std::pair<int, void*>> got;

protected:
    void customEvent(QEvent* e) override
    {
        if (const CKQCustomEvent* ev = KQ_AsCustomEvent(e)) {
            EXPECT_EQ(ev->nMessage, int(KQ_MSG_UIMESSAGE));
            EXPECT_EQ(ev->nCode, int(KQ_MSG_UIMESSAGE));
            got.emplace_back(ev->nID, ev->pData);
        }
    }
};

TEST(KQEntry, SendAndPostUserMessages)
{
    kqTestApp();
    CUserMessageReceiver w;
    int data = 0;
    KQ_SendMessage(&w, 5, &data);
    ASSERT_EQ(w.got.size(), 1u);
    EXPECT_EQ(w.got[0].first, 5);
    EXPECT_EQ(w.got[0].second, &data);

    std::thread poster([&] { KQ_PostMessage(&w, 7, &data); });   // any thread may post
    poster.join();
    KQ_PostMessage(nullptr, 8, nullptr);
    QObject notAWidget;
    KQ_PostMessage(&notAWidget, 9, nullptr);
    EXPECT_EQ(w.got.size(), 1u);   // posted: not delivered yet
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(w.got.size(), 2u);
    EXPECT_EQ(w.got[1].first, 7);
}

TEST(KQEntry, FactoriesWithoutAnImplementationAnswerNull)
{
    kqTestApp();
    EXPECT_EQ(KQ_CreateTabCtrl(), nullptr);
    EXPECT_EQ(KQ_CreateMonthCalCtrl(), nullptr);
    EXPECT_EQ(KQ_CreateIPAddressCtrl(), nullptr);
    // Destroy entries ignore null.
    KQ_DestroyDialog(nullptr);
    KQ_DestroyMainWindow(nullptr);
    KQ_DestroyButton(nullptr);
    KQ_DestroyStatic(nullptr);
    KQ_DestroyView(nullptr);
}

// Each of the twelve media-widget factories answers the interface part of a new,
// parentless widget of its class.
TEST(KQEntry, EveryMediaWidgetFactoryConstructsItsWidget)
{
    kqTestApp();
    IKQVerticalSceneEvent verticalSink;
    IKQVerticalSceneCEvent verticalCSink;
    auto check = [](auto* pInterface, const char* className) {
        ASSERT_NE(pInterface, nullptr) << className;
        QWidget* w = dynamic_cast<QWidget*>(pInterface);
        ASSERT_NE(w, nullptr) << className;
        EXPECT_EQ(w->parentWidget(), nullptr) << className;
        EXPECT_NE(dynamic_cast<const QObject*>(w), nullptr);
        delete pInterface;   // the interface's virtual destructor takes the whole widget
    };
    check(KQ_CreateSliderCtrl(nullptr), "slider");
    check(KQ_CreateTreeCtrl(nullptr), "tree");
    check(KQ_CreatePlayProgressPanel(nullptr), "play progress");
    check(KQ_CreateVideoWindow(0, nullptr, 8, 8), "video window");
    check(KQ_CreateNumSpiner(nullptr), "spinner");
    check(KQ_CreateImagePanel(nullptr), "image panel");
    check(KQ_CreatePictureEx(nullptr), "picture");
    check(KQ_CreateVideoInFocus(), "focus curve");
    check(KQ_CreateHorizontalScene(), "horizontal scene");
    check(KQ_CreateVerticalScene(&verticalSink), "vertical scene");
    check(KQ_CreateVerticalSceneC(&verticalCSink), "vertical scene C");
    check(KQ_CreateSimulationScene(), "simulation scene");
}

// Interface defaults: nothing happens and the answer is 0, with the stated exceptions.
TEST(KQEntry, InterfaceDefaults)
{
    CKQDialog dlg;
    EXPECT_EQ(dlg.DoModalDlg(), -1);
    EXPECT_EQ(dlg.IsDlgZoomed(), 0);
    CKQComboBox combo(nullptr);
    EXPECT_EQ(combo.GetCurSel(), -1);
    wchar_t buf[4] = {L'#', L'#', L'#', L'#'};
    EXPECT_EQ(combo.GetLBText(0, buf, 4), 0);
    EXPECT_EQ(buf[0], L'#');
    CKQButton btn;
    EXPECT_TRUE(btn.IsEnabled());
    CKQListCtrl list(nullptr);
    EXPECT_EQ(list.IsSelected(3), 1);
    EXPECT_EQ(list.GetItemCount(), 0);
    CKQView view(nullptr);
    EXPECT_EQ(view.GetUIWnd(), nullptr);
}

}  // namespace
