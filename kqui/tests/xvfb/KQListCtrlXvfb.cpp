// Screenshots of the task list under a real X server: four columns (Status, File Name,
// Progress, Output Format) with progress bars at 0, 42 and 100 per cent, and the same
// list after the middle task was deleted the way the main window deletes one (its bar
// first, then the selected row). The bars must stay on their rows.
#define KQ_TEST_REAL_DISPLAY 1

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QHeaderView>
#include <QScrollBar>

#include "../KQDialogTestSupport.h"
#include "CKQQTListCtrl.h"
#include "KQListCells.h"

namespace {

CKQListCellProgress* barIn(CKQQTListCtrl* t, int r)
{
    QWidget* cell = t->cellWidget(r, 2);
    return cell ? cell->findChild<CKQListCellProgress*>() : nullptr;
}

// Share of the bar's inner width painted in the highlight colour of the filled part.
double filledShare(const QImage& shot, QWidget* bar, QWidget* top)
{
    const QPoint o = bar->mapTo(top, QPoint(0, 0));
    const QColor chunk = bar->palette().color(QPalette::Highlight);
    const int y = o.y() + bar->height() / 2;
    int filled = 0;
    const int inner = bar->width() - 4;
    for (int x = o.x() + 2; x < o.x() + 2 + inner; ++x) {
        const QColor c = shot.pixelColor(x, y);
        if (std::abs(c.hue() - chunk.hue()) < 20 && c.saturation() > 60) ++filled;
    }
    return double(filled) / inner;
}

QImage shoot(QWidget* w, const char* name)
{
    kqWaitFor([] { return false; }, 300);
    QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, w->x(), w->y(), w->width(), w->height());
    shot.save(QString::fromUtf8(REMUXEL_SCRATCH_DIR) + "/" + name, "png");
    return shot.toImage();
}

TEST(KQListXvfb, TaskListProgressBarsStayOnTheirRowsAfterADelete)
{
    kqTestApp();
    QWidget window;
    window.setGeometry(60, 60, 820, 260);
    window.setWindowFlags(Qt::FramelessWindowHint);
    window.setStyleSheet("background: #FFFFFF;");

    CKQListCtrl* list = KQ_CreateListCtrl(nullptr);
    auto* t = static_cast<CKQQTListCtrl*>(list);
    ListCtrlStyle style;
    style[41] = L"f6f7fa";
    style[42] = L"FcFcFc";
    style.m_nHeaderHeight = 40;
    style.m_nRowHeight = 30;
    list->SetSkin(&style);
    list->Create(0x10010001, tagRECT{10, 10, 810, 250}, &window, 1001, false);
    const wchar_t* heads[] = {L"Status", L"File Name", L"Progress", L"Output Format"};
    for (int c = 0; c < 4; ++c) list->InsertColumn(c, heads[c], 0, 0, 0);
    const int widths[] = {100, 220, 270};   // the last column takes the rest
    for (int c = 0; c < 3; ++c) list->SetColumnWidth(c, widths[c]);
    list->SetShowGrid(0);
    list->ShowWindow(1);

    const wchar_t* files[] = {L"cam01_20201104.mvq", L"gate_east.avi", L"lobby_hall.flv"};
    const wchar_t* states[] = {L"Waiting", L"Converting", L"Finished"};
    const int percent[] = {0, 42, 100};
    ImageButtonStyle none;
    for (int r = 0; r < 3; ++r) {
        list->InsertItem(list->GetItemCount(), states[r]);
        list->SetItemText(r, 1, files[r]);
        list->SetItemText(r, 3, L"MP4");
        list->AddOperateBtn(r, 2, L"", 1222, none, 240, 23);
        list->SetItemShow(r, 2, 1222, true);
        list->SetProgress(r, percent[r]);
    }
    window.show();
    ASSERT_TRUE(kqWaitFor([&] { return window.isVisible() && barIn(t, 2) && barIn(t, 2)->isVisible(); }));

    QImage before = shoot(&window, "kqui_tasklist_before.png");
    EXPECT_FALSE(t->horizontalScrollBar()->isVisible());
    for (int r = 0; r < 3; ++r) {
        CKQListCellProgress* bar = barIn(t, r);
        ASSERT_NE(bar, nullptr);
        // Each bar inside its own row's cell.
        const QPoint o = bar->mapTo(t->viewport(), QPoint(0, bar->height() / 2));
        EXPECT_EQ(t->rowAt(o.y()), r);
        EXPECT_NEAR(filledShare(before, bar, &window), percent[r] / 100.0, 0.05) << "row " << r;
    }

    // The main window's delete of the middle task.
    list->DeleteOperateBtn(1, 2, 1222);
    t->selectRow(1);
    std::set<int> rows;
    list->DeleteSelectedItems(rows);
    ASSERT_EQ(list->GetItemCount(), 2);
    list->SetProgress(0, 7);   // updates after the delete reach the right rows
    QImage after = shoot(&window, "kqui_tasklist_after.png");
    const int expected[] = {7, 100};
    for (int r = 0; r < 2; ++r) {
        CKQListCellProgress* bar = barIn(t, r);
        ASSERT_NE(bar, nullptr);
        const QPoint o = bar->mapTo(t->viewport(), QPoint(0, bar->height() / 2));
        EXPECT_EQ(t->rowAt(o.y()), r);
        EXPECT_NEAR(filledShare(after, bar, &window), expected[r] / 100.0, 0.05) << "row " << r;
    }
    wchar_t buf[32] = {};
    list->GetItemText(1, 0, buf, 32);
    EXPECT_EQ(std::wstring(buf), L"Finished");
    delete list;
}

}  // namespace
