#include "KQGeometry.h"

#include <algorithm>

namespace KQ_Geometry {

BOOL SetRect(tagRECT* r, int l, int t, int rr, int b)
{
    if (!r) return FALSE;
    r->left = l; r->top = t; r->right = rr; r->bottom = b;
    return TRUE;
}

BOOL SetRectEmpty(tagRECT* r) { return SetRect(r, 0, 0, 0, 0); }

BOOL CopyRect(tagRECT* dst, const tagRECT* src)
{
    if (!dst || !src) return FALSE;
    *dst = *src;
    return TRUE;
}

BOOL EqualRect(const tagRECT* a, const tagRECT* b)
{
    if (!a || !b) return FALSE;
    return a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

BOOL IsRectEmpty(const tagRECT* r)
{
    return !r || r->right <= r->left || r->bottom <= r->top;
}

BOOL PtInRect(const tagRECT* r, tagPOINT p)
{
    return r && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom;
}

BOOL InflateRect(tagRECT* r, int dx, int dy)
{
    if (!r) return FALSE;
    r->left -= dx; r->top -= dy; r->right += dx; r->bottom += dy;
    return TRUE;
}

BOOL OffsetRect(tagRECT* r, int dx, int dy)
{
    if (!r) return FALSE;
    r->left += dx; r->top += dy; r->right += dx; r->bottom += dy;
    return TRUE;
}

BOOL IntersectRect(tagRECT* dst, const tagRECT* a, const tagRECT* b)
{
    if (!dst || !a || !b) return FALSE;
    if (IsRectEmpty(a) || IsRectEmpty(b) || a->left >= b->right || b->left >= a->right ||
        a->top >= b->bottom || b->top >= a->bottom) {
        SetRectEmpty(dst);
        return FALSE;
    }
    tagRECT r;
    r.left = std::max(a->left, b->left);
    r.top = std::max(a->top, b->top);
    r.right = std::min(a->right, b->right);
    r.bottom = std::min(a->bottom, b->bottom);
    *dst = r;
    return TRUE;
}

BOOL UnionRect(tagRECT* dst, const tagRECT* a, const tagRECT* b)
{
    if (!dst || !a || !b) return FALSE;
    tagRECT r;
    if (IsRectEmpty(a)) {
        if (IsRectEmpty(b)) {
            SetRectEmpty(dst);
            return FALSE;
        }
        r = *b;
    } else if (IsRectEmpty(b)) {
        r = *a;
    } else {
        r.left = std::min(a->left, b->left);
        r.top = std::min(a->top, b->top);
        r.right = std::max(a->right, b->right);
        r.bottom = std::max(a->bottom, b->bottom);
    }
    *dst = r;
    return TRUE;
}

// The difference is a rectangle only when the second one covers a whole side of the first.
BOOL SubtractRect(tagRECT* dst, const tagRECT* a, const tagRECT* b)
{
    if (!dst || !a || !b) return FALSE;
    if (IsRectEmpty(a)) {
        SetRectEmpty(dst);
        return FALSE;
    }
    tagRECT src = *a;
    tagRECT cut;
    if (IntersectRect(&cut, &src, b)) {
        if (EqualRect(&cut, &src)) {
            SetRectEmpty(dst);
            return FALSE;
        }
        if (cut.top == src.top && cut.bottom == src.bottom) {
            if (cut.left == src.left) src.left = cut.right;
            else if (cut.right == src.right) src.right = cut.left;
        } else if (cut.left == src.left && cut.right == src.right) {
            if (cut.top == src.top) src.top = cut.bottom;
            else if (cut.bottom == src.bottom) src.bottom = cut.top;
        }
    }
    *dst = src;
    return TRUE;
}

int MulDiv(int number, int numerator, int denominator)
{
    if (denominator == 0) return -1;
    int64_t n = number;
    int64_t d = denominator;
    if (d < 0) {
        n = -n;
        d = -d;
    }
    int64_t product = n * numerator;
    int64_t q = product >= 0 ? (product + d / 2) / d : (product - d / 2) / d;
    if (q > 2147483647LL || q < -2147483647LL) return -1;
    return int(q);
}

}  // namespace KQ_Geometry

CKQRect::CKQRect(const tagRECT* r)
{
    left = top = right = bottom = 0;
    KQ_Geometry::CopyRect(this, r);
}

void CKQRect::NormalizeRect()
{
    if (right < left) std::swap(left, right);
    if (bottom < top) std::swap(top, bottom);
}

CKQRect CKQRect::MulDiv(int numerator, int denominator) const
{
    return CKQRect(KQ_Geometry::MulDiv(left, numerator, denominator),
                   KQ_Geometry::MulDiv(top, numerator, denominator),
                   KQ_Geometry::MulDiv(right, numerator, denominator),
                   KQ_Geometry::MulDiv(bottom, numerator, denominator));
}
