// CKQSize, CKQPoint and CKQRect against the Windows rectangle semantics.
#include <gtest/gtest.h>

#include "KQGeometry.h"

namespace {

::testing::AssertionResult sameRect(const tagRECT& r, int l, int t, int rr, int b)
{
    if (r.left == l && r.top == t && r.right == rr && r.bottom == b) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << r.left << "," << r.top << "," << r.right << "," << r.bottom
                                         << ") != (" << l << "," << t << "," << rr << "," << b << ")";
}

TEST(KQGeometry, PackedValuesAndCentre)
{
    CKQSize s(0xFFFF0001u);
    EXPECT_EQ(s.cx, 1);
    EXPECT_EQ(s.cy, -1);
    CKQPoint p(0x0002FFFEu);
    EXPECT_EQ(p.x, -2);
    EXPECT_EQ(p.y, 2);
    EXPECT_TRUE(CKQRect(-3, -3, 0, 0).CenterPoint() == CKQPoint(-1, -1));   // truncates toward zero
    EXPECT_TRUE(CKQRect(0, 0, 5, 7).CenterPoint() == CKQPoint(2, 3));

    CKQPoint a(5, 6), b(1, 2);
    CKQSize d = a - tagPOINT(b);
    EXPECT_TRUE(d == CKQSize(4, 4));
    EXPECT_TRUE((CKQSize(3, 4) - tagPOINT{1, 1}) == CKQPoint(2, 3));
    EXPECT_TRUE(-CKQPoint(1, -2) == CKQPoint(-1, 2));
}

TEST(KQGeometry, RectangleOperationsTable)
{
    struct Row {
        const char* name;
        CKQRect (*op)();
        int l, t, r, b;
    } rows[] = {
        {"MoveToXY keeps the size", [] { CKQRect r(10, 10, 30, 40); r.MoveToXY(5, 6); return r; }, 5, 6, 25, 36},
        {"NormalizeRect", [] { CKQRect r(30, 40, 10, 10); r.NormalizeRect(); return r; }, 10, 10, 30, 40},
        {"InflateRect by a rect", [] { CKQRect r(10, 10, 20, 20); CKQRect by(1, 2, 3, 4); r.InflateRect(&by); return r; }, 9, 8, 23, 24},
        {"DeflateRect by a rect", [] { CKQRect r(10, 10, 20, 20); CKQRect by(1, 2, 3, 4); r.DeflateRect(&by); return r; }, 11, 12, 17, 16},
        {"InflateRect dx dy", [] { CKQRect r(10, 10, 20, 20); r.InflateRect(2, 3); return r; }, 8, 7, 22, 23},
        {"DeflateRect size", [] { CKQRect r(10, 10, 20, 20); r.DeflateRect(tagSIZE{2, 3}); return r; }, 12, 13, 18, 17},
        {"intersection of disjoint rects", [] { return CKQRect(0, 0, 10, 10) & CKQRect(20, 20, 30, 30); }, 0, 0, 0, 0},
        {"intersection of touching rects is empty", [] { return CKQRect(0, 0, 10, 10) & CKQRect(10, 0, 20, 10); }, 0, 0, 0, 0},
        {"intersection", [] { return CKQRect(0, 0, 10, 10) & CKQRect(5, -5, 20, 8); }, 5, 0, 10, 8},
        {"union", [] { return CKQRect(0, 0, 10, 10) | CKQRect(5, -5, 20, 8); }, 0, -5, 20, 10},
        {"union ignores an empty rect", [] { return CKQRect(0, 0, 10, 10) | CKQRect(50, 50, 50, 60); }, 0, 0, 10, 10},
        {"union of two empty rects", [] { return CKQRect(5, 5, 5, 5) | CKQRect(7, 7, 6, 9); }, 0, 0, 0, 0},
        {"subtract a covering side", [] { CKQRect r; CKQRect a(0, 0, 10, 10), b(-1, -1, 11, 4); r.SubtractRect(&a, &b); return r; }, 0, 4, 10, 10},
        {"subtract the right part", [] { CKQRect r; CKQRect a(0, 0, 10, 10), b(6, -1, 12, 12); r.SubtractRect(&a, &b); return r; }, 0, 0, 6, 10},
        {"subtract a hole keeps the rect", [] { CKQRect r; CKQRect a(0, 0, 10, 10), b(2, 2, 4, 4); r.SubtractRect(&a, &b); return r; }, 0, 0, 10, 10},
        {"subtract everything", [] { CKQRect r; CKQRect a(0, 0, 10, 10), b(-1, -1, 11, 11); r.SubtractRect(&a, &b); return r; }, 0, 0, 0, 0},
        {"offset by a point", [] { return CKQRect(1, 2, 3, 4) + tagPOINT{10, 20}; }, 11, 22, 13, 24},
        {"size moves a rect", [] { CKQRect r(1, 2, 3, 4); return CKQSize(-1, -2) + static_cast<const tagRECT*>(&r); }, 0, 0, 2, 2},
        {"point minus rect", [] { CKQRect r(1, 2, 3, 4); return CKQPoint(1, 1) - static_cast<const tagRECT*>(&r); }, 0, 1, 2, 3},
        {"from point and size", [] { return CKQRect(tagPOINT{3, 4}, tagSIZE{10, 20}); }, 3, 4, 13, 24},
        {"MulDiv rounds half away from zero", [] { return CKQRect(1, -1, 3, -3).MulDiv(1, 2); }, 1, -1, 2, -2},
        {"MulDiv by zero", [] { return CKQRect(1, 2, 3, 4).MulDiv(5, 0); }, -1, -1, -1, -1},
        {"null pointer copies nothing", [] { return CKQRect(static_cast<const tagRECT*>(nullptr)); }, 0, 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(sameRect(row.op(), row.l, row.t, row.r, row.b));
    }
}

TEST(KQGeometry, PredicatesFollowWindows)
{
    CKQRect r(10, 20, 30, 40);
    EXPECT_TRUE(r.PtInRect({10, 20}));    // left and top inside
    EXPECT_FALSE(r.PtInRect({30, 25}));   // right outside
    EXPECT_FALSE(r.PtInRect({15, 40}));   // bottom outside
    EXPECT_FALSE(r.PtInRect({9, 25}));
    EXPECT_FALSE(r.IsRectEmpty());
    EXPECT_TRUE(CKQRect(5, 5, 5, 10).IsRectEmpty());
    EXPECT_TRUE(CKQRect(0, 0, -1, -1).IsRectEmpty());   // negative size
    EXPECT_FALSE(CKQRect(0, 0, -1, -1).IsRectNull());
    EXPECT_TRUE(CKQRect(0, 0, 0, 0).IsRectNull());
    EXPECT_EQ(CKQRect(0, 0, -4, 10).Width(), -4);
    EXPECT_TRUE(r == CKQRect(10, 20, 30, 40));
    EXPECT_TRUE(r != CKQRect(10, 20, 30, 41));

    CKQRect t(1, 2, 3, 4);
    t.TopLeft() = CKQPoint(7, 8);
    t.BottomRight().Offset(10, 10);
    EXPECT_TRUE(sameRect(t, 7, 8, 13, 14));
    CKQRect::SwapLeftRight(&t);
    EXPECT_TRUE(sameRect(t, 13, 8, 7, 14));

    EXPECT_EQ(KQ_Geometry::MulDiv(7, 3, 2), 11);     // 10.5 rounds up
    EXPECT_EQ(KQ_Geometry::MulDiv(-7, 3, 2), -11);   // and away from zero
    EXPECT_EQ(KQ_Geometry::MulDiv(7, 3, -2), -11);
    EXPECT_EQ(KQ_Geometry::MulDiv(0x40000000, 4, 1), -1);   // out of range
    EXPECT_EQ(KQ_Geometry::MulDiv(0x40000000, 4, 8), 0x20000000);   // 64-bit product
}

}  // namespace
