// Widgets in list cells: progress bars and their renumbering when the task list deletes a
// row, operate buttons and the order of what a click raises, check boxes with the header
// box, and picture cells.
#include <gtest/gtest.h>

#include <functional>

#include "CKQQTView.h"
#include "KQDialogTestSupport.h"
#include "KQListCells.h"
#include "KQListCtrlTestSupport.h"

namespace {

CKQListCellProgress* barIn(CKQQTListCtrl* t, int r, int c)
{
    QWidget* cell = t->cellWidget(r, c);
    return cell ? cell->findChild<CKQListCellProgress*>() : nullptr;
}

TEST(KQListCells, OperateProgressBarsAreCentredAndFoundByRowAndId)
{
    kqTestApp();
    KQListFixture f(4, true, 27);
    for (int i = 0; i < 3; ++i) f.addRow({L"task" + std::to_wstring(i)});
    ImageButtonStyle none;
    f.list->AddOperateBtn(0, 2, L"", 5, none, 270, 23);
    CKQListCellProgress* bar = barIn(f.impl, 0, 2);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->geometry(), QRect(10, 2, 270, 23));
    EXPECT_EQ(bar->GetDlgCtrlID(), 1222);
    EXPECT_EQ(bar->GetPos(), 0);
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 100);
    EXPECT_TRUE(bar->isVisible());

    bar->hide();
    f.list->SetItemShow(0, 2, 5, true);   // the passed id is not the bar's
    EXPECT_TRUE(bar->isHidden());
    f.list->SetItemShow(0, 2, 1222, true);
    EXPECT_FALSE(bar->isHidden());

    // Any other column: an empty container, nothing registered.
    f.list->AddOperateBtn(1, 3, L"", 5, none, 270, 23);
    ASSERT_NE(f.impl->cellWidget(1, 3), nullptr);
    EXPECT_EQ(barIn(f.impl, 1, 3), nullptr);
    EXPECT_EQ(f.impl->ProgressRegistry().size(), 1u);

    f.list->SetProgress(0, 40);
    EXPECT_EQ(bar->GetPos(), 40);
    f.list->SetProgress(1, 70);   // no bar in row 1
    EXPECT_EQ(bar->GetPos(), 40);

    // A skinned bar of the given id, 100 x 16, centred in the row.
    ImageProgressCtrlStyle skin;
    skin[0] = L"fill.png";
    f.list->SetItemProgress(2, 1, 31, skin);
    CKQListCellProgress* bar2 = barIn(f.impl, 2, 1);
    ASSERT_NE(bar2, nullptr);
    EXPECT_EQ(bar2->geometry(), QRect(10, 5, 100, 16));
    EXPECT_EQ(bar2->GetDlgCtrlID(), 31);
    EXPECT_TRUE(bar2->styleSheet().contains("fill.png"));
    f.list->SetProgress(2, 55);
    EXPECT_EQ(bar2->GetPos(), 55);

    EXPECT_EQ(f.list->DeleteAllItems(), 1);
    EXPECT_TRUE(f.impl->ProgressRegistry().empty());
    f.list->SetProgress(0, 10);   // nothing left to find
}

TEST(KQListCells, DeletingATaskRowKeepsTheLaterBarsOnTheirRows)
{
    kqTestApp();
    KQListFixture f(4, true, 27);
    ImageButtonStyle none;
    for (int i = 0; i < 4; ++i) {
        f.addRow({L"task" + std::to_wstring(i), L"in.mvq", L"", L"Waiting"});
        f.list->AddOperateBtn(i, 2, L"", 0, none, 150, 23);
        f.list->SetProgress(i, 10 * (i + 1));
    }
    // Not the progress column, or another id: nothing happens.
    f.list->DeleteOperateBtn(1, 3, 1222);
    f.list->DeleteOperateBtn(1, 2, 7);
    EXPECT_EQ(f.impl->ProgressRegistry().size(), 4u);

    // The task list's delete: the bar first, then the selected row.
    CKQListCellProgress* doomed = barIn(f.impl, 1, 2);
    QPointer<CKQListCellProgress> watch(doomed);
    f.list->DeleteOperateBtn(1, 2, 1222);
    EXPECT_TRUE(watch.isNull());
    f.impl->selectRow(1);
    std::set<int> rows;
    f.list->DeleteSelectedItems(rows);
    ASSERT_EQ(f.list->GetItemCount(), 3);
    EXPECT_EQ(f.text(1, 0), L"task2");

    std::map<int, int> rowOfPos;
    for (auto& [bar, row] : f.impl->ProgressRegistry()) rowOfPos[bar->GetPos()] = row;
    EXPECT_EQ(rowOfPos, (std::map<int, int>{{10, 0}, {30, 1}, {40, 2}}));
    // The registry's rows are the rows the bars are shown in.
    for (int r = 0; r < 3; ++r) {
        f.list->SetProgress(r, 60 + r);
        ASSERT_NE(barIn(f.impl, r, 2), nullptr);
        EXPECT_EQ(barIn(f.impl, r, 2)->GetPos(), 60 + r) << "row " << r;
    }
    // Deleting the last row, then the first.
    f.list->DeleteOperateBtn(2, 2, 1222);
    f.impl->selectRow(2);
    rows.clear();
    f.list->DeleteSelectedItems(rows);
    f.list->DeleteOperateBtn(0, 2, 1222);
    f.impl->selectRow(0);
    rows.clear();
    f.list->DeleteSelectedItems(rows);
    ASSERT_EQ(f.list->GetItemCount(), 1);
    f.list->SetProgress(0, 99);
    EXPECT_EQ(barIn(f.impl, 0, 2)->GetPos(), 99);
    EXPECT_EQ(f.text(0, 0), L"task2");
}

TEST(KQListCells, RemovedRowsLeaveNoStaleBarBehind)
{
    kqTestApp();
    KQListFixture f(4, true, 27);
    ImageButtonStyle none;
    for (int i = 0; i < 2; ++i) {
        f.addRow({L"t" + std::to_wstring(i)});
        f.list->AddOperateBtn(i, 2, L"", 0, none, 100, 20);
    }
    // Removed without DeleteOperateBtn: once Qt has deleted the row's widgets, the
    // registry neither answers for them nor touches them.
    f.impl->selectRow(0);
    std::set<int> rows;
    f.list->DeleteSelectedItems(rows);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(f.impl->ProgressRegistry().size(), 1u);
    // The remaining bar, shown in row 0, keeps its registered row 1.
    CKQListCellProgress* bar = barIn(f.impl, 0, 2);
    ASSERT_NE(bar, nullptr);
    f.list->SetProgress(0, 50);
    EXPECT_EQ(bar->GetPos(), 0);
    f.list->SetProgress(1, 50);
    EXPECT_EQ(bar->GetPos(), 50);
    // Deleting row 0's bar finds only the deleted one's stale entry and renumbers the other.
    f.list->DeleteOperateBtn(0, 2, 1222);
    f.list->SetProgress(0, 60);
    EXPECT_EQ(bar->GetPos(), 60);
}

TEST(KQListCells, OperateButtonClickSelectsNotifiesCallsTheSinkThenCommands)
{
    kqTestApp();
    KQListFixture f(4, true, 30);
    for (int i = 0; i < 5; ++i) f.addRow({L"r" + std::to_wstring(i), L"x"});
    f.list->SetItemData(4, 44);
    ImageButtonStyle s1, s2, s3;
    f.list->SetItemWidget(4, 3, L"A", nullptr, L"C", s1, s2, s3);
    QList<CKQListCellButton*> btns = f.impl->cellWidget(4, 3)->findChildren<CKQListCellButton*>();
    ASSERT_EQ(btns.size(), 2);
    std::sort(btns.begin(), btns.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
    EXPECT_EQ(btns[0]->GetDlgCtrlID(), 2137);
    EXPECT_EQ(btns[0]->geometry(), QRect(10, 3, 24, 24));
    EXPECT_EQ(btns[0]->toolTip(), QString("A"));
    EXPECT_EQ(btns[1]->GetDlgCtrlID(), 2135);
    EXPECT_EQ(btns[1]->geometry(), QRect(43, 3, 24, 24));
    EXPECT_EQ(btns[1]->toolTip(), QString("C"));

    btns[1]->click();
    EXPECT_EQ(f.log.lines, (std::vector<std::string>{"notify 2 row=4 col=0 data=44 id=77", "button 2135 row=4",
                                                     "msg 273 code=0 data=null id=2135"}));
    EXPECT_EQ(f.list->IsSelected(4), 1);

    f.list->SetBtnEnable(4, false);
    EXPECT_FALSE(btns[0]->isEnabled());
    EXPECT_FALSE(btns[1]->isEnabled());
    f.list->SetItemShow(4, 3, 2135, false);
    EXPECT_TRUE(btns[1]->isHidden());
    EXPECT_FALSE(btns[0]->isHidden());
}

TEST(KQListCells, RowCheckBoxesAndTheHeaderBox)
{
    kqTestApp();
    KQListFixture f(3, true, 30);
    ImageRadioBox box;
    EXPECT_EQ(f.list->IsCheck(0), 0);
    EXPECT_EQ(f.list->SetCheck(0, 1), 0);
    f.list->SetAllCheck(1);   // no header box yet: nothing
    for (int i = 0; i < 3; ++i) {
        f.addRow({L"r" + std::to_wstring(i)});
        f.list->SetItemCheckWidget(i, 1, box);
    }
    EXPECT_EQ(f.list->InsertColumnCheck(0, box), 0);
    auto* header = f.impl->HeaderCheckCell()->findChild<CKQListCellCheck*>();
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->y(), (30 - 16) / 2);
    CKQListCellCheck* rowBox[3];
    for (int i = 0; i < 3; ++i) {
        rowBox[i] = f.impl->cellWidget(i, 1)->findChild<CKQListCellCheck*>();
        ASSERT_NE(rowBox[i], nullptr);
        EXPECT_EQ(rowBox[i]->geometry(), QRect(10, 7, 16, 16));
    }
    auto toggle = [](QWidget* w) { kqSendMouse(w, QEvent::MouseButtonRelease, QPoint(5, 5), Qt::LeftButton, Qt::NoButton); };

    EXPECT_EQ(f.list->SetCheck(0, 1), 1);
    EXPECT_EQ(f.list->SetCheck(1, 1), 1);
    EXPECT_TRUE(f.log.lines.empty());
    toggle(rowBox[2]);
    EXPECT_EQ(f.list->IsCheck(2), 1);
    EXPECT_EQ(header->GetCheck(), 1);
    EXPECT_EQ(f.log.lines, (std::vector<std::string>{"msg 273 code=0 data=null id=2133"}));
    toggle(rowBox[0]);
    EXPECT_EQ(header->GetCheck(), 0);

    f.log.lines.clear();
    toggle(header);   // checks every row box, then reports
    for (int i = 0; i < 3; ++i) EXPECT_EQ(f.list->IsCheck(i), 1);
    EXPECT_EQ(f.log.lines, (std::vector<std::string>{"msg 273 code=0 data=null id=2132"}));
    toggle(header);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(f.list->IsCheck(i), 0);

    f.list->SetAllCheck(1);   // only the header box
    EXPECT_EQ(header->GetCheck(), 1);
    EXPECT_EQ(f.list->IsCheck(0), 0);
}

TEST(KQListCells, PictureCellClickMakesItsRowCurrent)
{
    kqTestApp();
    KQListFixture f(3, true, 30);
    for (int i = 0; i < 3; ++i) f.addRow({L"r" + std::to_wstring(i), L"x", L"y"});
    KQSyntheticSkin skin("list_cells");
    skin.use();
    ASSERT_TRUE(kqWriteSolidPng(skin.dir + "pic.png", 16, 16, Qt::blue));
    f.list->SetItemPicture(2, 1, L"pic.png");
    f.list->SetItemPicture(1, 1, nullptr);
    QWidget* cell = f.impl->cellWidget(2, 1);
    ASSERT_NE(cell, nullptr);
    auto* pic = cell->findChild<CKQListCellPicture*>();
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(pic->geometry(), QRect(100, 7, 16, 16));
    EXPECT_EQ(f.impl->cellWidget(1, 1)->findChild<CKQListCellPicture*>(), nullptr);
    EXPECT_EQ(kqPixel(cell, 105, 12).rgb(), QColor(Qt::blue).rgb());

    kqSendMouse(cell, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton);
    ASSERT_NE(f.impl->currentItem(), nullptr);
    EXPECT_EQ(f.impl->currentItem()->row(), 2);
    EXPECT_EQ(f.list->IsSelected(2), 1);
}

// A cell operation aimed outside the table adds no widget: no stray container over the
// list, nothing registered for a row that does not exist.
TEST(KQListCells, CellsOutsideTheTableGetNothing)
{
    kqTestApp();
    KQListFixture f(4, true, 27);
    f.addRow({L"only"});
    ImageButtonStyle none;
    ImageProgressCtrlStyle bar;
    ImageRadioBox box;
    struct Row {
        const char* name;
        std::function<void(int, int)> op;
    } rows[] = {
        {"operate bar", [&](int r, int c) { f.list->AddOperateBtn(r, c, L"", 0, none, 100, 20); }},
        {"progress", [&](int r, int c) { f.list->SetItemProgress(r, c, 7, bar); }},
        {"buttons", [&](int r, int c) { f.list->SetItemWidget(r, c, L"a", L"b", nullptr, none, none, none); }},
        {"check box", [&](int r, int c) { f.list->SetItemCheckWidget(r, c, box); }},
        {"picture", [&](int r, int c) { f.list->SetItemPicture(r, c, L"p.png"); }},
    };
    const QPoint cells[] = {{1, 2}, {-1, 2}, {0, 4}, {0, -1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (const QPoint& cell : cells) row.op(cell.x(), cell.y());
        EXPECT_TRUE(f.impl->findChildren<CKQQTView*>().isEmpty());
        EXPECT_TRUE(f.impl->ProgressRegistry().empty());
        EXPECT_EQ(f.list->IsCheck(1), 0);
        EXPECT_EQ(f.list->GetItemCount(), 1);
    }
    // The same operations on the row that exists still build their cells.
    f.list->AddOperateBtn(0, 2, L"", 0, none, 100, 20);
    EXPECT_EQ(f.impl->ProgressRegistry().size(), 1u);
    f.list->SetItemCheckWidget(0, 0, box);
    f.list->SetCheck(0, 1);
    EXPECT_EQ(f.list->IsCheck(0), 1);
}

}  // namespace
