// Geometry values over the Win32 records: CKQSize, CKQPoint, CKQRect.
// They behave as the Windows rectangle functions do (right and bottom exclusive for
// PtInRect/IsRectEmpty; MulDiv rounds and answers -1 on a zero denominator).
#pragma once

#include "KQWinTypes.h"

class CKQPoint;
class CKQRect;

namespace KQ_Geometry {
// The Windows rectangle functions on plain records; each answers TRUE/FALSE as Windows does.
BOOL SetRect(tagRECT* r, int l, int t, int rr, int b);
BOOL SetRectEmpty(tagRECT* r);
BOOL CopyRect(tagRECT* dst, const tagRECT* src);
BOOL EqualRect(const tagRECT* a, const tagRECT* b);
BOOL IsRectEmpty(const tagRECT* r);
BOOL PtInRect(const tagRECT* r, tagPOINT p);
BOOL InflateRect(tagRECT* r, int dx, int dy);
BOOL OffsetRect(tagRECT* r, int dx, int dy);
BOOL IntersectRect(tagRECT* dst, const tagRECT* a, const tagRECT* b);
BOOL UnionRect(tagRECT* dst, const tagRECT* a, const tagRECT* b);
BOOL SubtractRect(tagRECT* dst, const tagRECT* a, const tagRECT* b);
// 64-bit product, quotient rounded half away from zero; -1 for a zero denominator or an
// out-of-range result.
int MulDiv(int number, int numerator, int denominator);
}  // namespace KQ_Geometry

class CKQSize : public tagSIZE {
public:
    CKQSize() {}
    CKQSize(int initCX, int initCY) { cx = initCX; cy = initCY; }
    CKQSize(tagSIZE s) { cx = s.cx; cy = s.cy; }
    CKQSize(tagPOINT p) { cx = p.x; cy = p.y; }
    // Low 16 bits are cx, high 16 bits cy, each a signed 16-bit number.
    explicit CKQSize(uint32_t dw) { cx = int16_t(dw & 0xFFFF); cy = int16_t(dw >> 16); }

    bool operator==(tagSIZE s) const { return cx == s.cx && cy == s.cy; }
    bool operator!=(tagSIZE s) const { return !(*this == s); }
    void operator+=(tagSIZE s) { cx += s.cx; cy += s.cy; }
    void operator-=(tagSIZE s) { cx -= s.cx; cy -= s.cy; }
    void SetSize(int x, int y) { cx = x; cy = y; }

    CKQSize operator+(tagSIZE s) const { return CKQSize(cx + s.cx, cy + s.cy); }
    CKQSize operator-(tagSIZE s) const { return CKQSize(cx - s.cx, cy - s.cy); }
    CKQSize operator-() const { return CKQSize(-cx, -cy); }
    CKQPoint operator+(tagPOINT p) const;
    CKQPoint operator-(tagPOINT p) const;
    CKQRect operator+(const tagRECT* r) const;
    CKQRect operator-(const tagRECT* r) const;
};

class CKQPoint : public tagPOINT {
public:
    CKQPoint() {}
    CKQPoint(int initX, int initY) { x = initX; y = initY; }
    CKQPoint(tagPOINT p) { x = p.x; y = p.y; }
    CKQPoint(tagSIZE s) { x = s.cx; y = s.cy; }
    // Low 16 bits are x, high 16 bits y, each a signed 16-bit number.
    explicit CKQPoint(uint32_t dw) { x = int16_t(dw & 0xFFFF); y = int16_t(dw >> 16); }

    void Offset(int dx, int dy) { x += dx; y += dy; }
    void Offset(tagPOINT p) { Offset(p.x, p.y); }
    void Offset(tagSIZE s) { Offset(s.cx, s.cy); }
    void SetPoint(int X, int Y) { x = X; y = Y; }

    bool operator==(tagPOINT p) const { return x == p.x && y == p.y; }
    bool operator!=(tagPOINT p) const { return !(*this == p); }
    void operator+=(tagSIZE s) { x += s.cx; y += s.cy; }
    void operator-=(tagSIZE s) { x -= s.cx; y -= s.cy; }
    void operator+=(tagPOINT p) { x += p.x; y += p.y; }
    void operator-=(tagPOINT p) { x -= p.x; y -= p.y; }

    CKQPoint operator+(tagSIZE s) const { return CKQPoint(x + s.cx, y + s.cy); }
    CKQPoint operator-(tagSIZE s) const { return CKQPoint(x - s.cx, y - s.cy); }
    CKQPoint operator-() const { return CKQPoint(-x, -y); }
    CKQPoint operator+(tagPOINT p) const { return CKQPoint(x + p.x, y + p.y); }
    CKQSize operator-(tagPOINT p) const { return CKQSize(x - p.x, y - p.y); }
    CKQRect operator+(const tagRECT* r) const;
    CKQRect operator-(const tagRECT* r) const;
};

class CKQRect : public tagRECT {
public:
    CKQRect() {}
    CKQRect(int l, int t, int r, int b) { left = l; top = t; right = r; bottom = b; }
    CKQRect(const tagRECT& r) { left = r.left; top = r.top; right = r.right; bottom = r.bottom; }
    // A null pointer gives the all-zero rectangle.
    CKQRect(const tagRECT* r);
    CKQRect(tagPOINT p, tagSIZE s) { left = p.x; top = p.y; right = p.x + s.cx; bottom = p.y + s.cy; }
    CKQRect(tagPOINT topLeft, tagPOINT bottomRight)
    {
        left = topLeft.x; top = topLeft.y; right = bottomRight.x; bottom = bottomRight.y;
    }

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    CKQSize Size() const { return CKQSize(Width(), Height()); }
    CKQPoint& TopLeft() { return *reinterpret_cast<CKQPoint*>(&left); }
    CKQPoint& BottomRight() { return *reinterpret_cast<CKQPoint*>(&right); }
    const CKQPoint& TopLeft() const { return *reinterpret_cast<const CKQPoint*>(&left); }
    const CKQPoint& BottomRight() const { return *reinterpret_cast<const CKQPoint*>(&right); }
    CKQPoint CenterPoint() const { return CKQPoint((left + right) / 2, (top + bottom) / 2); }
    void SwapLeftRight() { SwapLeftRight(this); }
    static void SwapLeftRight(tagRECT* r) { LONG t = r->left; r->left = r->right; r->right = t; }

    operator tagRECT*() { return this; }
    operator const tagRECT*() const { return this; }

    BOOL IsRectEmpty() const { return KQ_Geometry::IsRectEmpty(this); }
    BOOL IsRectNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    BOOL PtInRect(tagPOINT p) const { return KQ_Geometry::PtInRect(this, p); }

    void SetRect(int l, int t, int r, int b) { KQ_Geometry::SetRect(this, l, t, r, b); }
    void SetRect(tagPOINT tl, tagPOINT br) { SetRect(tl.x, tl.y, br.x, br.y); }
    void SetRectEmpty() { KQ_Geometry::SetRectEmpty(this); }
    void CopyRect(const tagRECT* src) { KQ_Geometry::CopyRect(this, src); }
    BOOL EqualRect(const tagRECT* r) const { return KQ_Geometry::EqualRect(this, r); }

    void InflateRect(int dx, int dy) { KQ_Geometry::InflateRect(this, dx, dy); }
    void InflateRect(tagSIZE s) { InflateRect(s.cx, s.cy); }
    void InflateRect(const tagRECT* r) { InflateRect(r->left, r->top, r->right, r->bottom); }
    void InflateRect(int l, int t, int r, int b) { left -= l; top -= t; right += r; bottom += b; }
    void DeflateRect(int dx, int dy) { InflateRect(-dx, -dy); }
    void DeflateRect(tagSIZE s) { InflateRect(-s.cx, -s.cy); }
    void DeflateRect(const tagRECT* r) { DeflateRect(r->left, r->top, r->right, r->bottom); }
    void DeflateRect(int l, int t, int r, int b) { left += l; top += t; right -= r; bottom -= b; }

    void OffsetRect(int dx, int dy) { KQ_Geometry::OffsetRect(this, dx, dy); }
    void OffsetRect(tagPOINT p) { OffsetRect(p.x, p.y); }
    void OffsetRect(tagSIZE s) { OffsetRect(s.cx, s.cy); }
    void MoveToY(int y) { bottom = Height() + y; top = y; }
    void MoveToX(int x) { right = Width() + x; left = x; }
    void MoveToXY(int x, int y) { MoveToX(x); MoveToY(y); }
    void MoveToXY(tagPOINT p) { MoveToXY(p.x, p.y); }
    void NormalizeRect();

    BOOL IntersectRect(const tagRECT* a, const tagRECT* b) { return KQ_Geometry::IntersectRect(this, a, b); }
    BOOL UnionRect(const tagRECT* a, const tagRECT* b) { return KQ_Geometry::UnionRect(this, a, b); }
    BOOL SubtractRect(const tagRECT* a, const tagRECT* b) { return KQ_Geometry::SubtractRect(this, a, b); }

    CKQRect& operator=(const tagRECT& r) { CopyRect(&r); return *this; }
    bool operator==(const tagRECT& r) const { return EqualRect(&r) != 0; }
    bool operator!=(const tagRECT& r) const { return !EqualRect(&r); }
    void operator+=(tagPOINT p) { OffsetRect(p); }
    void operator+=(tagSIZE s) { OffsetRect(s); }
    void operator+=(const tagRECT* r) { InflateRect(r); }
    void operator-=(tagPOINT p) { OffsetRect(-p.x, -p.y); }
    void operator-=(tagSIZE s) { OffsetRect(-s.cx, -s.cy); }
    void operator-=(const tagRECT* r) { DeflateRect(r); }
    void operator&=(const tagRECT& r) { IntersectRect(this, &r); }
    void operator|=(const tagRECT& r) { UnionRect(this, &r); }

    CKQRect operator+(tagPOINT p) const { CKQRect c(*this); c.OffsetRect(p); return c; }
    CKQRect operator-(tagPOINT p) const { CKQRect c(*this); c.OffsetRect(-p.x, -p.y); return c; }
    CKQRect operator+(tagSIZE s) const { CKQRect c(*this); c.OffsetRect(s); return c; }
    CKQRect operator-(tagSIZE s) const { CKQRect c(*this); c.OffsetRect(-s.cx, -s.cy); return c; }
    CKQRect operator+(const tagRECT* r) const { CKQRect c(*this); c.InflateRect(r); return c; }
    CKQRect operator-(const tagRECT* r) const { CKQRect c(*this); c.DeflateRect(r); return c; }
    CKQRect operator&(const tagRECT& r) const { CKQRect c; c.IntersectRect(this, &r); return c; }
    CKQRect operator|(const tagRECT& r) const { CKQRect c; c.UnionRect(this, &r); return c; }
    CKQRect MulDiv(int numerator, int denominator) const;
};

inline CKQPoint CKQSize::operator+(tagPOINT p) const { return CKQPoint(p.x + cx, p.y + cy); }
inline CKQPoint CKQSize::operator-(tagPOINT p) const { return CKQPoint(cx - p.x, cy - p.y); }
inline CKQRect CKQSize::operator+(const tagRECT* r) const { CKQRect c(r); c.OffsetRect(cx, cy); return c; }
inline CKQRect CKQSize::operator-(const tagRECT* r) const { CKQRect c(r); c.OffsetRect(-cx, -cy); return c; }
inline CKQRect CKQPoint::operator+(const tagRECT* r) const { CKQRect c(r); c.OffsetRect(x, y); return c; }
inline CKQRect CKQPoint::operator-(const tagRECT* r) const { CKQRect c(r); c.OffsetRect(-x, -y); return c; }
