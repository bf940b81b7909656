// Shared pieces of the window tests: a recording dialog sink, a synthetic skin (tiny
// solid-colour PNGs) and synthetic mouse and key events.
#pragma once

#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include "KQEntry.h"
#include "KQText.h"
#include "KQTestApp.h"

struct KQSinkCall {
    std::string name;
    int a = 0;
    int b = 0;
};

class CRecordingDialogSink : public IKQDialogEvent {
public:
    std::vector<KQSinkCall> calls;
    int closeAnswer = 0;
    std::wstring droppedPath;

    int Dlg_OnInitDialog(bool bFirst) override { record("init", bFirst); return 1; }
    void Dlg_OnOK() override { record("ok"); }
    void Dlg_OnCancel() override { record("cancel"); }
    void OnDlgSize(unsigned, int& cx, int& cy) override { record("size", cx, cy); }
    int Dlg_Close() override { record("close"); return closeAnswer; }
    void Dlg_Destroy() override { record("destroy"); }
    void OnDlgFileDrop(const wchar_t* p) override { record("drop"); droppedPath = p; }
    void OnDlgTimer(unsigned id) override { record("timer", int(id)); }
    void OnDlgKeyDown(unsigned m, unsigned k) override { record("keydown", int(m), int(k)); }
    void OnDlgKeyUp(unsigned m, unsigned k) override { record("keyup", int(m), int(k)); }
    void OnDlgShowWindow(int s, unsigned) override { record("show", s); }
    void OnMsgScreenLock(int l) override { record("lock", l); }

    void record(const char* n, int a = 0, int b = 0) { calls.push_back({n, a, b}); }
    int count(const std::string& n) const
    {
        int c = 0;
        for (const auto& k : calls) c += k.name == n;
        return c;
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> v;
        for (const auto& k : calls) v.push_back(k.name);
        return v;
    }
};

// A frame image whose every piece is one solid colour, with the pieces laid out in a
// 60 x 60 image (10 x 10 pieces, tiles 3 wide or high), and the rectangles to go with it.
struct KQSyntheticSkin {
    QString dir;
    DialogStyle style;

    static QColor pieceColour(int i) { return QColor::fromHsv((i * 29) % 360, 255, 200 + (i % 5) * 10); }

    explicit KQSyntheticSkin(const QString& sub)
    {
        dir = QString::fromUtf8(REMUXEL_SCRATCH_DIR) + "/" + sub + "/Skin/";
        QDir().mkpath(dir);
        QImage frame(60, 60, QImage::Format_ARGB32);
        frame.fill(Qt::transparent);
        QPainter p(&frame);
        // piece index -> (field, rect text, rect)
        const struct {
            int field;
            QRect r;
        } pieces[] = {
            {4, QRect(0, 0, 10, 10)},  {6, QRect(10, 0, 3, 10)},  {8, QRect(20, 0, 10, 10)},   // top
            {10, QRect(0, 10, 10, 10)}, {12, QRect(0, 20, 10, 3)}, {14, QRect(0, 30, 10, 10)},  // left
            {26, QRect(20, 10, 10, 10)}, {24, QRect(20, 20, 10, 3)}, {22, QRect(20, 30, 10, 10)},  // right
            {16, QRect(0, 40, 10, 10)}, {18, QRect(10, 40, 3, 10)}, {20, QRect(20, 40, 10, 10)},  // bottom
        };
        int i = 0;
        for (const auto& pc : pieces) {
            p.fillRect(pc.r, pieceColour(i++));
            style[pc.field] = rectText(pc.r);
        }
        // Button 1 pieces: normal, hover, pressed at x 40, 50 and (30, 50).
        p.fillRect(QRect(40, 0, 10, 10), QColor(10, 10, 10));
        p.fillRect(QRect(50, 0, 10, 10), QColor(20, 20, 20));
        p.fillRect(QRect(40, 10, 10, 10), QColor(30, 30, 30));
        p.end();
        frame.save(dir + "frame.png", "png");
        style[DS_FRAME_IMAGE] = L"frame.png";
        style[DS_BG_COLOR] = L"336699";
        style[DS_BTN1_PIECES] = L"40,0,10,10";
        style[DS_BTN1_PIECES + 1] = L"50,0,10,10";
        style[DS_BTN1_PIECES + 2] = L"40,10,10,10";
        style[DS_BTN1_POS] = L"-20,2,10,10";
        style[DS_CAPTION] = L"0,0,100,30";
    }

    static std::wstring rectText(const QRect& r)
    {
        return QString("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdWString();
    }

    void use() const { KQ_SetSkinPath(QStringToWide(dir).c_str()); }
};

inline void kqSendMouse(QWidget* w, QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QPointF global = w->mapToGlobal(QPointF(local));
    QMouseEvent ev(type, QPointF(local), global, button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &ev);
}

// The same with an explicit global position (for drags).
inline void kqSendMouseAt(QWidget* w, QEvent::Type type, QPoint local, QPoint global, Qt::MouseButton button,
                          Qt::MouseButtons buttons)
{
    QMouseEvent ev(type, QPointF(local), QPointF(global), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &ev);
}

inline void kqSendKey(QWidget* w, QEvent::Type type, int key, Qt::KeyboardModifiers mods)
{
    QKeyEvent ev(type, key, mods);
    QCoreApplication::sendEvent(w, &ev);
}

// Runs the event loop until the condition holds or the time is up.
template <class Cond>
bool kqWaitFor(Cond cond, int ms = 2000)
{
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return cond();
}

inline QColor kqPixel(QWidget* w, int x, int y) { return w->grab().toImage().pixelColor(x, y); }
