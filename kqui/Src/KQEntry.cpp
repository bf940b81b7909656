#include "KQEntry.h"

#include <cstring>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "KQCustomEvent.h"
#include "KQText.h"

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
