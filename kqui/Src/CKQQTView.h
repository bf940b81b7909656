// CKQQTView: the framework's plain container panel. It paints a background colour or
// image and optionally a one-pixel border, can round its corners, reports creation,
// destruction, size and left clicks to its IKQViewEvent sink and hands framework messages
// of its child controls to the sink's message map. The list control lines up its cell
// widgets in views through AddButton, AddRadioBox and AddProgressCtrl at m_nRowTop.
#pragma once

#include <vector>

#include <QColor>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include "KQInterfaces.h"

class CKQQTView : public QWidget, public CKQView {
    Q_OBJECT
public:
    explicit CKQQTView(IKQViewEvent* pEvent);
    ~CKQQTView() override;

    // CKQView
    int Create(const wchar_t* pClassName, const wchar_t* pWindowName, DWORD dwStyle, const tagRECT& rect,
               void* pParent, unsigned nID) override;
    void ShowWindow(int bShow) override;
    void SetBackground(const wchar_t* pName) override;
    void MoveWindow(tagRECT* pRect) override;
    void MoveWindow(int x, int y, int cx, int cy) override;
    void GetViewClientRect(tagRECT* pRect) override;
    void GetViewWindowRect(tagRECT* pRect) override;
    void Screen2Client(tagPOINT* pPoint) override;
    void Screen2Client(tagRECT* pRect) override;
    int isShow() override;
    int isWindow() override;
    int SubclassWindow() override;
    void* UnsubclassWindow() override;
    void SetRoundCornerRadius(unsigned nRadius) override;
    // 0xAABBGGRR with the top byte as transparency (alpha = 255 - top byte).
    void SetBGClr(unsigned clr) override;

    // A one-pixel border of the colour 0x00BBGGRR.
    virtual void SetBorder(unsigned clr, int bEnable);

    // Child rows: the widget becomes a child of the view and is placed after the last
    // widget of its row (10 pixels from the left for the first, then 9 pixels apart) at
    // y = m_nRowTop, keeping its own size. The rows do not own the widgets.
    void AddButton(QWidget* pWidget);
    void AddRadioBox(QWidget* pWidget);
    void AddProgressCtrl(QWidget* pWidget);

    int m_nRowTop;   // y of the next added widget; set by the list control

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void customEvent(QEvent* e) override;

private:
    void AddToRow(std::vector<QPointer<QWidget>>& row, QWidget* pWidget);

    QColor m_clrBg;
    QPixmap m_pixBg;
    int m_bBorder;
    QColor m_clrBorder;
    unsigned m_nCornerRadius;
    unsigned m_nCtrlID;
    std::vector<QPointer<QWidget>> m_vecButtons;
    std::vector<QPointer<QWidget>> m_vecRadioBoxes;
    std::vector<QPointer<QWidget>> m_vecProgressCtrls;
};
