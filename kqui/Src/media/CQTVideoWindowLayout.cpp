#include "CQTVideoWindowLayout.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include <QStringList>

#include "KQVideoWindow.h"

namespace {

int ClampGrid(int n) { return std::max(1, std::min(n, CQTVideoWindowLayout::kMaxPanes)); }

// A decimal integer without sign, or -1.
int ReadNumber(const QString& text)
{
    if (text.isEmpty()) return -1;
    for (QChar ch : text)
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9')) return -1;
    bool bOk = false;
    int n = text.toInt(&bOk);
    return bOk ? n : -1;
}

// Splits an item at ":" into exactly nCount decimal numbers.
bool ReadNumbers(const QString& item, int nCount, int* pOut)
{
    const QStringList parts = item.split(QLatin1Char(':'));
    if (parts.size() != nCount) return false;
    for (int i = 0; i < nCount; ++i) {
        pOut[i] = ReadNumber(parts[i]);
        if (pOut[i] < 0) return false;
    }
    return true;
}

}  // namespace

CQTVideoWindowLayout::CQTVideoWindowLayout(int nRows, int nColumns, QSize size)
    : m_nRows(ClampGrid(nRows)), m_nColumns(ClampGrid(nColumns)), m_size(size)
{
    while (m_nRows * m_nColumns > kMaxPanes) --m_nColumns;
    RebuildSegments(m_nRows, m_nColumns);
    RebuildWindows();
}

QRect CQTVideoWindowLayout::SegmentRect(int nId) const
{
    const int nKind = nId >> 16, r = (nId >> 8) & 0xFF, c = nId & 0xFF;
    const int cw = m_size.width() / m_nColumns, ch = m_size.height() / m_nRows;
    const int wrem = m_size.width() % m_nColumns, hrem = m_size.height() % m_nRows;
    if (nKind == kKindVertical)
        return QRect((c + 1) * cw - 5, r * ch, 10, ch + (r == m_nRows - 1 ? hrem : 0));
    return QRect(c * cw, (r + 1) * ch - 5, cw + (c == m_nColumns - 1 ? wrem : 0), 10);
}

// Makes the segment set that of an nRows x nColumns grid: segments outside it go, missing
// ones come visible, survivors keep their flag; every rectangle follows the grid.
void CQTVideoWindowLayout::RebuildSegments(int nRows, int nColumns)
{
    m_nRows = nRows;
    m_nColumns = nColumns;
    QMap<int, SplitterSegment> segments;
    auto take = [&](int nId) {
        SplitterSegment seg;
        auto it = m_segments.constFind(nId);
        if (it != m_segments.constEnd()) seg.m_nVisible = it->m_nVisible;
        seg.m_rect = SegmentRect(nId);
        segments.insert(nId, seg);
    };
    for (int r = 0; r < nRows; ++r)
        for (int c = 0; c < nColumns; ++c) {
            if (r < nRows - 1) take(HorizontalId(r, c));
            if (c < nColumns - 1) take(VerticalId(r, c));
        }
    m_segments = segments;
}

int CQTVideoWindowLayout::SetRowCount(int n)
{
    if (n == m_nRows || n <= 0 || n > kMaxPanes || n * m_nColumns > kMaxPanes) return 0;
    RebuildSegments(n, m_nColumns);
    RebuildWindows();
    return 1;
}

int CQTVideoWindowLayout::SetColumnCount(int n)
{
    if (n == m_nColumns || n <= 0 || n > kMaxPanes || n * m_nRows > kMaxPanes) return 0;
    RebuildSegments(m_nRows, n);
    RebuildWindows();
    return 1;
}

int CQTVideoWindowLayout::Resize(int nWidth, int nHeight)
{
    if (QSize(nWidth, nHeight) == m_size) return 0;
    m_size = QSize(nWidth, nHeight);
    for (auto it = m_segments.begin(); it != m_segments.end(); ++it) it->m_rect = SegmentRect(it.key());
    RebuildWindows();
    return 1;
}

void CQTVideoWindowLayout::Assign(const CQTVideoWindowLayout& other)
{
    if (&other == this) return;
    m_nRows = other.m_nRows;
    m_nColumns = other.m_nColumns;
    m_nWindowCount = other.m_nWindowCount;
    const QSize own = m_size;
    m_size = other.m_size;
    m_selection.clear();
    m_segments = other.m_segments;
    if (!Resize(own.width(), own.height())) RebuildWindows();
}

void CQTVideoWindowLayout::RebuildWindows()
{
    struct Cell {
        int nNumber = -1;
        int nRight = -1;  // segment identifier or -1
        int nLower = -1;
        QRect rect;
    };
    const int cw = m_size.width() / m_nColumns, ch = m_size.height() / m_nRows;
    const int wrem = m_size.width() % m_nColumns, hrem = m_size.height() % m_nRows;
    std::vector<Cell> cells(size_t(m_nRows) * size_t(m_nColumns));
    auto at = [&](int r, int c) -> Cell& { return cells[size_t(r) * size_t(m_nColumns) + size_t(c)]; };
    for (int r = 0; r < m_nRows; ++r)
        for (int c = 0; c < m_nColumns; ++c) {
            Cell& cell = at(r, c);
            if (c < m_nColumns - 1) cell.nRight = VerticalId(r, c);
            if (r < m_nRows - 1) cell.nLower = HorizontalId(r, c);
            cell.rect = QRect(c * cw, r * ch, cw + (c == m_nColumns - 1 ? wrem : 0),
                              ch + (r == m_nRows - 1 ? hrem : 0));
        }
    // A segment the map lacks (a layout text may omit some) counts as a shown boundary.
    auto hidden = [&](int nId) {
        if (nId < 0) return false;
        auto it = m_segments.constFind(nId);
        return it != m_segments.constEnd() && it->m_nVisible == 0;
    };
    auto merge = [](Cell& self, Cell& neighbour) {
        if (neighbour.nNumber != -1 && neighbour.nNumber <= self.nNumber)
            self.nNumber = neighbour.nNumber;
        else
            neighbour.nNumber = self.nNumber;
    };
    int nNext = 0;
    for (int r = 0; r < m_nRows; ++r)
        for (int c = 0; c < m_nColumns; ++c) {
            Cell& cell = at(r, c);
            if (cell.nNumber == -1) cell.nNumber = nNext++;
            if (hidden(cell.nRight)) merge(cell, at(r, c + 1));
            if (hidden(cell.nLower)) merge(cell, at(r + 1, c));
        }
    m_nWindowCount = nNext;
    m_windows.clear();
    for (const Cell& cell : cells) {
        auto it = m_windows.find(cell.nNumber);
        if (it == m_windows.end())
            m_windows.insert(cell.nNumber, cell.rect);
        else
            *it = it->united(cell.rect);
    }
}

bool CQTVideoWindowLayout::IsStanding(int nId) const
{
    auto it = m_segments.constFind(nId);
    return it != m_segments.constEnd() && it->m_nVisible != 0 && !m_selection.contains(nId);
}

bool CQTVideoWindowLayout::IsHidden(int nId) const
{
    auto it = m_segments.constFind(nId);
    return it != m_segments.constEnd() && it->m_nVisible == 0;
}

void CQTVideoWindowLayout::AddSelected(int nId)
{
    auto it = m_segments.constFind(nId);
    if (it != m_segments.constEnd()) m_selection.insert(nId, it->m_rect);
}

int CQTVideoWindowLayout::SelectSplitterAt(QPoint pt)
{
    m_selection.clear();
    for (auto it = m_segments.constBegin(); it != m_segments.constEnd(); ++it) {
        if (!it->m_rect.contains(pt)) continue;
        const int nId = it.key();
        const bool bHiding = it->m_nVisible != 0;
        AddSelected(nId);
        ExtendSelection(nId, bHiding);
        return 1;
    }
    return 0;
}

void CQTVideoWindowLayout::ExtendSelection(int nId, bool bHiding)
{
    const int r = (nId >> 8) & 0xFF, c = nId & 0xFF;
    auto extend = [&](int nP1, int nP2, int nC) {
        if (bHiding)
            ExtendHiding(nP1, nP2, nC);
        else
            ExtendShowing(nP1, nP2, nC);
    };
    if ((nId >> 16) == kKindVertical) {
        if (r > 0) extend(HorizontalId(r - 1, c), HorizontalId(r - 1, c + 1), VerticalId(r - 1, c));
        if (r < m_nRows - 1) extend(HorizontalId(r, c), HorizontalId(r, c + 1), VerticalId(r + 1, c));
    } else {
        if (c > 0) extend(VerticalId(r, c - 1), VerticalId(r + 1, c - 1), HorizontalId(r, c - 1));
        if (c < m_nColumns - 1) extend(VerticalId(r, c), VerticalId(r + 1, c), HorizontalId(r, c + 1));
    }
}

void CQTVideoWindowLayout::ExtendHiding(int nP1, int nP2, int nC)
{
    const bool b1 = IsStanding(nP1), b2 = IsStanding(nP2), bC = IsStanding(nC);
    if (b1 != b2) {
        if (m_segments.contains(nC) && !m_selection.contains(nC)) {
            AddSelected(nC);
            ExtendSelection(nC, true);
        }
        const int ps[2] = {nP1, nP2};
        const bool bs[2] = {b1, b2};
        for (int i = 0; i < 2; ++i)
            if (bs[i] && !m_selection.contains(ps[i])) {
                AddSelected(ps[i]);
                ExtendSelection(ps[i], true);
            }
    } else if (!b1 && !b2 && bC && !m_selection.contains(nC)) {
        AddSelected(nC);
        ExtendSelection(nC, true);
    }
}

void CQTVideoWindowLayout::ExtendShowing(int nP1, int nP2, int nC)
{
    if (IsHidden(nP1) && IsHidden(nP2) && IsHidden(nC) && !m_selection.contains(nC)) {
        AddSelected(nC);
        ExtendSelection(nC, false);
    }
}

int CQTVideoWindowLayout::ToggleSplitters()
{
    if (m_selection.isEmpty()) return 0;
    for (auto it = m_selection.constBegin(); it != m_selection.constEnd(); ++it) {
        auto seg = m_segments.find(it.key());
        if (seg != m_segments.end()) seg->m_nVisible = seg->m_nVisible ? 0 : 1;
    }
    RebuildWindows();
    return 1;
}

int CQTVideoWindowLayout::ToString(QString& text) const
{
    text = QStringLiteral("%1/%2/%3/%4:%5/")
               .arg(m_nRows).arg(m_nColumns).arg(m_nWindowCount).arg(m_size.width()).arg(m_size.height());
    if (m_segments.isEmpty()) text += QLatin1Char('/');
    int i = 0;
    for (auto it = m_segments.constBegin(); it != m_segments.constEnd(); ++it, ++i) {
        const QRect& rc = it->m_rect;
        text += QStringLiteral("%1:%2:%3:%4:%5:%6")
                    .arg(it.key()).arg(it->m_nVisible).arg(rc.left()).arg(rc.top()).arg(rc.right()).arg(rc.bottom());
        text += (i == m_segments.size() - 1) ? QLatin1Char('/') : QLatin1Char('-');
    }
    i = 0;
    for (auto it = m_windows.constBegin(); it != m_windows.constEnd(); ++it, ++i) {
        if (i) text += QLatin1Char('-');
        const QRect& rc = *it;
        text += QStringLiteral("%1:%2:%3:%4").arg(rc.left()).arg(rc.top()).arg(rc.right()).arg(rc.bottom());
    }
    return 1;
}

// The text is checked completely before anything changes: a grid of 1..256 cells, a size,
// segments that belong to that grid, at most one window per cell, decimal numbers only.
// Anything else answers 0 and leaves the model as it was.
int CQTVideoWindowLayout::FromString(QString text)
{
    const QStringList parts = text.split(QLatin1Char('/'));
    if (parts.size() != 6) return 0;
    const int nRows = ReadNumber(parts[0]), nColumns = ReadNumber(parts[1]), nCount = ReadNumber(parts[2]);
    if (nRows < 1 || nColumns < 1 || nRows > kMaxPanes || nColumns > kMaxPanes || nRows * nColumns > kMaxPanes)
        return 0;
    if (nCount < 0 || nCount > nRows * nColumns) return 0;
    int size[2];
    if (!ReadNumbers(parts[3], 2, size)) return 0;

    QMap<int, SplitterSegment> segments;
    if (!parts[4].isEmpty()) {
        for (const QString& item : parts[4].split(QLatin1Char('-'))) {
            int v[6];
            if (!ReadNumbers(item, 6, v)) return 0;
            const int nKind = v[0] >> 16, r = (v[0] >> 8) & 0xFF, c = v[0] & 0xFF;
            const bool bValid = nKind == kKindVertical ? (r < nRows && c < nColumns - 1)
                                                       : (nKind == 0 && r < nRows - 1 && c < nColumns);
            if (!bValid || segments.contains(v[0])) return 0;
            SplitterSegment seg;
            seg.m_nVisible = v[1];
            seg.m_rect = QRect(QPoint(v[2], v[3]), QPoint(v[4], v[5]));
            segments.insert(v[0], seg);
        }
    }
    QMap<int, QRect> windows;
    if (!parts[5].isEmpty()) {
        const QStringList items = parts[5].split(QLatin1Char('-'));
        if (items.size() > nRows * nColumns) return 0;
        for (const QString& item : items) {
            int v[4];
            if (!ReadNumbers(item, 4, v)) return 0;
            windows.insert(int(windows.size()), QRect(QPoint(v[0], v[1]), QPoint(v[2], v[3])));
        }
    }
    m_nRows = nRows;
    m_nColumns = nColumns;
    m_nWindowCount = nCount;
    m_size = QSize(size[0], size[1]);
    m_segments = segments;
    m_windows = windows;
    return 1;
}

// ------------------------------------------------------------------ built-in layouts

namespace {

struct MergedBlock {
    int r0, r1, c0, c1;  // rows r0..r1-1, columns c0..c1-1
};

std::string BuildDefaultLayout(int nRows, int nColumns, std::vector<MergedBlock> merged)
{
    const int w = 400 / nColumns, h = 300 / nRows;
    auto inBlock = [&](int r, int c) -> int {
        for (size_t i = 0; i < merged.size(); ++i)
            if (r >= merged[i].r0 && r < merged[i].r1 && c >= merged[i].c0 && c < merged[i].c1) return int(i);
        return -1;
    };
    std::string segs;
    auto add = [&](int nId, bool bVisible, int l, int t, int rr, int b) {
        if (!segs.empty()) segs += '-';
        segs += std::to_string(nId) + ':' + (bVisible ? '1' : '0') + ':' + std::to_string(l) + ':' +
                std::to_string(t) + ':' + std::to_string(rr) + ':' + std::to_string(b);
    };
    for (int r = 0; r < nRows; ++r)
        for (int c = 0; c < nColumns; ++c) {
            if (r < nRows - 1) {
                const int k = inBlock(r, c);
                add(CQTVideoWindowLayout::HorizontalId(r, c), !(k >= 0 && k == inBlock(r + 1, c)), c * w,
                    (r + 1) * h - 5, (c + 1) * w, (r + 1) * h + 5);
            }
            if (c < nColumns - 1) {
                const int k = inBlock(r, c);
                add(CQTVideoWindowLayout::VerticalId(r, c), !(k >= 0 && k == inBlock(r, c + 1)), (c + 1) * w - 5,
                    r * h, (c + 1) * w + 5, (r + 1) * h);
            }
        }
    std::string wins;
    int nCount = 0;
    std::vector<bool> blockDone(merged.size(), false);
    for (int r = 0; r < nRows; ++r)
        for (int c = 0; c < nColumns; ++c) {
            const int k = inBlock(r, c);
            MergedBlock b{r, r + 1, c, c + 1};
            if (k >= 0) {
                if (blockDone[size_t(k)]) continue;
                blockDone[size_t(k)] = true;
                b = merged[size_t(k)];
            }
            if (nCount++) wins += '-';
            wins += std::to_string(b.c0 * w) + ':' + std::to_string(b.r0 * h) + ':' + std::to_string(b.c1 * w) + ':' +
                    std::to_string(b.r1 * h);
        }
    return std::to_string(nRows) + '/' + std::to_string(nColumns) + '/' + std::to_string(nCount) + "/400:300/" +
           segs + '/' + wins;
}

}  // namespace

const char* KQ_GetDefaultLayoutText(int n)
{
    static std::string texts[10];
    static std::once_flag once;
    std::call_once(once, [] {
        texts[0] = BuildDefaultLayout(1, 1, {});
        texts[1] = BuildDefaultLayout(2, 2, {});
        texts[2] = BuildDefaultLayout(3, 3, {{0, 2, 0, 2}});
        texts[3] = BuildDefaultLayout(4, 4, {{0, 3, 0, 3}});
        texts[4] = BuildDefaultLayout(3, 3, {});
        texts[5] = BuildDefaultLayout(4, 4, {{1, 3, 1, 3}});
        texts[6] = BuildDefaultLayout(4, 4, {});
        texts[7] = BuildDefaultLayout(6, 6, {{0, 3, 0, 3}, {0, 3, 3, 6}});
        texts[8] = BuildDefaultLayout(5, 5, {});
        texts[9] = BuildDefaultLayout(6, 6, {});
    });
    return (n >= 0 && n < 10) ? texts[n].c_str() : nullptr;
}

const char* CKQVideoWindow::GetDefaultLayout(DEFAULT_LAYOUT n) { return KQ_GetDefaultLayoutText(int(n)); }
