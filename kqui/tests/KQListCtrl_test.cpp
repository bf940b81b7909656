// The list control: rows, item data, texts, alignment, stripes, sorting, editors and the
// notifications it sends its parent window (2 click, 3 double click, 9 header click,
// 10 item changed).
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QScrollBar>

#include "KQDialogTestSupport.h"
#include "KQListCtrlTestSupport.h"

namespace {

// Centre of a cell in viewport coordinates.
QPoint cellCentre(CKQQTListCtrl* t, int r, int c)
{
    return QPoint(t->columnViewportPosition(c) + t->columnWidth(c) / 2, t->rowViewportPosition(r) + t->rowHeight(r) / 2);
}

void clickCell(CKQQTListCtrl* t, int r, int c)
{
    QWidget* vp = t->viewport();
    const QPoint p = cellCentre(t, r, c);
    kqSendMouse(vp, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
    kqSendMouse(vp, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
}

void doubleClickCell(CKQQTListCtrl* t, int r, int c)
{
    clickCell(t, r, c);
    QWidget* vp = t->viewport();
    const QPoint p = cellCentre(t, r, c);
    kqSendMouse(vp, QEvent::MouseButtonDblClick, p, Qt::LeftButton, Qt::LeftButton);
    kqSendMouse(vp, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
}

TEST(KQListCtrl, RowsItemDataAndOutOfRangeAnswers)
{
    kqTestApp();
    KQListFixture f(3);
    CKQListCtrl* l = f.list;
    wchar_t buf[8] = {};
    EXPECT_EQ(l->GetItemCount(), 0);
    EXPECT_EQ(l->GetItemData(0), 0xFFFFFFFFu);
    EXPECT_EQ(l->GetItemText(0, 0, buf, 8), -1);
    EXPECT_EQ(l->SetItemData(0, 5), 0);

    for (int i = 0; i < 3; ++i) f.addRow({L"r" + std::to_wstring(i), L"x"});
    ASSERT_EQ(l->GetItemCount(), 3);
    // Item data is 32-bit: "-1, all bits set" comes back as it went in.
    EXPECT_EQ(l->SetItemData(1, 0xFFFFFFFFu), 1);
    EXPECT_EQ(l->GetItemData(1), 0xFFFFFFFFu);
    EXPECT_EQ(l->SetItemData(2, 0x80000001u), 1);
    EXPECT_EQ(l->GetItemData(2), 0x80000001u);
    EXPECT_EQ(l->GetItemData(0), 0u);
    EXPECT_EQ(l->GetItemData(3), 0xFFFFFFFFu);
    EXPECT_EQ(l->GetItemData(-1), 0xFFFFFFFFu);
    EXPECT_EQ(l->SetItemData(3, 1), 0);

    // A row argument equal to the count appends; a smaller one replaces the first cell (and
    // its data) and still appends an empty row; a larger one fails.
    EXPECT_EQ(l->InsertItem(3, L"r3"), 3);
    EXPECT_EQ(l->GetItemCount(), 4);
    EXPECT_EQ(f.text(3, 0), L"r3");
    EXPECT_EQ(l->InsertItem(1, L"new"), 1);
    EXPECT_EQ(l->GetItemCount(), 5);
    EXPECT_EQ(f.text(1, 0), L"new");
    EXPECT_EQ(f.text(1, 1), L"x");
    EXPECT_EQ(l->GetItemData(1), 0u);
    EXPECT_EQ(f.text(4, 0), L"");
    EXPECT_EQ(l->InsertItem(6, L"no"), -1);
    EXPECT_EQ(l->GetItemCount(), 5);

    EXPECT_EQ(l->SetItemText(5, 0, L"no"), 0);
    EXPECT_EQ(l->SetItemText(0, 3, L"no"), 0);
    EXPECT_EQ(l->GetItemText(0, 3, buf, 8), -1);
    EXPECT_EQ(l->GetItemText(5, 0, buf, 8), -1);

    EXPECT_EQ(l->DeleteAllItems(), 1);
    EXPECT_EQ(l->GetItemCount(), 0);
    EXPECT_EQ(f.impl->columnCount(), 3);
}

TEST(KQListCtrl, GetItemTextStaysInsideTheBufferAndTerminates)
{
    kqTestApp();
    KQListFixture f(2);
    f.addRow({L"abcdef", L"\x4e2d\x6587"});
    struct Case {
        int size;
        int answer;
        std::wstring text;
    } cases[] = {{3, 2, L"ab"}, {7, 6, L"abcdef"}, {10, 6, L"abcdef"}, {1, 0, L""}, {0, 0, L"####"}, {-1, 0, L"####"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        wchar_t buf[12];
        std::fill(std::begin(buf), std::end(buf), L'#');
        buf[4] = 0;
        EXPECT_EQ(f.list->GetItemText(0, 0, buf, c.size), c.answer);
        EXPECT_EQ(std::wstring(buf), c.text);
        // Nothing written at or beyond the size.
        for (int i = std::max(c.size, 5); i < 12; ++i) EXPECT_EQ(buf[i], L'#');
    }
    wchar_t buf[4] = {};
    EXPECT_EQ(f.list->GetItemText(0, 1, buf, 4), 2);
    EXPECT_EQ(std::wstring(buf), L"\x4e2d\x6587");
    EXPECT_EQ(f.list->GetItemText(0, 0, nullptr, 4), 0);
}

TEST(KQListCtrl, ColumnTextAlignmentFlags)
{
    kqTestApp();
    KQListFixture f(4);
    const struct {
        unsigned flags;
        int stored;
    } cases[] = {{0x0, 0x1}, {0x5, 0x84}, {0x3, 0x2}, {0x36, 0x2382}, {0x1, 0x4}};
    for (const auto& c : cases) {
        f.list->SetColumnTextAlign(1, c.flags);
        EXPECT_EQ(f.impl->ColumnAlign(1), c.stored) << c.flags;
    }
    f.list->SetColumnTextAlign(0, 0x5);
    f.addRow({L"a", L"b", L"c"});
    EXPECT_EQ(f.impl->item(0, 0)->data(Qt::TextAlignmentRole).toInt(), 0x84);
    EXPECT_EQ(f.impl->item(0, 1)->data(Qt::TextAlignmentRole).toInt(), 0x4);
    EXPECT_FALSE(f.impl->item(0, 2)->data(Qt::TextAlignmentRole).isValid());
    // Items made before keep theirs.
    f.list->SetColumnTextAlign(0, 0x2);
    EXPECT_EQ(f.impl->item(0, 0)->data(Qt::TextAlignmentRole).toInt(), 0x84);
}

TEST(KQListCtrl, RowsAreStripedByTheirNumberWithTheSkinColours)
{
    kqTestApp();
    KQListFixture f(2, true, 20);
    CKQQTListCtrl* t = f.impl;
    delete f.list;
    f.list = KQ_CreateListCtrl(nullptr);
    t = f.impl = static_cast<CKQQTListCtrl*>(f.list);
    f.list->Create(0, tagRECT{0, 0, 300, 200}, &f.parent, 1, false);
    f.list->ShowWindow(1);
    f.list->InsertColumn(0, L"a", 0, 0, 0);
    f.list->InsertColumn(1, L"b", 0, 0, 0);
    f.addRow({L"", L""});
    f.addRow({L"", L""});
    ListCtrlStyle style;
    style[41] = L"DBDDE1";
    style[42] = L"C5CAD3";
    style.m_nHeaderHeight = 28;
    style.m_nRowHeight = 24;
    EXPECT_EQ(f.list->SetSkin(nullptr), 0);
    EXPECT_EQ(f.list->SetSkin(&style), 1);
    EXPECT_EQ(t->horizontalHeader()->height(), 28);
    f.addRow({L"", L""});
    f.addRow({L"", L""});
    f.addRow({L"", L""});
    f.list->SetRowColor(4);
    EXPECT_EQ(t->rowHeight(0), 30);
    EXPECT_EQ(t->rowHeight(2), 24);

    const QImage img = t->viewport()->grab().toImage();
    const QColor expected[] = {QColor(252, 252, 252), QColor(246, 247, 250), QColor(0xDB, 0xDD, 0xE1),
                               QColor(0xC5, 0xCA, 0xD3), QColor(230, 110, 100)};
    for (int r = 0; r < 5; ++r) {
        for (int c = 0; c < 2; ++c) {
            const QPoint p = cellCentre(t, r, c);
            EXPECT_EQ(img.pixelColor(p).rgb(), expected[r].rgb()) << "row " << r << " col " << c;
        }
    }
    // Removing a row does not restripe the rows below.
    std::set<int> rows{1};
    f.list->DeleteSelectedItems(rows);
    EXPECT_EQ(t->item(1, 0)->background().color().rgb(), QColor(0xDB, 0xDD, 0xE1).rgb());
    // A colour text that is not six hex digits gives black.
    style[41] = L"zz";
    f.list->SetSkin(&style);
    f.addRow({L""});
    EXPECT_EQ(t->item(4, 1)->background().color().rgb(), QColor(0, 0, 0).rgb());
}

TEST(KQListCtrl, ClickSelectsTheRowAndNotifiesWithTheRowData)
{
    kqTestApp();
    KQListFixture f(3);
    for (int i = 0; i < 3; ++i) f.addRow({L"r" + std::to_wstring(i), L"a", L"b"});
    f.list->SetItemData(1, 0xFFFFFFFFu);
    clickCell(f.impl, 1, 2);
    EXPECT_EQ(f.log.lines, (std::vector<std::string>{"release 1", "notify 2 row=1 col=0 data=-1 id=77"}));
    EXPECT_EQ(f.list->IsSelected(1), 1);
    EXPECT_EQ(f.list->IsSelected(0), 0);
    std::set<int> sel;
    f.list->GetSelectRow(sel);
    EXPECT_EQ(sel, (std::set<int>{1}));

    // Without a sink the click still notifies; without a parent nothing is sent.
    KQListFixture g(2, false);
    g.addRow({L"x", L"y"});
    clickCell(g.impl, 0, 1);
    EXPECT_EQ(g.log.lines, (std::vector<std::string>{"notify 2 row=0 col=0 data=0 id=77"}));
    CKQListCtrl* orphan = KQ_CreateListCtrl(nullptr);
    orphan->InsertColumn(0, L"a", 0, 0, 0);
    orphan->InsertItem(0, L"x");
    static_cast<CKQQTListCtrl*>(orphan)->emit itemDoubleClicked(static_cast<CKQQTListCtrl*>(orphan)->item(0, 0));
    delete orphan;
}

TEST(KQListCtrl, SelectionHelpersAndDeleteSelectedItems)
{
    kqTestApp();
    KQListFixture f(2);
    for (int i = 0; i < 5; ++i) f.addRow({L"r" + std::to_wstring(i), L"x"});
    f.list->SetItemSelected(nullptr, 3, true);
    EXPECT_EQ(f.impl->selectedItems().size(), 0);
    f.list->SetSelectionStyle(2);
    int dummy = 0;
    f.list->SetItemSelected(&dummy, 3, true);
    std::set<int> sel;
    f.list->GetSelectRow(sel);
    EXPECT_EQ(sel, (std::set<int>{0, 1, 2}));
    f.list->SetItemSelected(&dummy, 3, false);
    f.list->SetSelectionStyle(9);   // ignored
    EXPECT_EQ(f.impl->selectionMode(), QAbstractItemView::MultiSelection);

    f.impl->selectRow(2);
    std::set<int> rows{7};
    f.list->DeleteSelectedItems(rows);
    EXPECT_EQ(rows, (std::set<int>{2, 7}));
    EXPECT_EQ(f.list->GetItemCount(), 4);
    EXPECT_EQ(f.text(2, 0), L"r3");
}

TEST(KQListCtrl, HeaderClicksSortAndNotify)
{
    kqTestApp();
    KQListFixture f(4);
    const wchar_t* keys[] = {L"b", L"d", L"a", L"c"};
    for (int i = 0; i < 4; ++i) {
        f.addRow({L"r" + std::to_wstring(i), L"", keys[i], keys[3 - i]});
        f.list->SetItemData(i, DWORD(100 + i));
    }
    ImageProgressCtrlStyle barSkin;
    f.list->SetItemProgress(2, 1, 9, barSkin);
    QWidget* cell = f.impl->cellWidget(2, 1);
    QHeaderView* h = f.impl->horizontalHeader();
    // Sorting off: a click does nothing.
    emit h->sectionClicked(2);
    EXPECT_EQ(f.text(0, 0), L"r0");
    f.list->SetHeaderSortEnable(1);
    f.list->SetHeaderSortEnable(1);   // linked once
    emit h->sectionClicked(0);        // the first column never sorts
    EXPECT_EQ(f.text(0, 0), L"r0");
    EXPECT_EQ(f.log.count("notify 9"), 0);

    emit h->sectionClicked(2);   // descending, data follows the rows
    EXPECT_EQ(f.log.lines, (std::vector<std::string>{"notify 9 col=2 id=77"}));
    EXPECT_EQ(f.text(0, 2), L"d");
    EXPECT_EQ(f.text(3, 2), L"a");
    EXPECT_EQ(f.list->GetItemData(0), 101u);
    EXPECT_TRUE(f.impl->SortDescending());
    // Cell widgets follow their rows; the registry keeps the row they were made in.
    EXPECT_EQ(f.impl->cellWidget(3, 1), cell);
    ASSERT_EQ(f.impl->ProgressRegistry().size(), 1u);
    EXPECT_EQ(f.impl->ProgressRegistry()[0].second, 2);
    emit h->sectionClicked(3);   // the order flag is shared: ascending now
    EXPECT_EQ(f.text(0, 3), L"a");
    EXPECT_EQ(f.list->GetItemData(0), 101u);
    EXPECT_FALSE(f.impl->SortDescending());

    // Forced ascending leaves the order flag alone.
    emit h->sectionClicked(2);
    EXPECT_TRUE(f.impl->SortDescending());
    f.list->EmitHeadClickFun(2);
    EXPECT_EQ(f.text(0, 2), L"a");
    EXPECT_TRUE(f.impl->SortDescending());
    EXPECT_EQ(f.log.count("notify 9 col=2"), 3);

    // A column whose row-0 cell holds a widget does not sort.
    ImageButtonStyle none;
    f.list->AddOperateBtn(0, 3, L"", 0, none, 50, 10);
    f.log.lines.clear();
    emit h->sectionClicked(3);
    EXPECT_TRUE(f.log.lines.empty());
    EXPECT_FALSE(h->isSortIndicatorShown());

    // Disabled before the first click, EmitHeadClickFun sorts nothing.
    KQListFixture g(3);
    g.addRow({L"a", L"", L"y"});
    g.addRow({L"b", L"", L"z"});
    g.list->EmitHeadClickFun(2);
    EXPECT_EQ(g.text(0, 2), L"y");
    g.list->SetHeaderSortEnable(1);
    emit g.impl->horizontalHeader()->sectionClicked(2);   // the forced flag is still set
    EXPECT_EQ(g.text(0, 2), L"y");
    emit g.impl->horizontalHeader()->sectionClicked(2);
    EXPECT_EQ(g.text(0, 2), L"z");
}

TEST(KQListCtrl, DoubleClickOpensTheEditorOfAnEditorColumn)
{
    kqTestApp();
    KQListFixture f(3);
    for (int i = 0; i < 3; ++i) f.addRow({L"r" + std::to_wstring(i), L"name", L"x"});
    f.list->SetItemData(2, 9);
    f.list->EditorMode(1);
    doubleClickCell(f.impl, 2, 1);
    EXPECT_EQ(f.log.count("notify 3 row=2 col=1 data=0 id=77"), 1);
    EXPECT_TRUE(f.impl->isPersistentEditorOpen(f.impl->item(2, 1)));
    // The release that ends the double click is no new click.
    EXPECT_EQ(f.log.lines.back(), "release 1");
    EXPECT_EQ(f.log.lines[f.log.lines.size() - 2], "notify 3 row=2 col=1 data=0 id=77");
    doubleClickCell(f.impl, 0, 2);   // not an editor column: the open editor closes
    EXPECT_EQ(f.log.count("notify 3 row=0 col=2 data=0 id=77"), 1);
    EXPECT_FALSE(f.impl->isPersistentEditorOpen(f.impl->item(2, 1)));
    doubleClickCell(f.impl, 1, 1);
    EXPECT_TRUE(f.impl->isPersistentEditorOpen(f.impl->item(1, 1)));
    clickCell(f.impl, 2, 0);   // the click routine closes it too
    EXPECT_FALSE(f.impl->isPersistentEditorOpen(f.impl->item(1, 1)));
    EXPECT_EQ(f.log.lines.back(), "notify 2 row=2 col=0 data=9 id=77");
}

TEST(KQListCtrl, EditsOfColumnFiveAreReportedOnceAndCanBeUndone)
{
    kqTestApp();
    KQListFixture f(6, true, 30, 900);
    f.addRow({L"a", L"", L"", L"", L"", L"old"});
    f.addRow({L"b", L"", L"", L"", L"", L"other"});
    f.list->SetItemEditable(0, 5);
    f.list->SetItemEditable(1, 5);
    f.impl->item(0, 5)->setText("quiet");   // reporting starts off
    EXPECT_EQ(f.log.count("notify 10"), 0);
    doubleClickCell(f.impl, 0, 5);
    doubleClickCell(f.impl, 1, 5);
    f.impl->item(1, 5)->setText("edited");
    EXPECT_EQ(f.log.count("notify 10 row=1 col=5"), 1);
    EXPECT_EQ(f.log.count("notify 10"), 1);
    // Undo: the text the edit began with comes back without a report.
    f.list->SetItemEdit(1, 5);
    EXPECT_EQ(f.text(1, 5), L"other");
    EXPECT_EQ(f.log.count("notify 10"), 1);
    // A double click elsewhere switches reporting off.
    doubleClickCell(f.impl, 0, 1);
    f.impl->item(1, 5)->setText("again");
    EXPECT_EQ(f.log.count("notify 10"), 1);
}

TEST(KQListCtrl, HeaderTextsIconsTooltipsAndObjectName)
{
    kqTestApp();
    KQListFixture f(3);
    f.addRow({L"a", L"b"});
    EXPECT_EQ(f.list->InsertColumn(5, L"no", 0, 0, 0), -1);
    EXPECT_EQ(f.list->InsertColumn(3, L"hidden", 1, 0, 0), 3);
    EXPECT_TRUE(f.impl->isColumnHidden(3));
    f.list->SetColumnHeaderText(1, L"Name");
    f.list->SetColumnHeaderText(9, L"no");
    EXPECT_EQ(f.impl->horizontalHeaderItem(1)->text(), QString("Name"));
    f.list->SetToolTipText(0, 1, L"tip");
    EXPECT_EQ(f.impl->item(0, 1)->toolTip(), QString("tip"));
    f.list->SetObjectName(L"TaskList");
    EXPECT_EQ(f.impl->objectName(), QString("TaskList"));
    EXPECT_EQ(f.impl->horizontalHeader()->objectName(), QString("TaskList"));
    const QString png = QString::fromUtf8(REMUXEL_SCRATCH_DIR) + "/list_icon.png";
    ASSERT_TRUE(kqWriteSolidPng(png, 8, 8, Qt::red));
    f.list->SetItemIcon(0, 0, QStringToWide(png).c_str());
    EXPECT_FALSE(f.impl->item(0, 0)->icon().isNull());
    EXPECT_EQ(f.list->GetItemCount(), 1);
}

}  // namespace
