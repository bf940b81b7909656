// The view (background, border colour, rows of child widgets, clicks, dispatch) and the
// pop-up menu (ids of picked items).
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QPushButton>

#include "CKQQTView.h"
#include "KQControlHelpers.h"
#include "KQCustomEvent.h"
#include "KQDialogTestSupport.h"

namespace {

// Records each callback it overrides as a name with up to two numbers, in arrival order, so a test
// can clear the list, trigger something and compare exactly what came back.
class CViewSink : public IKQViewEvent {
    KQ_DECLARE_MESSAGE_MAP()
public:
    std::vector<KQSinkCall> calls;
    int OnCreate() override { calls.push_back({"create"}); return 0; }
    void OnDestroy() override { calls.push_back({"destroy"}); }
    void OnSize(unsigned, int cx, int cy) override { calls.push_back({"size", cx, cy}); }
    void OnLButtonDown(unsigned, tagPOINT pt) override { calls.push_back({"down", pt.x, pt.y}); }
    void OnLButtonDblClk(unsigned, tagPOINT pt) override { calls.push_back({"dbl", pt.x, pt.y}); }
    // Not an override: the message map below is what ties this handler to command 2.
    void OnCmd() { calls.push_back({"cmd"}); }
};

KQ_BEGIN_MESSAGE_MAP(CViewSink)
    KQ_ON_COMMAND(2, OnCmd)
KQ_END_MESSAGE_MAP()

TEST(KQView, BackgroundColoursAndBorder)
{
    kqTestApp();
    CKQView* view = KQ_CreateView(nullptr);
    // The interface pointer and the widget are two faces of one object, so deleting w at the end
    // also ends view.
    auto* w = dynamic_cast<CKQQTView*>(view);
    ASSERT_NE(w, nullptr);
    w->resize(40, 30);
    EXPECT_EQ(kqPixel(w, 20, 15).rgb(), QColor(92, 101, 118).rgb());
    // Colours are packed with red in the lowest byte: 0x00FF0000 has FF in the blue place and
    // paints as (0, 0, 255).
    view->SetBGClr(0x00FF0000u);
    EXPECT_EQ(kqPixel(w, 20, 15).rgb(), QColor(0, 0, 255).rgb());
    // The top byte is transparency, not opacity: 0x80 is 128, which leaves an alpha of 255 - 128 =
    // 127.
    view->SetBGClr(0x800000FFu);
    // Rendered onto a transparent image, the fill keeps its transparency.
    QImage img(40, 30, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    // Without DrawWindowBackground in the flags, Qt puts no palette background under the view, so
    // the pixel read next holds only what the view itself paints.
    w->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    QColor c = img.pixelColor(20, 15);
    EXPECT_EQ(c.red(), 255);
    EXPECT_EQ(c.blue(), 0);
    EXPECT_NEAR(c.alpha(), 127, 1);
    view->SetBGClr(0x00112233u);
    w->SetBorder(0x000000FFu, 1);
    EXPECT_EQ(kqPixel(w, 0, 0).rgb(), QColor(255, 0, 0).rgb());
    // (39, 29) is the last pixel of a 40 by 30 widget, so the border must reach the far corner; at
    // width 1 the fill already shows at (1, 1).
    EXPECT_EQ(kqPixel(w, 39, 29).rgb(), QColor(255, 0, 0).rgb());
    EXPECT_EQ(kqPixel(w, 1, 1).rgb(), QColor(0x33, 0x22, 0x11).rgb());
    KQ_DestroyView(view);   // nothing: the parent owns views
    delete w;
}

TEST(KQView, RowsOfChildWidgets)
{
    kqTestApp();
    CKQQTView view(nullptr);
    // Set before the first widget is added, because the row's y position is read back from the
    // geometry of each one.
    view.m_nRowTop = 7;
    QPushButton* b[3];
    for (auto& btn : b) {
        btn = new QPushButton;
        btn->resize(16, 10);
        view.AddButton(btn);
    }
    EXPECT_EQ(b[0]->geometry(), QRect(10, 7, 16, 10));
    // A row starts at x = 10 and leaves 9 pixels between widgets: 10 + 16 + 9 = 35, then 35 + 16 +
    // 9 = 60.
    EXPECT_EQ(b[1]->geometry(), QRect(35, 7, 16, 10));
    EXPECT_EQ(b[2]->geometry(), QRect(60, 7, 16, 10));
    EXPECT_EQ(b[2]->parentWidget(), &view);
    auto* radio = new QPushButton;
    radio->resize(5, 5);
    view.AddRadioBox(radio);   // rows are independent
    EXPECT_EQ(radio->geometry(), QRect(10, 7, 5, 5));
    // A deleted widget leaves the row: the next one follows the last that still exists.
    delete b[2];
    auto* next = new QPushButton;
    next->resize(16, 10);
    view.AddButton(next);
    // b[1] is now the last one left and ends at 35 + 16 = 51, so the new button takes 51 + 9 = 60,
    // the place b[2] had.
    EXPECT_EQ(next->geometry(), QRect(60, 7, 16, 10));
}

TEST(KQView, CreateMoveClicksAndDispatch)
{
    kqTestApp();
    QWidget parent;
    parent.resize(300, 200);
    parent.show();
    CViewSink sink;
    CKQView* view = KQ_CreateView(&sink);
    auto* w = static_cast<QWidget*>(sink.GetUIWnd());
    // The sink must hand out the address of the QWidget part of the view, which dynamic_cast finds
    // from the interface pointer.
    ASSERT_EQ(w, dynamic_cast<QWidget*>(view));
    ASSERT_EQ(view->GetUIWnd(), w);

    // The view counts the right and bottom edges as inside: 119 - 20 + 1 = 100 wide and 59 - 30 +
    // 1 = 30 high.
    tagRECT rc{20, 30, 119, 59};
    EXPECT_EQ(view->Create(nullptr, L"title", 0, rc, &parent, 77), 1);
    EXPECT_FALSE(w->isVisible());   // no visible bit: hidden, OnCreate all the same
    ASSERT_FALSE(sink.calls.empty());
    EXPECT_EQ(sink.calls.back().name, "create");
    EXPECT_EQ(w->geometry(), QRect(20, 30, 100, 30));
    view->ShowWindow(1);

    tagRECT move{20, 30, 119, 59};
    view->MoveWindow(&move);
    EXPECT_EQ(w->size(), QSize(100, 30));
    EXPECT_TRUE(w->isVisible());

    sink.calls.clear();
    kqSendMouse(w, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton);
    kqSendMouse(w, QEvent::MouseButtonDblClick, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton);
    kqSendMouse(w, QEvent::MouseButtonPress, QPoint(5, 5), Qt::RightButton, Qt::RightButton);
    // Two calls for three events: the right button press is not reported.
    ASSERT_EQ(sink.calls.size(), 2u);
    EXPECT_EQ(sink.calls[0].name, "down");
    // The view sits at (20, 30) in its parent, so a press at (5, 5) arrives as (25, 35). The
    // double click below keeps the view's own coordinates.
    EXPECT_EQ(sink.calls[0].a, 25);   // in the parent's coordinates
    EXPECT_EQ(sink.calls[0].b, 35);
    EXPECT_EQ(sink.calls[1].name, "dbl");
    EXPECT_EQ(sink.calls[1].a, 5);

    // Framework messages reach the map; command 2 does not close anything here.
    sink.calls.clear();
    // The last argument is the command id, which the map matches against KQ_ON_COMMAND(2, OnCmd).
    CKQCustomEvent cmd(KQ_MSG_COMMAND, 0, nullptr, 2);
    QCoreApplication::sendEvent(w, &cmd);
    ASSERT_EQ(sink.calls.size(), 1u);
    EXPECT_EQ(sink.calls[0].name, "cmd");
    EXPECT_TRUE(w->isVisible());
    // An event of another user type is not read as a framework message.
    sink.calls.clear();
    // registerEventType hands out an unused number in Qt's user range, so this event differs from
    // the framework's only by its type.
    QEvent foreign(QEvent::Type(QEvent::registerEventType()));
    QCoreApplication::sendEvent(w, &foreign);
    EXPECT_TRUE(sink.calls.empty());

    // A control inside the view reports through the same path.
    sink.calls.clear();
    auto* control = new QWidget(w);   // owned by the view
    KQ_SendCommandToParent(control, 2);
    QWidget orphan;
    KQ_SendCommandToParent(&orphan, 2);   // no parent: nothing is sent
    ASSERT_EQ(sink.calls.size(), 1u);
    EXPECT_EQ(sink.calls[0].name, "cmd");
    // The same rectangle gives two sizes: KQ_MoveRect includes the right and bottom edges (100 by
    // 30), KQ_CreateRect leaves them out (99 by 29). Swapping the helpers shifts a control's size
    // by one pixel.
    EXPECT_EQ(KQ_MoveRect(tagRECT{0, 0, 99, 29}), QRect(0, 0, 100, 30));
    EXPECT_EQ(KQ_CreateRect(tagRECT{0, 0, 99, 29}), QRect(0, 0, 99, 29));

    // Rounded corners take effect at the next resize.
    view->SetRoundCornerRadius(6);
    EXPECT_TRUE(w->mask().isEmpty());
    // This form takes a width and a height, and the size really changes from 100 by 30, which is
    // what makes the view build its mask. The corner is then cut away while the centre stays.
    view->MoveWindow(20, 30, 60, 40);
    EXPECT_FALSE(w->mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(w->mask().contains(QPoint(30, 20)));

    sink.calls.clear();
    // The parent was declared before the sink and so outlives it. Deleting the view here lets its
    // last callback reach a sink that still exists.
    delete w;   // the parent would do this
    ASSERT_EQ(sink.calls.size(), 1u);
    EXPECT_EQ(sink.calls[0].name, "destroy");
    // The sink's widget pointer is cleared with the view, so it does not dangle.
    EXPECT_EQ(sink.GetUIWnd(), nullptr);
}

// Keeps every reported id in order, so a missing, repeated or unwanted pick shows up in the
// comparison.
class CMenuSink : public IKQMenuEvent {
public:
    std::vector<int> picks;
    void Menu_OnAction(int id) override { picks.push_back(id); }
};

TEST(KQMenu, LeftReleaseOnAnItemReportsItsId)
{
    kqTestApp();
    CMenuSink sink;
    CKQMenu* menu = KQ_CreateMenu(&sink);
    auto* m = dynamic_cast<QMenu*>(menu);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(menu->SetSkin(), 0);
    auto* help = static_cast<QAction*>(menu->AddAction(L"Help \x4E2D", 1300));
    menu->AddSeparator();
    auto* about = static_cast<QAction*>(menu->AddAction(L"About", 1301));
    auto* sub = static_cast<QMenu*>(menu->AddMenu(L"More"));
    ASSERT_NE(sub, nullptr);
    // U+4E2D lies outside Latin-1, so the text survives only if the wide string is converted as a
    // whole.
    EXPECT_EQ(help->text(), QString::fromWCharArray(L"Help \x4E2D"));
    menu->Popup(10, 10);
    // The item positions used below are read once the menu is up and laid out.
    ASSERT_TRUE(kqWaitFor([&] { return m->isVisible(); }));

    const QPoint onAbout = m->actionGeometry(about).center();
    kqSendMouse(m, QEvent::MouseButtonRelease, onAbout, Qt::RightButton, Qt::NoButton);
    EXPECT_TRUE(sink.picks.empty());
    QAction* separator = nullptr;
    // The separator's action is looked up by its flag, as the AddSeparator call above kept no
    // result.
    for (QAction* a : m->actions())
        if (a->isSeparator()) separator = a;
    ASSERT_NE(separator, nullptr);
    kqSendMouse(m, QEvent::MouseButtonRelease, m->actionGeometry(separator).center(), Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(sink.picks.empty());
    // A click: the item under the mouse, pressed and released.
    kqSendMouse(m, QEvent::MouseMove, onAbout, Qt::NoButton, Qt::NoButton);
    kqSendMouse(m, QEvent::MouseButtonPress, onAbout, Qt::LeftButton, Qt::LeftButton);
    kqSendMouse(m, QEvent::MouseButtonRelease, onAbout, Qt::LeftButton, Qt::NoButton);
    // Exactly one entry: the right button and separator releases added nothing, and a full click
    // reports its item once, not twice.
    EXPECT_EQ(sink.picks, std::vector<int>{1301});
    // The click also closes the menu; the test waits for that before deleting it.
    ASSERT_TRUE(kqWaitFor([&] { return !m->isVisible(); }));
    delete m;
}

}  // namespace
