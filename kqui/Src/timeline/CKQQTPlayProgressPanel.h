// The play-progress panel: up to four channel rows on a zoomable 24-hour time line, with
// channel paging, day paging, cut marks and a record mode.
#pragma once

#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>

#include "CKQQTButton.h"
#include "KQPlayProgress.h"
#include "slider/CKQQTSliderCtrl.h"
#include "timeline/CPlayProgressModel.h"
#include "timeline/KQQtPlayProgressPanel.h"

class CKQQTPlayProgressPanel : public QWidget, public CKQPlayProgressPanel {
    Q_OBJECT
public:
    explicit CKQQTPlayProgressPanel(IPlayProgressEvent* pEvent);
    ~CKQQTPlayProgressPanel() override;

    void AddChannel(PlayProgressChannelInfo* pChannel) override;
    void ClearChannels() override;
    void RemoveChannel(int nChannel) override;
    PlayProgressChannelInfo* GetChannel(int nChannel) override;
    void SetBackground(const wchar_t* pImage) override;
    void SetZoom(int nFactor) override;
    void SetRecordTypeMask(unsigned int nMask) override;
    int Create(int, int, int, tagRECT* pRect, void* pParent, unsigned int nID) override;
    void ShowWindow(int bShow) override;
    void MoveWindow(tagRECT* pRect) override;
    void MoveWindow(int x, int y, int w, int h) override;
    void SetPlayPos(int nChannel, int nTime) override;
    int GetPlayPos(int nChannel) override;
    void SetPlayOffset(int nChannel, int nSeconds) override;
    void SetCurrentChannel(int nChannel) override;
    void SetRecordMode(int nChannel, int bOn) override;
    void ScrollDown() override;
    void ScrollUp() override;
    void SetLayout(PlayProgressLayout* pLayout, int) override;
    void SetSkin(ImagePlayProgressStyle* pStyle) override;
    void ShowGlobalPos(int bShow) override;
    void SetCutMode(int bOn) override;
    void ScrollToTime(int nTime) override;
    void SetCutPos(int nIndex, double dTime) override;

    // Called by the drawing panel while the user presses and drags (no drag guard).
    void ApplyPlayPos(int nChannel, int nTime);
    QRect NameImageRect() const { return m_rcNameImage; }
    CPlayProgressModel& Model() { return m_model; }
    KQQtPlayProgressPanel* DrawingPanel() { return m_pDraw; }
    CKQQTSliderCtrl* ZoomSlider() { return m_pZoomSlider; }
    QScrollBar* TimeScrollBar() { return m_pScroll; }

public slots:
    void OnSBDown();
    void OnSBUp();
    void OnBtnZoomIn();
    void OnBtnZoomOut();
    void OnHorizontalBarValueChanged(int nValue);
    void OnPropertyChanged();
    void OnTimer();
    void OnZoomerValueChanged(int nValue);
    void OnHighlightChannelChanged(int nChannel);
    void OnMousePress(int nChannel);
    void OnMouseRelease(int nChannel);
    void OnMouseOver(int nChannel, QPoint ptGlobal, int nTime);
    void OnPositionChanged(int nChannel, int nRecordID, int nPos, bool bCutLeft, bool bMove);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void Repaint();

    CKQQTButton* m_pBtnDown = nullptr;
    CKQQTButton* m_pBtnUp = nullptr;
    QScrollBar* m_pScroll = nullptr;
    CKQQTSliderCtrl* m_pZoomSlider = nullptr;
    CKQQTButton* m_pBtnZoomIn = nullptr;
    CKQQTButton* m_pBtnZoomOut = nullptr;
    QPixmap m_pixBackground;
    QPixmap m_pixNameColumn;
    QRect m_rcNameImage;
    int m_nID = -1;
    QTimer* m_pTimer = nullptr;
    int m_nZoomValue = 1;
    int m_bMouseHeld = 0;
    int m_nHeldChannel = -1;
    CPlayProgressModel m_model;
    KQQtPlayProgressPanel* m_pDraw = nullptr;
};
