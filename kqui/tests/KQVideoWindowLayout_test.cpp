// Layout model of the split-screen video window: grid geometry, merging by hidden
// segments, the editor's selection rules, the layout text and its refusals.
#include <gtest/gtest.h>

#include <algorithm>

#include <QStringList>

#include "media/CQTVideoWindowLayout.h"

namespace {

QString Text(const CQTVideoWindowLayout& layout)
{
    QString text;
    EXPECT_EQ(layout.ToString(text), 1);
    return text;
}

QList<int> SelectedIds(const CQTVideoWindowLayout& layout) { return layout.GetSelection().keys(); }

// Hides (or shows) the segment with this identifier through the editor: point at its centre.
void ToggleAt(CQTVideoWindowLayout& layout, int nId)
{
    ASSERT_TRUE(layout.GetSegments().contains(nId));
    ASSERT_EQ(layout.SelectSplitterAt(layout.GetSegments()[nId].m_rect.center()), 1);
    ASSERT_EQ(layout.ToggleSplitters(), 1);
}

}  // namespace

TEST(KQVideoWindowLayout, TextOfPlainGrids)
{
    CQTVideoWindowLayout one(1, 1, QSize(400, 300));
    EXPECT_EQ(Text(one), "1/1/1/400:300//0:0:399:299");
    EXPECT_TRUE(one.GetSegments().isEmpty());

    CQTVideoWindowLayout four(2, 2, QSize(400, 300));
    EXPECT_EQ(Text(four),
              "2/2/4/400:300/0:1:0:145:199:154-1:1:200:145:399:154-65536:1:195:0:204:149-"
              "65792:1:195:150:204:299/0:0:199:149-200:0:399:149-0:150:199:299-200:150:399:299");
}

TEST(KQVideoWindowLayout, RemaindersGoToLastRowAndColumn)
{
    CQTVideoWindowLayout layout(3, 3, QSize(401, 302));  // 133 r2, 100 r2
    const auto& segs = layout.GetSegments();
    EXPECT_EQ(segs[CQTVideoWindowLayout::HorizontalId(0, 2)].m_rect, QRect(266, 95, 135, 10));
    EXPECT_EQ(segs[CQTVideoWindowLayout::HorizontalId(0, 1)].m_rect, QRect(133, 95, 133, 10));
    EXPECT_EQ(segs[CQTVideoWindowLayout::VerticalId(2, 0)].m_rect, QRect(128, 200, 10, 102));
    EXPECT_EQ(layout.GetWindows()[8], QRect(266, 200, 135, 102));
    EXPECT_EQ(layout.GetWindows()[0], QRect(0, 0, 133, 100));
    EXPECT_EQ(layout.GetWindowCount(), 9);
}

TEST(KQVideoWindowLayout, MergingAndEditorSelection)
{
    CQTVideoWindowLayout layout(2, 2, QSize(400, 300));
    // In the full cross only the pointed segment is picked.
    ASSERT_EQ(layout.SelectSplitterAt(QPoint(100, 150)), 1);
    EXPECT_EQ(SelectedIds(layout), QList<int>({0}));
    ASSERT_EQ(layout.ToggleSplitters(), 1);
    EXPECT_EQ(layout.GetWindowCount(), 3);
    EXPECT_EQ(layout.GetWindows()[0], QRect(0, 0, 200, 300));    // left column
    EXPECT_EQ(layout.GetWindows()[1], QRect(200, 0, 200, 150));  // upper right
    EXPECT_EQ(layout.GetWindows()[2], QRect(200, 150, 200, 150));

    // Hiding the upper vertical segment takes its continuation and the lone arm with it.
    ASSERT_EQ(layout.SelectSplitterAt(QPoint(200, 50)), 1);
    EXPECT_EQ(SelectedIds(layout), QList<int>({1, 65536, 65792}));
    ASSERT_EQ(layout.ToggleSplitters(), 1);
    EXPECT_EQ(layout.GetWindowCount(), 1);
    EXPECT_EQ(layout.GetWindows()[0], QRect(0, 0, 400, 300));

    // Nothing under the point: empty selection, nothing to toggle.
    EXPECT_EQ(layout.SelectSplitterAt(QPoint(50, 50)), 0);
    EXPECT_TRUE(layout.GetSelection().isEmpty());
    EXPECT_EQ(layout.ToggleSplitters(), 0);
}

TEST(KQVideoWindowLayout, ShowingExtendsToNextVisibleLine)
{
    CQTVideoWindowLayout layout(3, 3, QSize(300, 300));
    ASSERT_EQ(layout.FromString(KQ_GetDefaultLayoutText(2)), 1);  // 2x2 block top left
    layout.Resize(301, 300);
    layout.Resize(300, 300);
    ASSERT_EQ(layout.GetWindowCount(), 6);
    // Pointing at hidden horizontal segment 0 inside the block selects 0 and its hidden
    // continuation 1 up to the block's edge; showing them splits the block in two rows.
    ASSERT_EQ(layout.SelectSplitterAt(QPoint(50, 100)), 1);
    EXPECT_EQ(SelectedIds(layout), QList<int>({0, 1}));
    ASSERT_EQ(layout.ToggleSplitters(), 1);
    EXPECT_EQ(layout.GetWindowCount(), 7);
    EXPECT_EQ(layout.GetWindows()[0], QRect(0, 0, 200, 100));
}

TEST(KQVideoWindowLayout, RowAndColumnCounts)
{
    CQTVideoWindowLayout layout(2, 2, QSize(400, 300));
    EXPECT_EQ(layout.SetRowCount(2), 0);
    EXPECT_EQ(layout.SetRowCount(0), 0);
    EXPECT_EQ(layout.SetRowCount(-3), 0);
    ASSERT_EQ(layout.SetRowCount(1), 1);
    EXPECT_EQ(layout.GetSegments().keys(), QList<int>({65536}));
    EXPECT_EQ(layout.GetWindowCount(), 2);
    EXPECT_EQ(layout.GetWindows()[1], QRect(200, 0, 200, 300));

    ToggleAt(layout, 65536);  // hidden; survives growing
    ASSERT_EQ(layout.SetRowCount(3), 1);
    EXPECT_EQ(layout.GetSegments()[65536].m_nVisible, 0);
    for (int id : {0, 1, 256, 257, 65792, 66048}) EXPECT_EQ(layout.GetSegments()[id].m_nVisible, 1) << id;
    EXPECT_EQ(layout.GetWindowCount(), 5);

    ASSERT_EQ(layout.SetColumnCount(4), 1);
    EXPECT_EQ(layout.GetWindowCount(), 11);
    EXPECT_EQ(layout.Resize(400, 300), 0);
    ASSERT_EQ(layout.Resize(403, 300), 1);
    EXPECT_EQ(layout.GetSegments()[CQTVideoWindowLayout::HorizontalId(0, 3)].m_rect.width(), 103);

    // A grid above 256 cells would make identifiers and pane numbers collide.
    CQTVideoWindowLayout big(16, 16, QSize(400, 300));
    EXPECT_EQ(big.GetWindowCount(), 256);
    EXPECT_EQ(big.SetRowCount(17), 0);
    EXPECT_EQ(big.SetColumnCount(300), 0);
    EXPECT_EQ(big.GetRowCount(), 16);
}

TEST(KQVideoWindowLayout, AssignKeepsOwnSize)
{
    CQTVideoWindowLayout other(2, 2, QSize(400, 300));
    ToggleAt(other, 0);
    CQTVideoWindowLayout layout(1, 1, QSize(800, 600));
    layout.Assign(other);
    EXPECT_EQ(layout.GetSize(), QSize(800, 600));
    EXPECT_EQ(layout.GetWindowCount(), 3);
    EXPECT_EQ(layout.GetWindows()[0], QRect(0, 0, 400, 600));
    EXPECT_EQ(layout.GetSegments()[65536].m_rect, QRect(395, 0, 10, 300));
}

TEST(KQVideoWindowLayout, BuiltInLayouts)
{
    struct Case {
        int n, rows, columns, windows;
        QList<int> hidden;
    };
    QList<int> hidden7;
    for (int c = 0; c < 6; ++c) hidden7 << c << 256 + c;
    for (int r = 0; r < 3; ++r)
        for (int c : {0, 1, 3, 4}) hidden7 << CQTVideoWindowLayout::VerticalId(r, c);
    const Case cases[] = {
        {0, 1, 1, 1, {}},
        {1, 2, 2, 4, {}},
        {2, 3, 3, 6, {0, 1, 65536, 65792}},
        {3, 4, 4, 8, {0, 1, 2, 256, 257, 258, 65536, 65537, 65792, 65793, 66048, 66049}},
        {4, 3, 3, 9, {}},
        {5, 4, 4, 13, {257, 258, 65793, 66049}},
        {6, 4, 4, 16, {}},
        {7, 6, 6, 20, hidden7},
        {8, 5, 5, 25, {}},
        {9, 6, 6, 36, {}},
    };
    EXPECT_STREQ(KQ_GetDefaultLayoutText(0), "1/1/1/400:300//0:0:400:300");
    EXPECT_EQ(KQ_GetDefaultLayoutText(-1), nullptr);
    EXPECT_EQ(KQ_GetDefaultLayoutText(10), nullptr);
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.n);
        const char* pText = KQ_GetDefaultLayoutText(tc.n);
        ASSERT_NE(pText, nullptr);
        CQTVideoWindowLayout layout(1, 1, QSize(400, 300));
        ASSERT_EQ(layout.FromString(QString::fromLatin1(pText)), 1);
        EXPECT_EQ(layout.GetRowCount(), tc.rows);
        EXPECT_EQ(layout.GetColumnCount(), tc.columns);
        EXPECT_EQ(layout.GetWindowCount(), tc.windows);
        EXPECT_EQ(layout.GetWindows().size(), tc.windows);
        const int nSegments = (tc.rows - 1) * tc.columns + tc.rows * (tc.columns - 1);
        EXPECT_EQ(layout.GetSegments().size(), nSegments);
        QList<int> hidden;
        for (auto it = layout.GetSegments().constBegin(); it != layout.GetSegments().constEnd(); ++it)
            if (!it->m_nVisible) hidden << it.key();
        QList<int> want = tc.hidden;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(hidden, want);
        // The rebuilt windows agree with the count the text states.
        layout.RebuildWindows();
        EXPECT_EQ(layout.GetWindowCount(), tc.windows);
    }
    // The second text as given: four segments and four windows.
    const QStringList parts = QString::fromLatin1(KQ_GetDefaultLayoutText(1)).split('/');
    ASSERT_EQ(parts.size(), 6);
    QStringList segs = parts[4].split('-'), wins = parts[5].split('-');
    segs.sort();
    wins.sort();
    EXPECT_EQ(segs, QStringList({"0:1:0:145:200:155", "1:1:200:145:400:155", "65536:1:195:0:205:150",
                                 "65792:1:195:150:205:300"}));
    EXPECT_EQ(wins, QStringList({"0:0:200:150", "0:150:200:300", "200:0:400:150", "200:150:400:300"}));
}

TEST(KQVideoWindowLayout, TextRoundTripAndRefusals)
{
    CQTVideoWindowLayout source(3, 4, QSize(640, 480));
    ToggleAt(source, CQTVideoWindowLayout::VerticalId(1, 1));
    const QString text = Text(source);
    CQTVideoWindowLayout copy(1, 1, QSize(400, 300));
    ASSERT_EQ(copy.FromString(text), 1);
    EXPECT_EQ(Text(copy), text);

    CQTVideoWindowLayout layout(2, 2, QSize(400, 300));
    const QString before = Text(layout);
    const char* bad[] = {
        "2/2/4/400:300",                                  // too few parts
        "2/2/4/400:300///",                               // too many parts
        "0/2/1/400:300//",                                // no rows
        "17/16/1/400:300//",                              // 272 panes
        "1/257/1/400:300//",                              // column outside an identifier byte
        "2/x/4/400:300//",                                // not a number
        "2/2/4/400//",                                    // size without height
        "2/2/4/400:300/0:1:0:145:199/",                   // short segment item
        "2/2/4/400:300/2:1:0:145:199:154/",               // segment outside the grid
        "2/2/4/400:300/131072:1:0:145:199:154/",          // unknown kind
        "2/2/4/400:300/0:1:0:145:199:154-0:0:0:1:2:3/",   // segment twice
        "2/2/4/400:300//1:2:3",                           // short window item
        "1/1/2/400:300//0:0:1:1-0:0:1:1",                 // more windows than cells
        "2/2/4/400:300/0:1:-5:145:199:154/",              // negative coordinate
    };
    for (const char* pText : bad) {
        EXPECT_EQ(layout.FromString(QString::fromLatin1(pText)), 0) << pText;
        EXPECT_EQ(Text(layout), before) << pText;
    }
    EXPECT_EQ(layout.FromString("1/1/1/400:300//0:0:400:300"), 1);
    EXPECT_TRUE(layout.GetSegments().isEmpty());
}

#include "KQVideoWindow.h"

TEST(KQVideoWindowInterface, DefaultsAndBuiltInTexts)
{
    EXPECT_STREQ(CKQVideoWindow::GetDefaultLayout(DEFAULT_LAYOUT_1), "1/1/1/400:300//0:0:400:300");
    EXPECT_EQ(QString(CKQVideoWindow::GetDefaultLayout(DEFAULT_LAYOUT_36)).section('/', 2, 2), "36");
    EXPECT_EQ(CKQVideoWindow::GetDefaultLayout(DEFAULT_LAYOUT(10)), nullptr);

    // The exported defaults: a sink that overrides nothing hears everything silently, and
    // an interface without an implementation finds no pane.
    IKQVideoWindowEvent sink;
    POINT pt{1, 2};
    sink.OnLayoutChanged();
    sink.VideoWidow_OnLButtonDown(0, 0, pt);
    CKQVideoWindow window(&sink);
    EXPECT_EQ(window.GetEventSink(), &sink);
    CKQVideoWindow copy(window);
    EXPECT_EQ(copy.GetEventSink(), &sink);
    EXPECT_EQ(window.GetCurrentSubWinIndex(), -1);
    EXPECT_EQ(window.GetSubWinID(0), -1);
    EXPECT_EQ(window.GetSubWinIndexFromID(0), -1);
    EXPECT_EQ(window.GetCurrentSubWinCount(), 0);
    EXPECT_EQ(window.SetLayout("1/1/1/400:300//"), 0);
    EXPECT_EQ(window.GetSubWinHandle(0), nullptr);
}
