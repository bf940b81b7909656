// Split-screen video window: a layout model divides the widget into windows, each shown by
// a pane; inside a pane lies the play area that video is rendered into.
#pragma once

#include <QColor>
#include <QMap>
#include <QPixmap>
#include <QWidget>

#include "KQInterfaces.h"
#include "KQVideoWindow.h"
#include "media/CQTVideoWindowLayout.h"

// The play area: keeps the picture at a width:height proportion inside the bound rectangle
// its pane gives it, and paints rendered images.
class CKQQTVideoWindowPlayWnd : public QWidget {
public:
    CKQQTVideoWindowPlayWnd(int left, int top, int right, int bottom, int nPropW, int nPropH);

    int Create(const QString& title, QWidget* pParent);
    void SetBound(int left, int top, int right, int bottom);
    void SetProportion(int w, int h);
    QRect GetBound() const { return m_bound; }
    QRect GetFittedRect() const { return m_fitted; }
    QSize GetProportion() const { return m_proportion; }
    void SetColor(const QColor& colour) { m_colour = colour; }
    void SetVideo(int bOn);
    int HasVideo() const { return m_nVideo; }
    int Render(const unsigned char* pData, int nType, int nWidth, int nHeight);
    void ResetZoom();
    int IsZoomed() const { return m_nZoomed; }
    QRect GetSourceRect() const { return m_source; }
    void SetUpdates(int bOn);
    // Crop zoom of a rendered image about a point of the play area, 20 image pixels a step.
    void ZoomSource(bool bZoomOut, const QPoint& pt);
    // Geometry zoom about a global point, limited by the video window's zoom limits.
    void ZoomAt(bool bZoomIn, const QPoint& globalPt, int nStep);
    // Geometry zoom that makes a rectangle of the pane (at least 10 x 10) fill the fitted
    // rectangle, within the zoom limits.
    void ZoomToRect(QRect area);

    // Bound rectangle reduced to the proportion; right/bottom = left/top + fitted size.
    static QRect Fit(const QRect& bound, const QSize& proportion);
    // Moves rc (size kept) so that it covers fitted wherever it can.
    static QRect Cover(QRect rc, const QRect& fitted);

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseReleaseEvent(QMouseEvent* pEvent) override;
    void wheelEvent(QWheelEvent* pEvent) override;
    void mouseMoveEvent(QMouseEvent* pEvent) override;

private:
    QPoint ImagePoint(const QPoint& pt) const;

    QRect m_bound;
    QSize m_proportion;
    QColor m_colour = QColor(92, 101, 118);
    int m_nVideo = 0;
    int m_nZoomed = 0;
    int m_nPressed = 0;
    QPoint m_pressPoint;
    QRect m_fitted;
    int m_nRenderType = 0;
    int m_nImageWidth = 0;
    int m_nImageHeight = 0;
    int m_nSourceValid = 0;
    QRect m_source;
    QPixmap m_image;
    int m_nUpdates = 0;
};

// A pane: fills its cell less a 2-pixel margin and holds one play area.
class CKQQTVideoWindowSubWnd : public QWidget {
public:
    CKQQTVideoWindowSubWnd();
    ~CKQQTVideoWindowSubWnd() override;

    int Create(const QString& title, const QRect& cell, QWidget* pParent, int nID, int nPropW, int nPropH);
    void SetCellRect(const QRect& cell);
    QRect GetCellRect() const { return m_cell; }
    void SetProportion(int w, int h) { m_pPlayWnd->SetProportion(w, h); }
    void SetColor(const QColor& colour);
    void SetVideo(int bOn);
    int HasVideo() const { return m_nVideo; }
    int GetID() const { return m_nID; }
    CKQQTVideoWindowPlayWnd* GetPlayWnd() const { return m_pPlayWnd; }

protected:
    void paintEvent(QPaintEvent* pEvent) override;

private:
    int m_nID = -1;
    CKQQTVideoWindowPlayWnd* m_pPlayWnd = nullptr;
    QRect m_cell;
    QColor m_colour = QColor(92, 101, 118);
    int m_nVideo = 0;
};

class CKQQTButton;
class CKQQTRadioBox;

class CKQQTVideoWindow : public QWidget, public CKQVideoWindow, public IKQRadioBoxEvent {
    Q_OBJECT
public:
    CKQQTVideoWindow(int nMode, IKQVideoWindowEvent* pEvent, int nGridLimit1, int nGridLimit2);
    ~CKQQTVideoWindow() override;

    int Create(const wchar_t* pText, const tagRECT& rect, void* pParent, unsigned nID) override;
    int SetSkin(ImageVideoWindowStyle* pStyle) override;
    void ShowWindow(int nShow) override { setVisible(nShow != 0); }
    void MoveWindow(tagRECT* pRect) override;
    void MoveWindow(int x, int y, int w, int h) override { setGeometry(x, y, w, h); }
    VIDEOWINDOWMODE GetVideoWindowMode() override { return VIDEOWINDOWMODE(m_nMode); }
    int SetRows(int n) override;
    int SetColumns(int n) override;
    void SetSubWinProportion(int w, int h) override;
    int SetLayout(const char* pText) override;
    int GetLayout(char* pBuffer, int nLength) override;
    int SetDefaultLayout(DEFAULT_LAYOUT n) override;
    HWND GetSubWinHandle(int nIndex) override;
    int GetCurrentSubWinIndex() override;
    int GetSubWinID(int nIndex) override;
    int GetSubWinIndexFromID(int nID) override;
    int GetCurrentSubWinCount() override { return int(m_layout.GetWindows().size()); }
    void SetSubWinVideo(int nIndex, int bOn) override;
    void SetSubWinVideoByID(int nID, int bOn) override;
    void EableSubWinExchange(int bOn) override { m_nExchangeEnabled = bOn; }
    void SetSubWinRecordState(int nID, int nState) override;
    void ResetSubWinSizeToMin(int nIndex) override;
    void ResetSubWinSizeToMinByID(int nID) override;
    int SetFocusSubWin(int nID) override;
    void SetUpdatesEnabled(int nIndex, bool bOn) override;
    int RenderSubWin(int nID, unsigned char* pData, RENDER_DATA_TYPE type, int nWidth, int nHeight) override;
    void SetFocus(int nIndex) override;
    // Takes another layout's grid; 0 if its cells exceed the pane capacity.
    int ApplyLayout(const CQTVideoWindowLayout& other);

    const CQTVideoWindowLayout& GetLayoutModel() const { return m_layout; }
    const QPixmap& GetBackground() const { return m_background; }
    QSize GetZoomLimits() const { return QSize(m_nZoomWidthLimit, m_nZoomHeightLimit); }
    void SetDragMode(int bOn) override { m_nDragMode = bOn; }
    int GetDragMode() const { return m_nDragMode; }
    void SetFrameZoomMode(int bOn) override { m_nFrameZoom = bOn; }
    int IsEnableFrameZoom() override { return m_nFrameZoom; }
    void SetActiveCheckMode(int bOn) override
    {
        m_nActiveCheck = bOn;
        if (!bOn) m_dragged = kNoDraggedRect;
    }
    void GetFrameOSDRect(tagRECT& rc) override
    {
        rc.left = m_dragged.left();
        rc.top = m_dragged.top();
        rc.right = m_dragged.right();
        rc.bottom = m_dragged.bottom();
    }
    void SetSubWinCtrlsVisible(int bOn) override { m_nCtrlsVisible = bOn; }
    CKQQTVideoWindowSubWnd* GetPane(int nIndex) const { return m_panes.value(nIndex, nullptr); }
    // Pane controls: 1000 close, 1001 snapshot, 1002 record toggle, 1003 property; null
    // before Create and outside mode 0.
    QWidget* GetPaneControl(int nID) const;
    CKQQTVideoWindowSubWnd* GetHoveredPane() const { return m_pHovered; }

    // The record toggle's clicks.
    void RADIO_OnClicked(int bChecked, int nID, tagPOINT pt) override;

signals:
    void LayoutChanged();

private slots:
    void CastLayoutChangedEvent();
    void OnBnClickedVideoClose();
    void OnBnClickedVideoSnap();
    void OnBnClickedVideoProperty();

protected:
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseReleaseEvent(QMouseEvent* pEvent) override;
    void mouseDoubleClickEvent(QMouseEvent*) override {}
    void mouseMoveEvent(QMouseEvent* pEvent) override;
    void paintEvent(QPaintEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;
    void wheelEvent(QWheelEvent* pEvent) override;
    void leaveEvent(QEvent* pEvent) override;
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    int PaneIndexAt(const QPoint& pt) const;
    // The first visible pane whose cell holds the control's top-left corner; -1 if none.
    int PaneIndexOfControl(const QWidget* pControl) const;
    void ShowPaneButtons(int nIndex);
    void MakePaneControls();
    void PlacePanes(int nOldCount);

    int m_nMode;
    QMap<int, CKQQTVideoWindowSubWnd*> m_panes;
    CQTVideoWindowLayout m_layout;
    int m_nGridLimit1;
    int m_nGridLimit2;
    int m_nPressedIndex = -1;
    int m_nFocusIndex = 0;
    int m_nSplitterThickness = 2;
    int m_nDashThickness = 4;
    // Until a skin says otherwise a zoomed play area stays within 4096 x 4096.
    int m_nZoomWidthLimit = 4096;
    int m_nZoomHeightLimit = 4096;
    int m_nDragMode = 0;
    int m_nFrameZoom = 0;
    int m_nActiveCheck = 0;
    int m_nCtrlsVisible = 1;
    // No dragged rectangle: reported as left, top, right, bottom all 0.
    static inline const QRect kNoDraggedRect = QRect(QPoint(0, 0), QPoint(0, 0));
    QRect m_dragged = kNoDraggedRect;
    int m_nControlID = -1;
    QPixmap m_background;
    QColor m_colours[6] = {QColor(54, 62, 77), QColor(53, 59, 72), QColor(250, 0, 0),
                           QColor(88, 111, 27), QColor(0, 250, 0), QColor(70, 152, 237)};
    int m_nPressing = 0;
    int m_nExchangeEnabled = 1;
    QRegion m_highlight;
    QMap<int, int> m_recordStates;
    CKQQTButton* m_pBtnClose = nullptr;
    CKQQTButton* m_pBtnSnap = nullptr;
    CKQQTButton* m_pBtnProperty = nullptr;
    CKQQTRadioBox* m_pRecord = nullptr;
    ImageButtonStyle m_skinClose;
    ImageButtonStyle m_skinSnap;
    ImageButtonStyle m_skinProperty;
    ImageRadioBox m_skinRecord;
    QSize m_buttonSize = QSize(0, 0);
    QPoint m_dragAnchor;   // press point in the play area (drag mode)
    QPoint m_zoomAnchor;   // press point in the pane (frame zoom, active check)
    CKQQTVideoWindowSubWnd* m_pHovered = nullptr;
};
