#include "KQEntry.h"

#include <cstring>
#include <new>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "KQCustomEvent.h"
#include "KQText.h"
#include "imagepanel/CKQQTImagePanel.h"
#include "slider/CKQQTSliderCtrl.h"
#include "spinner/CKQQTNumSpiner.h"
#include "timeline/CKQQTPlayProgressPanel.h"
#include "media/CKQQTTreeCtrl.h"
#include "media/CKQQTVideoWindow.h"
#include "focus/CKQQTVideoInFocus.h"
#include "picture/CKQQTPictureEx.h"
#include "scene/CKQQTHorizontalScene.h"
#include "scene/CKQQTSimulationScene.h"
#include "scene/CKQQTVerticalScene.h"
#include "scene/CKQQTVerticalSceneC.h"

namespace {

// Process-wide values of the framework, built on first use.
struct KQGlobals {
    QApplication* pApp = nullptr;
    QString strAppDir;
    QString strStyleSheetPath;
    QString strSkinPath;
};

KQGlobals& globals()
{
    static KQGlobals s_globals;
    return s_globals;
}

}  // namespace

void KQ_Initialize() {}

void KQ_SetApplication(QApplication* pApp)
{
    globals().pApp = pApp;
    QDir::setCurrent(QCoreApplication::applicationDirPath());
}

QApplication* KQ_GetApplication() { return globals().pApp; }

std::wstring KQ_GetAppPath()
{
    KQGlobals& g = globals();
    if (g.pApp) g.strAppDir = QCoreApplication::applicationDirPath();
    return QStringToWide(g.strAppDir);
}

void KQ_SetSkinPath(const wchar_t* pPath) { globals().strSkinPath = WideToQString(pPath); }

const QString& KQ_GetSkinPath() { return globals().strSkinPath; }

void KQ_LoadStyleSheet(std::wstring path)
{
    KQGlobals& g = globals();
    g.strStyleSheetPath = WideToQString(path.c_str());
    if (!g.pApp) return;
    QFile file(g.strStyleSheetPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return;
    QByteArray bytes = file.readAll();
    g.pApp->setStyleSheet(QString::fromUtf8(bytes));
}

const QString& KQ_GetStyleSheetPath() { return globals().strStyleSheetPath; }

std::wstring KQ_GetEmptyPath() { return std::wstring(); }

void KQ_GetScreenRect(tagRECT* pRect)
{
    if (!pRect) return;
    std::memset(pRect, 0, sizeof(*pRect));
    if (!globals().pApp) return;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    QRect r = screen->geometry();
    pRect->left = r.left();
    pRect->top = r.top();
    pRect->right = r.right();
    pRect->bottom = r.bottom();
}

std::string KQ_Utf8ToLocal8Bit(const char* pUtf8)
{
    QByteArray bytes = Utf8ToQString(pUtf8).toLocal8Bit();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

size_t KQ_Utf8ToLocal8Bit(const char* pUtf8, char* pBuffer, size_t size)
{
    if (!pBuffer || size == 0) return 0;
    std::string text = KQ_Utf8ToLocal8Bit(pUtf8);
    size_t n = text.size() < size - 1 ? text.size() : size - 1;
    if (n) std::memcpy(pBuffer, text.data(), n);
    pBuffer[n] = '\0';
    return n;
}

void KQ_SendMessage(QObject* pTarget, int nID, void* pData)
{
    if (!pTarget) return;
    CKQCustomEvent event(KQ_MSG_UIMESSAGE, KQ_MSG_UIMESSAGE, pData, nID);
    QCoreApplication::sendEvent(pTarget, &event);
}

void KQ_PostMessage(QObject* pTarget, int nID, void* pData)
{
    if (!pTarget || !pTarget->isWidgetType()) return;
    // Qt owns and deletes the posted event after delivery on the target's thread.
    QCoreApplication::postEvent(pTarget, new CKQCustomEvent(KQ_MSG_UIMESSAGE, KQ_MSG_UIMESSAGE, pData, nID));
}

// ------------------------------------------------------------------ media widgets

CKQSliderCtrl* KQ_CreateSliderCtrl(IKQSliderCtrlEvent* pEvent) { return new (std::nothrow) CKQQTSliderCtrl(pEvent); }
CKQTreeCtrl* KQ_CreateTreeCtrl(IKQTreeCtrlEvent* pEvent)
{
    return new (std::nothrow) CKQQTTreeCtrl(pEvent);
}
CKQPlayProgressPanel* KQ_CreatePlayProgressPanel(IPlayProgressEvent* pEvent)
{
    return new (std::nothrow) CKQQTPlayProgressPanel(pEvent);
}
CKQVideoWindow* KQ_CreateVideoWindow(int nMode, IKQVideoWindowEvent* pEvent, int nGridLimit1, int nGridLimit2)
{
    return new (std::nothrow) CKQQTVideoWindow(nMode, pEvent, nGridLimit1, nGridLimit2);
}
CKQNumSpiner* KQ_CreateNumSpiner(IKQNumSpinerEvent* pEvent) { return new (std::nothrow) CKQQTNumSpiner(pEvent); }
CKQImagePanel* KQ_CreateImagePanel(IKQImagePanelEvent* pEvent) { return new (std::nothrow) CKQQTImagePanel(pEvent); }
CKQPictureEx* KQ_CreatePictureEx(IKQPictureExEvent* pEvent) { return new (std::nothrow) CKQQTPictureEx(pEvent); }
CKQVideoInFocus* KQ_CreateVideoInFocus() { return new (std::nothrow) CKQQTVideoInFocus(); }
CKQHorizontalScene* KQ_CreateHorizontalScene() { return new (std::nothrow) CKQQTHorizontalScene(); }
CKQVerticalScene* KQ_CreateVerticalScene(IKQVerticalSceneEvent* pEvent)
{
    return new (std::nothrow) CKQQTVerticalScene(pEvent);
}
CKQVerticalSceneC* KQ_CreateVerticalSceneC(IKQVerticalSceneCEvent* pEvent)
{
    return new (std::nothrow) CKQQTVerticalSceneC(pEvent);
}
CKQSimulationScene* KQ_CreateSimulationScene() { return new (std::nothrow) CKQQTSimulationScene(); }

// Controls without an implementation in the framework.
CKQTabCtrl* KQ_CreateTabCtrl() { return nullptr; }
CKQMonthCalCtrl* KQ_CreateMonthCalCtrl() { return nullptr; }
CKQIPAddressCtrl* KQ_CreateIPAddressCtrl() { return nullptr; }
