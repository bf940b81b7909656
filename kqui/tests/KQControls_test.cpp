// The controls: recorded-sink tables (each row an input script and the sink calls and
// framework messages it must produce, in order), state images by pixel probes of
// synthetic solid-colour skins, and the getters, setters and geometry rules.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include "CKQQTButton.h"
#include "CKQQTCheckBox.h"
#include "CKQQTComboBox.h"
#include "CKQQTDateTimeCtrl.h"
#include "CKQQTEditCtrl.h"
#include "CKQQTFrame.h"
#include "CKQQTListBox.h"
#include "CKQQTProgressCtrl.h"
#include "CKQQTRadioBox.h"
#include "CKQQTStatic.h"
#include "KQCustomEvent.h"
#include "KQDialogTestSupport.h"
#include "KQSkinStyles.h"

namespace {

using Log = std::vector<std::string>;

// A parent window that logs the framework messages it receives into the same log as the sink.
class CLogParent : public QWidget {
public:
    explicit CLogParent(Log* pLog) : m_pLog(pLog) { resize(300, 200); }
    bool event(QEvent* e) override
    {
        if (const CKQCustomEvent* ce = KQ_AsCustomEvent(e)) {
            if (m_pLog) m_pLog->push_back("msg" + std::to_string(ce->nMessage) + ":" + std::to_string(ce->nID));
            return true;
        }
        return QWidget::event(e);
    }

private:
    Log* m_pLog;
};

// Solid-colour skin images, one per name, in the scratch folder; the skin path points there.
QString skinDir()
{
    static QString dir = [] {
        QString d = QString::fromUtf8(REMUXEL_SCRATCH_DIR) + "/controls/Skin/";
        QDir().mkpath(d);
        return d;
    }();
    KQ_SetSkinPath(dir.toStdWString().c_str());
    return dir;
}

QColor stateColour(int k) { return QColor::fromHsv((k * 45) % 360, 255, 230); }

std::wstring solidImage(int k, int w = 20, int h = 20)
{
    QString name = QString("s%1_%2x%3.png").arg(k).arg(w).arg(h);
    if (!QFile::exists(skinDir() + name)) kqWriteSolidPng(skinDir() + name, w, h, stateColour(k));
    return name.toStdWString();
}

bool sameRgb(const QColor& a, const QColor& b) { return a.rgb() == b.rgb(); }

void click(QWidget* w, Qt::MouseButton b = Qt::LeftButton, QPoint at = QPoint(5, 5))
{
    QTest::mousePress(w, b, {}, at);
    QTest::mouseRelease(w, b, {}, at);
}

void enter(QWidget* w)
{
    QEnterEvent e(QPointF(3, 3), QPointF(3, 3), QPointF(w->mapToGlobal(QPoint(3, 3))));
    QCoreApplication::sendEvent(w, &e);
}

void leave(QWidget* w)
{
    QEvent e(QEvent::Leave);
    QCoreApplication::sendEvent(w, &e);
}

struct ScriptRow {
    const char* name;
    std::function<void(QWidget*)> script;
    Log expected;
    int check;   // check state afterwards (-1: not checked)
};

// ------------------------------------------------------------------ button

class CButtonSink : public IKQButtonEvent {
public:
    Log* log;
    explicit CButtonSink(Log* l) : log(l) {}
    void BTN_OnLButtonDown(int id, unsigned, tagPOINT) override { log->push_back("down:" + std::to_string(id)); }
    void BTN_OnLButtonUp(int id, unsigned, tagPOINT) override { log->push_back("up:" + std::to_string(id)); }
    void BTN_OnMouseMove(int id, unsigned, tagPOINT) override { log->push_back("move:" + std::to_string(id)); }
    void BTN_OnMouseLeave(int id, unsigned, LONG) override { log->push_back("leave:" + std::to_string(id)); }
    void BTN_OnClicked(int id) override { log->push_back("clicked:" + std::to_string(id)); }
};

TEST(KQButton, SinkCallsAndCommandMessage)
{
    kqTestApp();
    const ScriptRow rows[] = {
        {"left click", [](QWidget* w) { click(w); }, {"down:7", "up:7", "clicked:7", "msg273:7"}, -1},
        {"right click", [](QWidget* w) { click(w, Qt::RightButton); }, {"up:7"}, -1},
        {"release outside",
         [](QWidget* w) {
             QTest::mousePress(w, Qt::LeftButton, {}, QPoint(5, 5));
             QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(500, 5));
         },
         {"down:7", "up:7"}, -1},
        {"space key", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Space); }, {"clicked:7", "msg273:7"}, -1},
        {"enter and leave", [](QWidget* w) { enter(w); leave(w); }, {"move:7", "leave:7"}, -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Log log;
        CLogParent parent(&log);
        CButtonSink sink(&log);
        CKQButton* b = KQ_CreateButton(&sink);
        ASSERT_NE(b, nullptr);
        b->Create(L"OK", KQ_WS_VISIBLE, tagRECT{10, 20, 110, 45}, &parent, 7);
        auto* w = dynamic_cast<CKQQTButton*>(b);
        row.script(w);
        EXPECT_EQ(log, row.expected);
    }
}

TEST(KQButton, StateImagesAndGeometry)
{
    kqTestApp();
    ImageButtonStyle style;
    for (int k = 0; k < 4; ++k) style[k] = solidImage(k);
    CLogParent parent(nullptr);
    auto* w = new CKQQTButton(nullptr);
    CKQButton* b = w;
    EXPECT_EQ(b->SetSkin(nullptr), 0);
    b->Create(L"", KQ_WS_VISIBLE, tagRECT{10, 20, 110, 45}, &parent, 3);
    EXPECT_EQ(w->geometry(), QRect(10, 20, 100, 25));
    EXPECT_EQ(b->SetSkin(&style), 1);
    EXPECT_TRUE(sameRgb(kqPixel(w, 50, 12), stateColour(0)));   // normal
    enter(w);
    EXPECT_TRUE(sameRgb(kqPixel(w, 50, 12), stateColour(1)));   // hover
    QTest::mousePress(w, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(sameRgb(kqPixel(w, 50, 12), stateColour(2)));   // pressed
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(w->GetBtnState(), 4);
    EXPECT_TRUE(sameRgb(kqPixel(w, 50, 12), stateColour(1)));   // released shows the hover image
    b->EnableWindow(0);
    EXPECT_TRUE(sameRgb(kqPixel(w, 50, 12), stateColour(3)));   // disabled
    b->EnableWindow(1);
    EXPECT_TRUE(sameRgb(kqPixel(w, 50, 12), stateColour(1)));   // the state it had
    leave(w);
    EXPECT_TRUE(sameRgb(kqPixel(w, 50, 12), stateColour(0)));
    // An empty hover name keeps the hover image as it was.
    ImageButtonStyle partial;
    partial[0] = solidImage(5);
    b->SetSkin(&partial);
    enter(w);
    EXPECT_TRUE(sameRgb(kqPixel(w, 50, 12), stateColour(1)));
    tagRECT rc{10, 20, 110, 45};
    b->MoveWindow(&rc);
    EXPECT_EQ(w->size(), QSize(101, 26));
}

TEST(KQButton, TextGettersAlignmentAndAnimation)
{
    kqTestApp();
    CKQQTButton w(nullptr);
    CKQButton* b = &w;
    b->SetWindowTextW(L"ab");
    wchar_t buf[8];
    std::fill(std::begin(buf), std::end(buf), L'x');
    EXPECT_EQ(b->GetWindowTextW(buf, 8), 2);
    EXPECT_EQ(std::wstring(buf), L"ab");
    EXPECT_EQ(b->GetWindowTextW(buf, 2), 1);   // bounded by the caller's size
    EXPECT_EQ(std::wstring(buf), L"a");
    b->SetWindowTextW(L"");
    EXPECT_EQ(b->GetWindowTextW(buf, 8), 0);
    EXPECT_EQ(buf[0], L'\0');
    // Centre and elide; a later right alignment keeps eliding.
    b->SetTextAlign(0x8001);
    EXPECT_EQ(w.GetTextFlags(), int(Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine));
    EXPECT_EQ(w.GetElideMode(), int(Qt::ElideRight));
    b->SetTextAlign(2);
    EXPECT_EQ(w.GetTextFlags(), int(Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine));
    EXPECT_EQ(w.GetElideMode(), int(Qt::ElideRight));
    // With the default the opacity never moves; with animation it dips.
    enter(&w);
    EXPECT_EQ(w.CurrentAnimation(), nullptr);
    leave(&w);
    b->EnableAnimation(1);
    enter(&w);
    ASSERT_NE(w.CurrentAnimation(), nullptr);
    QTest::qWait(170);
    EXPECT_LT(w.GetPicTransparence(), 0.95f);
    QTRY_COMPARE_WITH_TIMEOUT(w.CurrentAnimation(), nullptr, 2000);
    EXPECT_FLOAT_EQ(w.GetPicTransparence(), 1.0f);
    // A released button (state 4) is not re-animated by entering.
    w.SetBtnState(4);
    enter(&w);
    EXPECT_EQ(w.CurrentAnimation(), nullptr);
    EXPECT_EQ(w.GetBtnState(), 4);
}

// ------------------------------------------------------------------ check box

class CCheckSink : public IKQCheckBoxEvent {
public:
    Log* log;
    explicit CCheckSink(Log* l) : log(l) {}
    void BTN_OnLButtonDown() override { log->push_back("down"); }
    void BTN_OnLButtonUp() override { log->push_back("up"); }
    void BTN_OnMouseMove() override { log->push_back("move"); }
    void ChangeCheckState(int id) override { log->push_back("change:" + std::to_string(id)); }
};

TEST(KQCheckBox, SinkCallsCheckStateAndCommandMessage)
{
    kqTestApp();
    const ScriptRow rows[] = {
        {"left click", [](QWidget* w) { click(w); }, {"down", "up", "change:9", "msg273:9", "change:9"}, 1},
        {"right click", [](QWidget* w) { click(w, Qt::RightButton); }, {"down", "up", "change:9"}, 1},
        {"release outside",
         [](QWidget* w) {
             QTest::mousePress(w, Qt::LeftButton, {}, QPoint(5, 5));
             QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(500, 5));
         },
         {"down", "up", "change:9"}, 1},
        {"space key", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Space); }, {"msg273:9", "change:9"}, 0},
        {"two clicks", [](QWidget* w) { click(w); click(w); },
         {"down", "up", "change:9", "msg273:9", "change:9", "down", "up", "change:9", "msg273:9", "change:9"}, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Log log;
        CLogParent parent(&log);
        CCheckSink sink(&log);
        CKQCheckBox* c = KQ_CreateCheckBox(&sink);
        ASSERT_NE(c, nullptr);
        c->Create("Check", 0, tagRECT{0, 0, 80, 20}, &parent, 9);
        row.script(dynamic_cast<QWidget*>(c));
        EXPECT_EQ(log, row.expected);
        int check = -1;
        EXPECT_EQ(c->GetCheck(&check), 0);
        EXPECT_EQ(check, row.check);
    }
}

TEST(KQCheckBox, StateImagesAndResize)
{
    kqTestApp();
    ImageCheckBox style;
    for (int k = 0; k < 8; ++k) style[k] = solidImage(10 + k);
    auto* w = new CKQQTCheckBox(nullptr);
    CLogParent parent(nullptr);
    CKQCheckBox* c = w;
    c->Create("", 0, tagRECT{0, 0, 20, 20}, &parent, 1);
    EXPECT_EQ(c->SetSkin(nullptr), 0);
    EXPECT_EQ(c->SetSkin(&style), 1);
    EXPECT_TRUE(sameRgb(kqPixel(w, 10, 10), stateColour(13)));   // unchecked normal
    enter(w);
    EXPECT_TRUE(sameRgb(kqPixel(w, 10, 10), stateColour(14)));   // unchecked hover
    QTest::mousePress(w, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(sameRgb(kqPixel(w, 10, 10), stateColour(15)));   // unchecked pressed
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(sameRgb(kqPixel(w, 10, 10), stateColour(11)));   // checked hover
    leave(w);
    EXPECT_TRUE(sameRgb(kqPixel(w, 10, 10), stateColour(10)));   // checked normal
    c->EnableWindow(0);
    EXPECT_TRUE(sameRgb(kqPixel(w, 10, 10), stateColour(16)));   // checked disabled
    c->SetCheck(0);
    EXPECT_TRUE(sameRgb(kqPixel(w, 10, 10), stateColour(17)));   // unchecked disabled
    c->SetCheck(2);   // any non-zero value checks
    int check = 0;
    c->GetCheck(&check);
    EXPECT_EQ(check, 1);
    EXPECT_TRUE(sameRgb(kqPixel(w, 10, 10), stateColour(16)));
    // Growing stretches every image; shrinking again cuts the stretched images.
    parent.show();
    w->resize(60, 20);
    EXPECT_EQ(w->Image(0).size(), QSize(60, 20));
    EXPECT_EQ(w->Image(7).size(), QSize(60, 20));
    w->resize(20, 20);
    EXPECT_EQ(w->Image(3).size(), QSize(20, 20));
}

TEST(KQCheckBox, StretchPixmapKeepsCornersAndRepeatsTheMiddleColumn)
{
    kqTestApp();
    QImage img(20, 20, QImage::Format_ARGB32);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) img.setPixelColor(x, y, QColor(x * 10, y * 10, 0));
    QImage out = CKQQTCheckBox::StretchPixmap(QPixmap::fromImage(img), QSize(60, 20)).toImage();
    ASSERT_EQ(out.size(), QSize(60, 20));
    EXPECT_EQ(out.pixelColor(3, 4), img.pixelColor(3, 4));      // top-left corner
    EXPECT_EQ(out.pixelColor(55, 15), img.pixelColor(15, 15));  // bottom-right corner at rx = 50
    EXPECT_EQ(out.pixelColor(30, 2), img.pixelColor(10, 2));    // column 10 repeated (top half)
    EXPECT_EQ(out.pixelColor(49, 17), img.pixelColor(10, 17));  // and bottom half
    EXPECT_TRUE(CKQQTCheckBox::StretchPixmap(QPixmap(), QSize(60, 20)).isNull());
}

// ------------------------------------------------------------------ radio box

class CRadioSink : public IKQRadioBoxEvent {
public:
    Log* log;
    explicit CRadioSink(Log* l) : log(l) {}
    void RADIO_OnClicked(int bChecked, int id, tagPOINT) override
    {
        log->push_back("radio:" + std::to_string(bChecked) + ":" + std::to_string(id));
    }
};

TEST(KQRadioBox, SinkCallsAndCommandMessages)
{
    kqTestApp();
    const ScriptRow rows[] = {
        {"left click", [](QWidget* w) { click(w); }, {"radio:1:4", "msg273:4"}, 1},
        {"right click", [](QWidget* w) { click(w, Qt::RightButton); }, {"radio:1:4", "msg273:4"}, 1},
        {"release outside",
         [](QWidget* w) {
             QTest::mousePress(w, Qt::LeftButton, {}, QPoint(5, 5));
             QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(500, 5));
         },
         {}, 0},
        {"double click",
         [](QWidget* w) {
             click(w);
             QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(w->mapToGlobal(QPoint(5, 5))),
                             Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
             QCoreApplication::sendEvent(w, &dbl);
             QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(5, 5));
         },
         {"radio:1:4", "msg273:4", "radio:0:4", "msg273:4"}, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Log log;
        CLogParent parent(&log);
        CRadioSink sink(&log);
        CKQRadioBox* r = KQ_CreateRadioBox(&sink);
        ASSERT_NE(r, nullptr);
        r->Create(L"Radio", KQ_WS_VISIBLE, tagRECT{0, 0, 80, 20}, &parent, 4);
        row.script(dynamic_cast<QWidget*>(r));
        EXPECT_EQ(log, row.expected);
        EXPECT_EQ(r->GetCheck(), row.check);
    }
}

TEST(KQRadioBox, IndependentBoxesImagesAndText)
{
    kqTestApp();
    Log log;
    CLogParent parent(&log);
    CRadioSink sink(&log);
    auto* a = new CKQQTRadioBox(&sink);
    auto* b = new CKQQTRadioBox(&sink);
    a->Create(L"A", KQ_WS_VISIBLE, tagRECT{0, 0, 35, 20}, &parent, 1);
    b->Create(L"Bcdef", KQ_WS_VISIBLE, tagRECT{0, 30, 40, 50}, &parent, 2);
    click(a);
    click(b);
    EXPECT_EQ(a->GetCheck(), 1);   // no exclusivity
    EXPECT_EQ(b->GetCheck(), 1);
    log.clear();
    a->SetCheck(0);
    EXPECT_EQ(a->GetCheck(), 0);
    EXPECT_TRUE(log.empty());

    ImageRadioBox style;
    for (int k = 0; k < 8; ++k) style[k] = solidImage(20 + k, 10, 10);
    EXPECT_EQ(a->SetSkin(nullptr), 0);
    ASSERT_EQ(a->SetSkin(&style), 1);
    b->SetSkin(&style);
    EXPECT_TRUE(sameRgb(kqPixel(a, 5, 10), stateColour(23)));   // unchecked normal
    enter(a);
    EXPECT_TRUE(sameRgb(kqPixel(a, 5, 10), stateColour(24)));   // unchecked hover
    a->SetEnabled(0);
    EXPECT_TRUE(sameRgb(kqPixel(a, 5, 10), stateColour(27)));   // unchecked disabled
    a->SetEnabled(1);
    EXPECT_TRUE(sameRgb(kqPixel(a, 5, 10), stateColour(27)));   // stays until the next event
    a->SetCheck(1);
    EXPECT_TRUE(sameRgb(kqPixel(a, 5, 10), stateColour(20)));   // checked normal
    // Repetition: copies at 0, 10, 20 in a 35- and a 40-pixel-wide box, none at 30.
    for (CKQQTRadioBox* box : {a, b}) {
        box->SetWindowTextW(L"");
        box->SetExpendBGImge(1);
        box->SetCheck(1);
        QImage img = box->grab().toImage();
        EXPECT_TRUE(sameRgb(img.pixelColor(25, 10), stateColour(20)));
        EXPECT_FALSE(sameRgb(img.pixelColor(32, 10), stateColour(20)));
    }
    // Background colour only beside the image, with 2-pixel bands left at top and bottom.
    b->SetExpendBGImge(0);
    b->SetBkColor(0x000000FF);
    b->SetBkRect(false);
    QImage bk = b->grab().toImage();
    EXPECT_TRUE(sameRgb(bk.pixelColor(25, 10), QColor(255, 0, 0)));
    EXPECT_FALSE(sameRgb(bk.pixelColor(25, 0), QColor(255, 0, 0)));
    EXPECT_FALSE(sameRgb(bk.pixelColor(25, 19), QColor(255, 0, 0)));
    EXPECT_TRUE(sameRgb(bk.pixelColor(5, 10), stateColour(20)));
    b->SetBkRect(true);
    EXPECT_TRUE(sameRgb(b->grab().toImage().pixelColor(25, 0), QColor(255, 0, 0)));
    b->SetWindowTextW(L"Bcdef");
    // At most size - 1 characters and a terminator; nothing past the size.
    wchar_t buf[8] = {L'x', L'x', L'x', L'x', L'x', L'x', L'x', L'x'};
    EXPECT_EQ(b->GetWindowTextW(buf, 3), 2);
    EXPECT_EQ(std::wstring(buf, 4), std::wstring(L"Bc\0x", 4));
    EXPECT_EQ(b->GetWindowTextW(buf, 8), 5);
    EXPECT_STREQ(buf, L"Bcdef");
    buf[0] = L'x';
    EXPECT_EQ(b->GetWindowTextW(buf, 0), 0);
    EXPECT_EQ(b->GetWindowTextW(buf, -1), 0);
    EXPECT_EQ(buf[0], L'x');
}

// ------------------------------------------------------------------ edit

class CEditSink : public IKQEditCtrlEvent {
public:
    Log* log;
    explicit CEditSink(Log* l) : log(l) {}
    void EDIT_OnTextChange(unsigned id, wchar_t* p) override
    {
        log->push_back("text:" + std::to_string(id) + ":" + QString::fromWCharArray(p).toStdString());
    }
    void EDIT_OnEnterPressed(unsigned id, wchar_t* p) override
    {
        log->push_back("enter:" + std::to_string(id) + ":" + QString::fromWCharArray(p).toStdString());
    }
};

TEST(KQEditCtrl, ReturnAndFocusOutReportOnce)
{
    kqTestApp();
    Log log;
    CLogParent parent(&log);
    CEditSink sink(&log);
    CKQEditCtrl* e = KQ_CreateEditCtrl(&sink);
    ASSERT_NE(e, nullptr);
    e->Create(KQ_WS_VISIBLE, tagRECT{0, 0, 100, 20}, &parent, 5, false);
    auto* w = dynamic_cast<CKQQTEditCtrl*>(e);
    QLineEdit other(&parent);
    other.move(0, 40);
    parent.show();
    parent.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&parent));
    w->setFocus();
    QTest::keyClicks(w, "ab");
    QTest::keyClick(w, Qt::Key_Return);
    EXPECT_EQ(log, (Log{"text:5:a", "text:5:ab", "enter:5:ab"}));
    EXPECT_FALSE(w->hasFocus());
    // Clicking back in and tabbing away, the text unchanged, ends the edit again.
    for (int round = 0; round < 2; ++round) {
        log.clear();
        QTest::mouseClick(w, Qt::LeftButton);
        ASSERT_TRUE(w->hasFocus());
        QTest::keyClick(w, Qt::Key_Tab);
        EXPECT_FALSE(w->hasFocus());
        EXPECT_EQ(log, (Log{"enter:5:ab"})) << "round " << round;
    }
    // Leaving the field another way after a change reports the end of the edit once: what
    // the Return left to skip does not swallow it.
    log.clear();
    w->setFocus();
    QTest::keyClicks(w, "c");
    other.setFocus();
    EXPECT_EQ(log, (Log{"text:5:abc", "enter:5:abc"}));
    // SetWindowTextW reports like typed text.
    log.clear();
    e->SetWindowTextW(L"abcdefgh");
    EXPECT_EQ(log, (Log{"text:5:abcdefgh"}));
    wchar_t buf[20];
    EXPECT_EQ(e->GetWindowTextW(buf, 4), 8);
    EXPECT_EQ(std::wstring(buf), L"abc");
    EXPECT_EQ(e->GetWindowTextW(buf, 20), 8);
    EXPECT_EQ(std::wstring(buf), L"abcdefgh");
}

TEST(KQEditCtrl, RegExpPasswordAndReadOnly)
{
    kqTestApp();
    Log log;
    CLogParent parent(&log);
    CEditSink sink(&log);
    auto* w = new CKQQTEditCtrl(&sink);
    CKQEditCtrl* e = w;
    e->Create(KQ_WS_VISIBLE, tagRECT{0, 0, 100, 20}, &parent, 6, true);
    EXPECT_EQ(w->echoMode(), QLineEdit::Password);
    e->SetRegExp();
    e->SetRegExp();   // replaces the first validator
    QTest::keyClicks(w, "a-b");
    EXPECT_EQ(w->text(), QString("ab"));
    wchar_t buf[8];
    e->GetWindowTextW(buf, 8);
    EXPECT_EQ(std::wstring(buf), L"ab");   // plain text despite the masks
    log.clear();
    w->clear();
    log.clear();
    QTest::keyClick(w, Qt::Key_Return);
    EXPECT_TRUE(log.empty());   // the empty text does not pass the validator
    // Nor does leaving the field with it end an edit.
    QLineEdit other(&parent);
    parent.show();
    parent.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&parent));
    w->setFocus();
    other.setFocus();
    EXPECT_TRUE(log.empty());
    e->EnableWindow(0);
    e->SetReadOnly(1);
    EXPECT_TRUE(w->isEnabled());
    EXPECT_TRUE(w->isReadOnly());
    tagRECT rc{};
    e->GetEditCtrolPos(rc);
    EXPECT_EQ(rc.right, 99);
    EXPECT_EQ(rc.bottom, 19);
}

// ------------------------------------------------------------------ combo box

class CComboSink : public IKQComboBoxEvent {
public:
    Log* log;
    explicit CComboSink(Log* l) : log(l) {}
    void SelectChanged(int id, int n) override { log->push_back("sel:" + std::to_string(id) + ":" + std::to_string(n)); }
};

TEST(KQComboBox, AddStringIsSilentSetCurSelReports)
{
    kqTestApp();
    Log log;
    CLogParent parent(&log);
    CComboSink sink(&log);
    CKQComboBox* c = KQ_CreateComboBox(&sink);
    ASSERT_NE(c, nullptr);
    c->Create(KQ_WS_VISIBLE, tagRECT{0, 0, 88, 21}, &parent, 8);
    EXPECT_EQ(c->AddString(L"MP4"), 0);
    EXPECT_EQ(c->AddString(L"AVI"), 1);
    EXPECT_EQ(c->AddString(L"Video"), 2);
    EXPECT_EQ(c->GetCurSel(), 0);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(c->SetCurSel(2), 2);
    EXPECT_EQ(log, (Log{"sel:8:2"}));
    EXPECT_EQ(c->SetCurSel(3), -1);
    EXPECT_EQ(c->SetCurSel(-1), -1);
    EXPECT_EQ(c->GetCurSel(), 2);
    wchar_t buf[8];
    EXPECT_EQ(c->GetLBText(2, buf, 8), 5);
    EXPECT_EQ(std::wstring(buf), L"Video");
    EXPECT_EQ(c->GetLBText(3, buf, 8), -1);
    log.clear();
    EXPECT_EQ(c->DeleteString(2), 2);   // the current item: no report
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(c->DeleteString(5), -1);
    EXPECT_EQ(c->GetCount(), 2);
    EXPECT_GE(dynamic_cast<QComboBox*>(c)->iconSize().height(), 25);
}

TEST(KQComboBox, SkinRectanglesByPopupPosition)
{
    kqTestApp();
    // The skin: four bands of 22 rows, each its own colour.
    QImage img(88, 88, QImage::Format_ARGB32);
    for (int band = 0; band < 4; ++band)
        for (int y = band * 22; y < band * 22 + 22; ++y)
            for (int x = 0; x < 88; ++x) img.setPixelColor(x, y, stateColour(30 + band));
    img.save(skinDir() + "ComboBox_small.png", "png");
    ImageComboBoxStyle style;
    style[0] = L"ComboBox_small.png";
    style[1] = L"0,0,88,21";
    style[2] = L"0,0,88,21";
    style[3] = L"0,66,88,22";
    style[4] = L"0,44,88,22";
    style[5] = L"0,22,88,22";
    auto* w = new CKQQTComboBox(nullptr);
    CLogParent parent(nullptr);
    CKQComboBox* c = w;
    EXPECT_EQ(c->SetSkin(nullptr), 0);
    c->Create(KQ_WS_VISIBLE, tagRECT{0, 0, 88, 21}, &parent, 1);
    EXPECT_EQ(c->SetSkin(&style), 1);
    EXPECT_EQ(w->SourceRect(1), QRect(0, 0, 88, 21));
    EXPECT_TRUE(sameRgb(kqPixel(w, 5, 5), stateColour(30)));
    EXPECT_EQ(w->PaintSourceRect(), QRect(0, 0, 88, 21));
    // With the list shown: rectangle 3 when the list fits below the box, 4 when it would
    // reach below the primary screen's bottom (box top + height + 25 per visible item).
    c->AddString(L"MP4");
    c->AddString(L"AVI");
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    parent.move(0, 0);
    parent.show();
    w->showPopup();
    EXPECT_EQ(w->GetState(), CKQQTComboBox::STATE_PRESSED);
    EXPECT_EQ(w->PaintSourceRect(), QRect(0, 66, 88, 22));
    w->hidePopup();
    parent.move(0, screen.bottom() - 21 - 50 + 1);   // list bottom exactly one past the last row
    w->showPopup();
    EXPECT_EQ(w->PaintSourceRect(), QRect(0, 44, 88, 22));
    w->hidePopup();
    EXPECT_EQ(w->PaintSourceRect(), QRect(0, 0, 88, 21));
}

// ------------------------------------------------------------------ static, picture, progress

TEST(KQStaticAndPicture, GeometryAlignmentAndPainting)
{
    kqTestApp();
    CLogParent parent(nullptr);
    CKQStatic* s = KQ_CreateStatic(nullptr);
    ASSERT_NE(s, nullptr);
    s->Create(L"Label", KQ_WS_VISIBLE, tagRECT{10, 10, 110, 40}, &parent, 1);
    auto* w = dynamic_cast<CKQQTStatic*>(s);
    // Placed where the alignment puts the text (vertically centred), grown to the rectangle.
    const int textHeight = QFontMetrics(QApplication::font()).boundingRect(QRect(10, 10, 100, 30),
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, "Label").height();
    EXPECT_EQ(w->pos(), QPoint(10, 10 + (30 - textHeight) / 2));
    EXPECT_EQ(w->width(), 100);
    EXPECT_EQ(w->height(), 30);
    const QPoint created = w->pos();
    s->SetStaticText(L"A much longer label text than the box can hold in one line");
    EXPECT_GT(w->width(), 100);
    EXPECT_EQ(w->pos(), created);
    const int wide = w->width();
    s->SetStaticText(L"x");
    EXPECT_EQ(w->width(), wide);
    s->SetTextAlignFlag(0x15);
    EXPECT_EQ(s->GetTextAlignFlag(), unsigned(Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextWordWrap | Qt::TextDontClip));
    s->SetTextAlignFlag(0x35);
    EXPECT_EQ(s->GetTextAlignFlag(), unsigned(Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip));
    s->SetTextAlignFlag(0);
    EXPECT_EQ(s->GetTextAlignFlag(), unsigned(Qt::AlignLeft));
    wchar_t buf[4];
    EXPECT_EQ(s->GetStaticText(buf, 4), 0);
    EXPECT_EQ(std::wstring(buf), L"x");
    tagRECT rc{0, 0, 100, 20};
    s->MoveWindow(&rc);
    EXPECT_EQ(w->size(), QSize(100, 20));

    CKQPictureCtrl* p = KQ_CreatePictureCtrl(nullptr);
    ASSERT_NE(p, nullptr);
    p->Create(L"", 0, tagRECT{0, 0, 30, 30}, &parent, 2);
    auto* pw = dynamic_cast<CKQQTPictureCtrl*>(p);
    EXPECT_EQ(p->GetHWnd(), static_cast<void*>(static_cast<QWidget*>(pw)));
    p->SetImage(solidImage(40, 4, 4).c_str());
    EXPECT_TRUE(sameRgb(kqPixel(pw, 15, 15), stateColour(40)));   // stretched over the control
    p->MoveWindow(&rc);
    EXPECT_EQ(pw->size(), QSize(101, 21));
}

TEST(KQProgressCtrl, RangePositionAndStyleSheet)
{
    kqTestApp();
    CLogParent parent(nullptr);
    CKQProgressCtrl* p = KQ_CreateProgressCtrl(nullptr);
    ASSERT_NE(p, nullptr);
    p->Create(KQ_WS_VISIBLE, tagRECT{0, 0, 100, 16}, &parent, 77);
    auto* w = dynamic_cast<CKQQTProgressCtrl*>(p);
    EXPECT_EQ(w->GetDlgCtrlID(), 77);
    p->SetRange(0, 100);
    p->SetPos(42);
    EXPECT_EQ(p->GetPos(), 42);
    int lo = -1, hi = -1;
    p->GetRange(lo, hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 100);
    EXPECT_EQ(p->SetStep(10), 0);
    EXPECT_EQ(p->StepIt(), 0);
    EXPECT_EQ(p->GetPos(), 42);
    const QString dir = skinDir();
    ImageProgressCtrlStyle style;
    style[0] = L"progress_active.png";
    EXPECT_EQ(p->SetSkin(nullptr), 0);
    EXPECT_EQ(p->SetSkin(&style), 0);
    const QString css = w->styleSheet();
    EXPECT_TRUE(css.contains("url(" + dir + ")"));
    EXPECT_TRUE(css.contains("url(" + dir + "progress_active.png)"));
}

// ------------------------------------------------------------------ list box, group box, frame, child

class CListBoxSink : public IKQListBoxEvent {
public:
    Log* log;
    explicit CListBoxSink(Log* l) : log(l) {}
    void LISTBOX_OnLButtonDown() override { log->push_back("down"); }
    void LISTBOX_OnLButtonUp() override { log->push_back("up"); }
    void LISTBOX_OnMouseMove() override { log->push_back("move"); }
};

TEST(KQListAndGroupBox, ItemsMouseAndFixedTitle)
{
    kqTestApp();
    Log log;
    CLogParent parent(&log);
    CListBoxSink sink(&log);
    CKQListBox* l = KQ_CreateListBox(&sink);
    ASSERT_NE(l, nullptr);
    l->Create(KQ_WS_VISIBLE, tagRECT{0, 0, 100, 100}, &parent, 1);
    EXPECT_EQ(l->AddString(L"one"), 0);
    EXPECT_EQ(l->AddString(L"two"), 1);
    EXPECT_EQ(l->AddString(L"three"), 2);
    EXPECT_EQ(l->GetCurSel(), -1);
    EXPECT_EQ(l->DeleteString(5), 3);
    auto* w = dynamic_cast<CKQQTListBox*>(l);
    QTest::mousePress(w->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    kqSendMouse(w->viewport(), QEvent::MouseMove, QPoint(6, 6), Qt::NoButton, Qt::LeftButton);
    QTest::mouseRelease(w->viewport(), Qt::LeftButton, {}, QPoint(6, 6));
    EXPECT_EQ(log, (Log{"down", "move", "up"}));
    EXPECT_EQ(l->GetCurSel(), -1);   // clicking does not select
    EXPECT_EQ(l->SetCurSel(1), 1);
    EXPECT_EQ(l->SetCurSel(3), -1);
    wchar_t buf[8];
    EXPECT_EQ(l->GetText(2, buf, 8), 5);
    EXPECT_EQ(std::wstring(buf), L"three");
    EXPECT_EQ(l->DeleteString(0), 2);

    CKQGroupBox* g = KQ_CreateGroupBox(nullptr);
    ASSERT_NE(g, nullptr);
    g->Create(L"Group", KQ_WS_VISIBLE, tagRECT{0, 0, 100, 60}, &parent, 2);
    auto* gw = dynamic_cast<CKQQTGroupBox*>(g);
    parent.show();
    g->ShowWindow(0);
    EXPECT_TRUE(gw->isVisible());
    g->SetWindowTextW(L"Other");
    EXPECT_EQ(gw->title(), QString("Group"));
    EXPECT_EQ(g->GetWindowTextW(buf, 8), -1);
}

class CFrameSink : public IKQFrameEvent {
public:
    void OnCreate() override {}
};

TEST(KQFrameAndChild, UiWindowTitleAndVisibility)
{
    kqTestApp();
    CFrameSink sink;
    CKQFrameWnd* f = KQ_CreateFrameWnd(&sink);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(sink.GetUIWnd(), static_cast<void*>(f));
    EXPECT_EQ(f->GetUIWnd(), static_cast<void*>(f));
    EXPECT_EQ(f->CreateChildWnd(), nullptr);
    EXPECT_EQ(f->Create(nullptr, L"Frame", 0, tagRECT{0, 0, 200, 100}, nullptr, nullptr, 0, nullptr), 1);
    auto* fw = dynamic_cast<CKQQTFrame*>(f);
    EXPECT_EQ(fw->windowTitle(), QString("Frame"));
    EXPECT_EQ(fw->size(), QSize(200, 100));
    delete f;
    EXPECT_EQ(sink.GetUIWnd(), nullptr);

    CKQChildWnd* c = KQ_CreateChildWnd(nullptr);
    ASSERT_NE(c, nullptr);
    c->Create(0, "Child", 0);
    auto* cw = dynamic_cast<CKQQTChildWnd*>(c);
    EXPECT_FALSE(cw->isVisible());
    EXPECT_EQ(cw->windowTitle(), QString("Child"));
    c->ShowWindow(1);
    EXPECT_TRUE(cw->isVisible());
    delete c;
}

// ------------------------------------------------------------------ date-time

class CDateSink : public IKQDateTimeCtrlEvent {
public:
    Log* log;
    explicit CDateSink(Log* l) : log(l) {}
    void DTN_DateTimeChange(unsigned id, _KQ_SYSTEMTIME st) override
    {
        char b[64];
        snprintf(b, sizeof b, "dt:%u:%04u-%02u-%02u %02u:%02u:%02u", id, st.wYear, st.wMonth, st.wDay, st.wHour,
                 st.wMinute, st.wSecond);
        log->push_back(b);
    }
};

TEST(KQDateTimeCtrl, ModesWrappingReportsAndSkin)
{
    kqTestApp();
    Log log;
    CLogParent parent(&log);
    CDateSink sink(&log);
    CKQDateTimeCtrl* t = KQ_CreateDateTimeCtrl(&sink, 0);
    ASSERT_NE(t, nullptr);
    t->Create(0, tagRECT{0, 0, 120, 24}, &parent, 3);
    auto* tw = dynamic_cast<CKQQTDateTimeCtrl*>(t);
    _KQ_SYSTEMTIME st{};
    st.wHour = 9;
    st.wMinute = 5;
    t->SetTime(&st);
    EXPECT_EQ(tw->text(), QString("09:05:00"));
    st.wHour = 23;
    st.wMinute = 59;
    st.wSecond = 59;
    log.clear();
    t->SetTime(&st);
    ASSERT_EQ(log.size(), 1u);
    log.clear();
    t->SetTime(&st);   // the same value: no report
    EXPECT_TRUE(log.empty());
    tw->setCurrentSection(QDateTimeEdit::SecondSection);
    tw->stepBy(1);
    EXPECT_EQ(tw->text(), QString("23:59:00"));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("23:59:00"), std::string::npos);
    st.wHour = 24;   // invalid: unchanged, silent
    log.clear();
    t->SetTime(&st);
    EXPECT_TRUE(log.empty());
    tagRECT rc{};
    t->GetWindowRect(&rc);
    EXPECT_EQ(rc.right, 119);
    EXPECT_EQ(rc.bottom, 23);

    CKQDateTimeCtrl* d = KQ_CreateDateTimeCtrl(&sink, 1);
    d->Create(0, tagRECT{0, 30, 120, 54}, &parent, 4);
    _KQ_SYSTEMTIME dt{};
    dt.wYear = 2019;
    dt.wMonth = 3;
    dt.wDay = 7;
    d->SetDate(&dt);
    EXPECT_EQ(dynamic_cast<QDateTimeEdit*>(d)->text(), QString("2019-03-07"));
    _KQ_SYSTEMTIME out{};
    out.wHour = 11;
    out.wDayOfWeek = 6;
    out.wMilliseconds = 123;
    d->GetDate(&out);
    EXPECT_EQ(out.wYear, 2019);
    EXPECT_EQ(out.wDay, 7);
    EXPECT_EQ(out.wHour, 11);
    EXPECT_EQ(out.wDayOfWeek, 6);
    EXPECT_EQ(out.wMilliseconds, 123);

    ImageDateTimeStyle style;
    style[1] = L"bg.png";
    d->SetOriginStyle(1);
    EXPECT_EQ(d->SetSkin(&style), 0);
    EXPECT_TRUE(dynamic_cast<QWidget*>(d)->styleSheet().isEmpty());
    d->SetOriginStyle(2);
    EXPECT_EQ(d->SetSkin(&style), 1);
    EXPECT_TRUE(dynamic_cast<QWidget*>(d)->styleSheet().startsWith("QDateTimeEdit { padding: 0 8px; border-image: url("));
}

}  // namespace

// ------------------------------------------------------------------ text getters

namespace {

// Every text getter of the controls copies at most size - 1 characters and a terminator
// into the caller's buffer, and nothing at all for a size of 0 or less.
TEST(KQTextGetters, EveryGetterStaysInsideItsBufferAndTerminates)
{
    kqTestApp();
    QWidget parent;
    const tagRECT rc{0, 0, 120, 20};
    using Getter = std::function<int(wchar_t*, int)>;
    struct Row {
        const char* name;
        Getter get;
        int cutAnswer;   // the answer for a buffer of 4 characters
    };
    CKQButton* button = KQ_CreateButton(nullptr);
    button->Create(L"abcdef", KQ_WS_VISIBLE, rc, &parent, 1);
    CKQCheckBox* check = KQ_CreateCheckBox(nullptr);
    check->Create("abcdef", 0, rc, &parent, 2);
    CKQRadioBox* radio = KQ_CreateRadioBox(nullptr);
    radio->Create(L"abcdef", KQ_WS_VISIBLE, rc, &parent, 3);
    CKQEditCtrl* edit = KQ_CreateEditCtrl(nullptr);
    edit->Create(KQ_WS_VISIBLE, rc, &parent, 4, false);
    edit->SetWindowTextW(L"abcdef");
    CKQComboBox* combo = KQ_CreateComboBox(nullptr);
    combo->Create(KQ_WS_VISIBLE, rc, &parent, 5);
    combo->AddString(L"abcdef");
    CKQListBox* listBox = KQ_CreateListBox(nullptr);
    listBox->Create(KQ_WS_VISIBLE, rc, &parent, 6);
    listBox->AddString(L"abcdef");
    CKQStatic* label = KQ_CreateStatic(nullptr);
    label->Create(L"abcdef", KQ_WS_VISIBLE, rc, &parent, 7);
    CKQListCtrl* list = KQ_CreateListCtrl(nullptr);
    list->Create(0, rc, &parent, 8, false);
    list->InsertColumn(0, L"c", 0, 50, 0);
    list->InsertItem(0, L"abcdef");
    const Row rows[] = {
        {"button", [&](wchar_t* b, int n) { return button->GetWindowTextW(b, n); }, 3},
        {"check box", [&](wchar_t* b, int n) { return check->GetWindowTextW(b, n); }, 3},
        {"radio box", [&](wchar_t* b, int n) { return radio->GetWindowTextW(b, n); }, 3},
        {"edit (answers the full length)", [&](wchar_t* b, int n) { return edit->GetWindowTextW(b, n); }, 6},
        {"combo box item", [&](wchar_t* b, int n) { return combo->GetLBText(0, b, n); }, 3},
        {"list box item", [&](wchar_t* b, int n) { return listBox->GetText(0, b, n); }, 3},
        {"static text (answers 0)", [&](wchar_t* b, int n) { return label->GetStaticText(b, n); }, 0},
        {"list control cell", [&](wchar_t* b, int n) { return list->GetItemText(0, 0, b, n); }, 3},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        wchar_t buf[8];
        std::fill(std::begin(buf), std::end(buf), L'#');
        EXPECT_EQ(r.get(buf, 4), r.cutAnswer);
        EXPECT_EQ(std::wstring(buf, 5), std::wstring(L"abc\0#", 5));
        std::fill(std::begin(buf), std::end(buf), L'#');
        r.get(buf, 8);
        EXPECT_STREQ(buf, L"abcdef");
        std::fill(std::begin(buf), std::end(buf), L'#');
        for (int size : {0, -1, -100}) {
            r.get(buf, size);
            EXPECT_EQ(buf[0], L'#') << "size " << size;
        }
        r.get(nullptr, 8);   // a null buffer is not written
    }
    KQ_DestroyButton(button);
}

}  // namespace
