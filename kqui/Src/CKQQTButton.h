// Skinned push button: four state images, its own text drawing, an optional opacity dip
// on hover and press; a click reaches the sink and then the parent window's message map.
#pragma once

#include <QPixmap>
#include <QPushButton>

#include "CKQOpacityAnimation.h"
#include "KQInterfaces.h"

class CKQQTButton : public QPushButton, public CKQButton {
    Q_OBJECT
    Q_PROPERTY(float picTransparence READ GetPicTransparence WRITE SetPicTransparence)
public:
    // Display states.
    enum { STATE_HOVER = 0, STATE_PRESSED = 1, STATE_NORMAL = 2, STATE_RELEASED = 4 };

    explicit CKQQTButton(IKQButtonEvent* pEvent = nullptr);
    ~CKQQTButton() override;

    int Create(const wchar_t* pText, DWORD dwStyle, const tagRECT& rc, void* pParent, unsigned nID) override;
    void SetCursor() override {}
    int SetSkin(ImageButtonStyle* pStyle) override;
    void ShowWindow(int bShow) override;
    void MoveWindow(tagRECT* pRect) override;
    void MoveWindow(int x, int y, int w, int h) override;
    void EnableWindow(int bEnable) override;
    void SetTextColor(DWORD clr) override;
    void SetTextOffset(int x, int y) override;
    void SetTextAlign(unsigned nFormat) override;
    void SetTooltipEnable(int bEnable) override;
    void SetToolTipText(const wchar_t* pText) override;
    // Writes at most size - 1 characters and a terminator; answers the number written.
    int GetWindowTextW(wchar_t* pBuffer, int size) const override;
    void SetWindowTextW(const wchar_t* pText) override;
    void GetBTNWindowRect(tagRECT* pRect) override;
    void EnableAnimation(int bEnable) override;
    bool IsEnabled() override;

    virtual void SetBtnState(int nState);
    virtual void SetImageMode(int nMode);
    void SetSelected(bool bSelected);
    unsigned GetDlgCtrlID() const override { return m_nCtrlID; }
    int GetBtnState() const { return m_nState; }
    int GetTextFlags() const { return m_nTextFlags; }
    int GetElideMode() const { return m_nElideMode; }

    float GetPicTransparence() const { return m_fPicTransparence; }
    void SetPicTransparence(float f);
    void StartHoverAnimation();
    QPropertyAnimation* CurrentAnimation() const { return m_animation.Current(); }

public slots:
    void OnClicked();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void SetState(int nState);   // repaint only when it changes

    uint32_t m_nCtrlID = 0;
    int m_nTextFlags = Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine;
    int m_nElideMode = Qt::ElideNone;
    int m_nState = STATE_NORMAL;
    bool m_bSelected = false;
    QColor m_clrText = Qt::black;
    QSize m_szTextOffset{0, 0};
    int m_bTooltipEnable = 1;
    QPixmap m_pixHover;
    QPixmap m_pixPressed;
    QPixmap m_pixNormal;
    QPixmap m_pixDisabled;
    QPixmap m_pixReleased;
    CKQOpacityAnimation m_animation{this};
    float m_fPicTransparence = 1.0f;
    int m_bEnableAnimation = 0;
    int m_nImageMode = 0;
};
