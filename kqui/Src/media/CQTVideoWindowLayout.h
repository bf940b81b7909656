// Layout model of the split-screen video window: a grid of equal cells separated by
// 10-pixel splitter segments; hidden segments merge neighbouring cells into one window.
// Plain data, no drawing.
#pragma once

#include <QMap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

struct SplitterSegment {
    int m_nVisible = 1;  // 0 hidden, nonzero shown
    QRect m_rect;
};

class CQTVideoWindowLayout {
public:
    // Row and column each take one byte of a segment identifier, and the video window
    // numbers its panes in one byte too: a grid holds at most this many cells.
    static constexpr int kMaxPanes = 256;
    static constexpr int kKindVertical = 1;

    CQTVideoWindowLayout(int nRows, int nColumns, QSize size);
    virtual ~CQTVideoWindowLayout() = default;

    int GetRowCount() const { return m_nRows; }
    int GetColumnCount() const { return m_nColumns; }
    int GetWindowCount() const { return m_nWindowCount; }
    QSize GetSize() const { return m_size; }

    int SetRowCount(int n);
    int SetColumnCount(int n);
    int Resize(int nWidth, int nHeight);
    void Assign(const CQTVideoWindowLayout& other);
    void RebuildWindows();

    int SelectSplitterAt(QPoint pt);
    int ToggleSplitters();

    int ToString(QString& text) const;
    int FromString(QString text);

    const QMap<int, SplitterSegment>& GetSegments() const { return m_segments; }
    const QMap<int, QRect>& GetWindows() const { return m_windows; }
    const QMap<int, QRect>& GetSelection() const { return m_selection; }

    static int HorizontalId(int r, int c) { return r * 256 + c; }
    static int VerticalId(int r, int c) { return kKindVertical * 65536 + r * 256 + c; }

private:
    QRect SegmentRect(int nId) const;
    void RebuildSegments(int nRows, int nColumns);
    void ExtendSelection(int nId, bool bHiding);
    void ExtendHiding(int nP1, int nP2, int nC);
    void ExtendShowing(int nP1, int nP2, int nC);
    bool IsStanding(int nId) const;
    bool IsHidden(int nId) const;
    void AddSelected(int nId);

    int m_nRows = 1;
    int m_nColumns = 1;
    int m_nWindowCount = 0;
    QSize m_size;
    QMap<int, SplitterSegment> m_segments;
    QMap<int, QRect> m_windows;
    QMap<int, QRect> m_selection;
};

// The ten built-in layout texts (0 .. 9) on a 400 x 300 grid; null for other values.
const char* KQ_GetDefaultLayoutText(int n);
