// Tree control: structure queries, bounded text getter, check-state propagation by mouse
// with the sink's calls in order, keys and double clicks.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <QTest>
#include <QTreeWidget>

#include "KQEntry.h"
#include "KQTestApp.h"
#include "KQTreeCtrl.h"

namespace {

class RecordingTreeSink : public IKQTreeCtrlEvent {
public:
    std::vector<std::string> calls;
    std::string (*name)(void*) = nullptr;

    void OnItemDbClick(void* item, POINT& pt) override
    {
        calls.push_back("dbl:" + name(item) + (pt.x > 20 ? ":right" : ":left"));
    }
    int OnItemClick(void* item, unsigned int n) override
    {
        calls.push_back("click:" + name(item) + ":" + std::to_string(n));
        return 1;
    }
    void OnItemCheckStateChanged(void* item, int checked) override
    {
        calls.push_back("changed:" + name(item) + ":" + std::to_string(checked));
    }
    void OnItemCheckBoxClick(void* item, unsigned int checkable) override
    {
        calls.push_back("box:" + name(item) + ":" + std::to_string(checkable));
    }
    void OnDlgKeyDown(unsigned int modifiers, unsigned int key) override
    {
        calls.push_back("key:" + std::to_string(modifiers) + ":" + std::to_string(key));
    }
};

std::string ItemName(void* item)
{
    return item ? static_cast<QTreeWidgetItem*>(item)->text(0).toStdString() : std::string("null");
}

class KQTreeCtrlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kqTestApp();
        m_sink.name = &ItemName;
        m_tree.reset(KQ_CreateTreeCtrl(&m_sink));
        ASSERT_NE(m_tree, nullptr);
        tagRECT rc{0, 0, 300, 400};
        ASSERT_EQ(m_tree->Create(0x10000000, rc, nullptr, 7, 1), 1);
        // A
        //   a1
        //     x
        //       deep
        //     y
        //   a2
        // B
        A = m_tree->InsertItem(L"A", KQ_TVI_ROOT, KQ_TVI_LAST);
        B = m_tree->InsertItem(L"B", KQ_TVI_ROOT, KQ_TVI_LAST);
        a1 = m_tree->InsertItem(L"a1", A, KQ_TVI_LAST);
        a2 = m_tree->InsertItem(L"a2", A, KQ_TVI_LAST);
        x = m_tree->InsertItem(L"x", a1, KQ_TVI_LAST);
        y = m_tree->InsertItem(L"y", a1, KQ_TVI_LAST);
        deep = m_tree->InsertItem(L"deep", x, KQ_TVI_LAST);
        Widget()->expandAll();
        Widget()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Widget()));
    }

    QTreeWidget* Widget() { return dynamic_cast<QTreeWidget*>(m_tree.get()); }
    QPoint CheckArea(void* item) { return Widget()->visualItemRect(static_cast<QTreeWidgetItem*>(item)).topLeft() + QPoint(8, 8); }
    void ClickBox(void* item)
    {
        QTest::mouseClick(Widget()->viewport(), Qt::LeftButton, Qt::NoModifier, CheckArea(item));
    }

    RecordingTreeSink m_sink;
    std::unique_ptr<CKQTreeCtrl> m_tree;
    void *A = nullptr, *B = nullptr, *a1 = nullptr, *a2 = nullptr, *x = nullptr, *y = nullptr, *deep = nullptr;
};

}  // namespace

TEST_F(KQTreeCtrlTest, StructureQueries)
{
    EXPECT_EQ(m_tree->GetRootItem(), A);
    EXPECT_EQ(m_tree->GetChildItem(KQ_TVI_ROOT), A);
    EXPECT_EQ(m_tree->GetChildItem(A), a1);
    EXPECT_EQ(m_tree->GetChildItem(nullptr), nullptr);
    EXPECT_EQ(m_tree->GetNextSiblingItem(A), B);
    EXPECT_EQ(m_tree->GetNextSiblingItem(B), nullptr);
    EXPECT_EQ(m_tree->GetPrevSiblingItem(a2), a1);
    EXPECT_EQ(m_tree->GetPrevSiblingItem(a1), nullptr);
    EXPECT_EQ(m_tree->GetParentItem(x), a1);
    EXPECT_EQ(m_tree->GetParentItem(A), nullptr);
    EXPECT_EQ(m_tree->GetParentItem(KQ_TVI_ROOT), nullptr);
    // Four levels: the fourth (deep) is not counted.
    EXPECT_EQ(m_tree->GetCount(), 6u);
    EXPECT_EQ(m_tree->GetChildrenCount(a1), 2u);
    EXPECT_EQ(m_tree->ItemHasChildren(KQ_TVI_ROOT), 2);
    // Inserting right after an existing child.
    void* a15 = m_tree->InsertItem(L"a1.5", A, a1);
    EXPECT_EQ(m_tree->GetNextSiblingItem(a1), a15);
    EXPECT_EQ(m_tree->GetNextSiblingItem(a15), a2);
    EXPECT_EQ(m_tree->InsertItem(L"none", nullptr, KQ_TVI_LAST), nullptr);
    // Two levels deep below the parent, not three.
    EXPECT_EQ(m_tree->FindChildItem(L"y", A), y);
    EXPECT_EQ(m_tree->FindChildItem(L"deep", A), nullptr);
    EXPECT_EQ(m_tree->FindChildItem(L"B", KQ_TVI_ROOT), B);
    EXPECT_EQ(m_tree->FindChildItem(L"y", nullptr), nullptr);

    EXPECT_EQ(m_tree->GetItemData(nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(m_tree->SetItemData(nullptr, 5), 0);
    EXPECT_EQ(m_tree->SetItemData(x, 0xDEADBEEF), 1);
    EXPECT_EQ(m_tree->GetItemData(x), 0xDEADBEEFu);
    EXPECT_EQ(m_tree->SetItemData(a2, 42), 1);
    EXPECT_EQ(m_tree->SetItemIcon(0xDEADBEEF, 1), 0);  // only a grandchild carries it
    EXPECT_EQ(m_tree->SetItemIcon(42, 0), 1);

    EXPECT_EQ(m_tree->DeleteItem(a1), 1);
    EXPECT_EQ(m_tree->GetChildItem(A), a15);
    EXPECT_EQ(m_tree->DeleteItem(nullptr), 0);
    EXPECT_EQ(m_tree->DeleteAllItems(), 1);
    EXPECT_EQ(m_tree->GetRootItem(), nullptr);
    EXPECT_EQ(m_tree->IsAllItemCheck(), 0);
}

TEST_F(KQTreeCtrlTest, TextGetterStaysInsideBuffer)
{
    void* item = m_tree->InsertItem(L"Kanal \x4e00\x4e8c", KQ_TVI_ROOT, KQ_TVI_LAST);
    wchar_t buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), L'#');
    EXPECT_EQ(m_tree->GetTreeItemText(item, buffer, 5), 4);
    EXPECT_EQ(std::wstring(buffer), L"Kana");
    EXPECT_EQ(buffer[5], L'#');
    EXPECT_EQ(m_tree->GetTreeItemText(item, buffer, 8), 7);
    EXPECT_EQ(std::wstring(buffer), L"Kanal \x4e00");
    wchar_t whole[32];
    EXPECT_EQ(m_tree->GetTreeItemText(item, whole, 32), 8);
    EXPECT_EQ(std::wstring(whole), L"Kanal \x4e00\x4e8c");
    EXPECT_EQ(m_tree->GetTreeItemText(KQ_TVI_ROOT, whole, 32), 1);
    EXPECT_EQ(std::wstring(whole), L"A");
    EXPECT_EQ(m_tree->GetTreeItemText(nullptr, whole, 32), -1);
    EXPECT_EQ(m_tree->GetTreeItemText(item, whole, 0), 0);
}

TEST_F(KQTreeCtrlTest, CheckPropagationByMouse)
{
    ClickBox(x);
    EXPECT_EQ(m_sink.calls, (std::vector<std::string>{"box:x:1", "changed:x:1", "changed:deep:1"}));
    EXPECT_EQ(m_tree->GetCheck(a1), 0);

    m_sink.calls.clear();
    ClickBox(y);  // all of a1's children checked: a1 follows; a2 is not, so A stays
    EXPECT_EQ(m_sink.calls, (std::vector<std::string>{"box:y:1", "changed:y:1", "changed:a1:1"}));
    EXPECT_EQ(m_tree->GetCheck(A), 0);

    m_sink.calls.clear();
    ClickBox(a2);
    EXPECT_EQ(m_sink.calls, (std::vector<std::string>{"box:a2:1", "changed:a2:1", "changed:A:1"}));

    m_sink.calls.clear();
    ClickBox(deep);  // unchecking a leaf unchecks every ancestor
    EXPECT_EQ(m_sink.calls,
              (std::vector<std::string>{"box:deep:1", "changed:deep:0", "changed:x:0", "changed:a1:0", "changed:A:0"}));
    EXPECT_EQ(m_tree->GetCheck(y), 1);

    m_sink.calls.clear();
    ClickBox(A);  // checking a parent checks every descendant
    EXPECT_EQ(m_sink.calls, (std::vector<std::string>{"box:A:1", "changed:A:1", "changed:a1:1", "changed:x:1",
                                                      "changed:deep:1"}));
    EXPECT_EQ(m_tree->GetCheck(deep), 1);

    // SetCheck is silent and does not propagate.
    m_sink.calls.clear();
    EXPECT_EQ(m_tree->SetCheck(x, 0), 1);
    EXPECT_TRUE(m_sink.calls.empty());
    EXPECT_EQ(m_tree->GetCheck(a1), 1);
    EXPECT_EQ(m_tree->GetCheck(deep), 1);
    EXPECT_EQ(m_tree->SetCheck(nullptr, 1), 0);

    // SetAllItemCheck reports each change.
    m_tree->SetAllItemCheck(1);
    EXPECT_EQ(m_tree->IsAllItemCheck(), 1);
    m_tree->SetAllItemCheck(0);
    EXPECT_EQ(m_tree->IsAllItemCheck(), 0);
    EXPECT_GE(m_sink.calls.size(), 7u);
}

TEST_F(KQTreeCtrlTest, ClicksKeysAndHighlights)
{
    const QRect rc = Widget()->visualItemRect(static_cast<QTreeWidgetItem*>(a2));
    QTest::mouseClick(Widget()->viewport(), Qt::LeftButton, Qt::NoModifier, rc.center());
    EXPECT_EQ(m_sink.calls, (std::vector<std::string>{"click:a2:0"}));

    m_sink.calls.clear();
    QTest::mouseDClick(Widget()->viewport(), Qt::LeftButton, Qt::NoModifier, rc.center());
    ASSERT_FALSE(m_sink.calls.empty());
    EXPECT_EQ(m_sink.calls.back(), "dbl:a2:right");
    m_sink.calls.clear();
    QTest::mouseDClick(Widget()->viewport(), Qt::RightButton, Qt::NoModifier, rc.center());
    for (const std::string& call : m_sink.calls) EXPECT_EQ(call.rfind("dbl:", 0), std::string::npos);

    // Keys are reported as virtual-key codes and do not move the selection.
    m_sink.calls.clear();
    Widget()->setCurrentItem(static_cast<QTreeWidgetItem*>(a2));
    QTest::keyClick(Widget(), Qt::Key_Down);
    QTest::keyClick(Widget(), Qt::Key_Escape, Qt::ShiftModifier);
    QTest::keyClick(Widget(), Qt::Key_F1, Qt::ControlModifier | Qt::AltModifier);
    QTest::keyClick(Widget(), Qt::Key_Right);
    // QTest presses the modifier keys themselves first: every press is reported.
    EXPECT_EQ(m_sink.calls, (std::vector<std::string>{"key:0:0", "key:16:0", "key:16:27", "key:17:0", "key:19:0",
                                                      "key:19:112", "key:0:39"}));
    EXPECT_EQ(Widget()->currentItem(), static_cast<QTreeWidgetItem*>(a2));

    // Highlights: second text colour, no item events.
    m_sink.calls.clear();
    m_tree->SetItemHilight(y, 1);
    EXPECT_EQ(m_tree->IsItemHilight(y), 1);
    EXPECT_EQ(m_tree->IsAnyChildItemHilight(a1), 1);
    EXPECT_EQ(m_tree->IsAnyChildItemHilight(A), 0);
    EXPECT_EQ(static_cast<QTreeWidgetItem*>(y)->foreground(0).color(), QColor(0, 255, 0));
    m_tree->SetItemHilight(y, 0);
    EXPECT_EQ(m_tree->IsItemHilight(y), 0);
    EXPECT_TRUE(m_sink.calls.empty());
    m_tree->SetItemHilight(y, 1);
    EXPECT_EQ(m_tree->DeleteItem(a1), 1);
    EXPECT_EQ(m_tree->IsAnyChildItemHilight(A), 0);
}
