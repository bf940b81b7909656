// The drawing panel of the play-progress time line: paints rows, segments, ruler, play
// positions and cut marks from the model, and turns mouse input into model changes.
#pragma once

#include <QPixmap>
#include <QPoint>
#include <QWidget>

class CPlayProgressModel;
class CKQQTPlayProgressPanel;

class KQQtPlayProgressPanel : public QWidget {
    Q_OBJECT
public:
    KQQtPlayProgressPanel(CPlayProgressModel* pModel, CKQQTPlayProgressPanel* pOuter);
    ~KQQtPlayProgressPanel() override;

    void SetPrevDayImage(const wchar_t* pName);
    void SetPrevDayImageLive(const wchar_t* pName);
    void SetNextDayImage(const wchar_t* pName);
    void SetNextDayImageLive(const wchar_t* pName);

    int RowAt(const QPoint& pt) const;
    QRect RowRect(int row) const;
    void DragCutMark(const QPoint& pt, bool bMove);

signals:
    void PropertyChanged();
    void HighlightChannelChanged(int nChannel);
    void MousePress(int nChannelId);
    void MouseRelease(int nChannelId);
    void MouseOver(int nChannelId, QPoint ptGlobal, int nTime);
    void PositionChanged(int nChannelId, int nRecordID, int nPos, bool bCutLeft, bool bMove);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void PaintDayMode(QPainter& p);
    void PaintRecordMode(QPainter& p);
    void PaintRuler(QPainter& p);
    int ClampX(int x, int lo) const;

    bool m_bMouseDown = false;
    int m_nPressedRow = -1;
    CPlayProgressModel* m_pModel;
    CKQQTPlayProgressPanel* m_pOuter;
    QPixmap m_pixPrev, m_pixPrevLive, m_pixNext, m_pixNextLive;
};
