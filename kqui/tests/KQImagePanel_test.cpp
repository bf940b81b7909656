// Image panel: duplicate items, thumbnail placement (centring, margins, spacing) seen in
// pixel probes, hover and double-click selection, and indexes reset when the list changes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <string>
#include <vector>

#include "KQEntry.h"
#include "KQTestApp.h"
#include "imagepanel/CKQQTImagePanel.h"

namespace {

struct PanelSink : IKQImagePanelEvent {
    std::vector<std::wstring> played;
    void IMGPNL_OnPlayImage(const wchar_t* pPath) override { played.emplace_back(pPath ? pPath : L"(null)"); }
};

void Send(QWidget* w, QEvent::Type type, QPoint pt)
{
    QMouseEvent ev(type, QPointF(pt), w->mapToGlobal(QPointF(pt)), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                   type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &ev);
}

class ImagePanelTest : public ::testing::Test {
protected:
    // The application exists before the widget members are built.
    QApplication* app = kqTestApp();
    void SetUp() override
    {
        kqTestApp();
        dir = QString(REMUXEL_SCRATCH_DIR) + "/imagepanel/";
        QDir().mkpath(dir);
        kqWriteSolidPng(dir + "a.png", 20, 10, QColor(0, 200, 0));
        kqWriteSolidPng(dir + "b.png", 20, 10, QColor(200, 0, 0));
        kqWriteSolidPng(dir + "c.png", 20, 10, QColor(0, 0, 200));
        panel = dynamic_cast<CKQQTImagePanel*>(KQ_CreateImagePanel(&sink));
        ASSERT_NE(panel, nullptr);
        tagRECT rc{0, 0, 700, 80};   // thumbnail area 500 wide
        EXPECT_EQ(panel->Create(L"", rc, &parent, 1), 1);
        UIImagePanelStyle style;
        style[12] = L"102030";
        style.nThumbHeight = 50;
        style.nThumbWidth = 100;
        style.nMarginWidth = 3;
        style.nMarginHeight = 3;
        style.nSpacing = 3;
        EXPECT_EQ(panel->SetSkin(&style), 1);
        EXPECT_EQ(panel->SetSkin(nullptr), 0);
    }
    void TearDown() override { delete static_cast<CKQImagePanel*>(panel); }
    std::wstring W(const QString& s) { return s.toStdWString(); }
    int Add(const QString& file, const QString& name)
    {
        return panel->AddItem(W(dir + file).c_str(), W(name).c_str(), L"JPG", L"10:00", L"10:05");
    }
    QString dir;
    PanelSink sink;
    QWidget parent;
    CKQQTImagePanel* panel = nullptr;
};

TEST_F(ImagePanelTest, DuplicatesPlacementAndDrawing)
{
    EXPECT_EQ(Add("a.png", "a"), 1);
    EXPECT_EQ(Add("a.png", "a"), 0);
    EXPECT_EQ(Add("a.png", "a2"), 1);
    EXPECT_EQ(panel->GetCount(), 2);
    panel->DelByItemName(L"a2");
    EXPECT_EQ(Add("b.png", "b"), 1);
    EXPECT_EQ(Add("c.png", "c"), 1);
    // Total 3 x 100 + 2 x 3 + 2 x 3 = 312 in 500: centred by 94, plus the 3-pixel margin.
    EXPECT_EQ(panel->ItemRect(0), QRect(97, 3, 100, 50));
    EXPECT_EQ(panel->ItemRect(1), QRect(200, 3, 100, 50));
    EXPECT_EQ(panel->ItemRect(2), QRect(303, 3, 100, 50));
    const QImage img = panel->grab().toImage();
    EXPECT_EQ(QColor(img.pixel(50, 20)), QColor(0x10, 0x20, 0x30));   // background
    EXPECT_EQ(QColor(img.pixel(147, 28)), QColor(0, 200, 0));
    EXPECT_EQ(QColor(img.pixel(250, 28)), QColor(200, 0, 0));
    EXPECT_EQ(QColor(img.pixel(353, 28)), QColor(0, 0, 200));
    EXPECT_EQ(QColor(img.pixel(650, 70)), QColor(92, 101, 118));       // information box
    // Scroll bar under the strip; no scrolling needed.
    auto* bar = panel->findChild<QScrollBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->geometry(), QRect(0, 65, 500, 15));
    EXPECT_EQ(bar->maximum(), 0);
    for (int i = 0; i < 3; ++i) Add("a.png", QString("more%1").arg(i));
    EXPECT_EQ(bar->maximum(), 6 * 100 + 5 * 3 + 6 - 500);
}

TEST_F(ImagePanelTest, HoverDoubleClickAndStaleIndexes)
{
    Add("a.png", "a");
    Add("b.png", "b");
    Send(panel, QEvent::MouseMove, QPoint(50, 20));
    EXPECT_EQ(panel->HoverIndex(), -1);
    panel->grab();
    EXPECT_TRUE(panel->ValueText(1).isEmpty());
    Send(panel, QEvent::MouseMove, QPoint(260, 20));
    EXPECT_EQ(panel->HoverIndex(), 1);
    panel->grab();
    EXPECT_EQ(panel->ValueText(1), QString("b"));
    EXPECT_EQ(panel->GetHotImagePath(), nullptr);

    Send(panel, QEvent::MouseButtonDblClick, QPoint(260, 20));
    ASSERT_EQ(sink.played.size(), 1u);
    EXPECT_EQ(sink.played[0], W(dir + "b.png"));
    ASSERT_NE(panel->GetHotImagePath(), nullptr);
    EXPECT_EQ(std::wstring(panel->GetHotImagePath()), W(dir + "b.png"));
    // Selected frame: the thumbnail's edge in the selection colour.
    const QImage img = panel->grab().toImage();
    const QRect rc = panel->ItemRect(1);
    EXPECT_EQ(QColor(img.pixel(rc.left(), rc.center().y())), QColor(69, 136, 255));

    // Removing an item renumbers the list: hover and selection no longer name anything.
    panel->DelByItemName(L"a");
    EXPECT_EQ(panel->GetHotImagePath(), nullptr);
    EXPECT_EQ(panel->SelectedIndex(), -1);
    panel->grab();   // paints without reading a stale index

    // A double click beside every thumbnail deselects and reports nothing.
    Send(panel, QEvent::MouseButtonDblClick, QPoint(5, 60));
    EXPECT_EQ(panel->SelectedIndex(), -1);
    EXPECT_EQ(sink.played.size(), 1u);
    panel->ClearItems();
    EXPECT_EQ(panel->GetCount(), 0);
}

}  // namespace
