// Skinned radio box: its own checked flag toggled by every release inside the box (no
// exclusivity), eight state images, optional background colour and image repetition,
// the sink's RADIO_OnClicked and the command message to the parent window.
#pragma once

#include <QFont>
#include <QPixmap>
#include <QRadioButton>

#include "CKQOpacityAnimation.h"
#include "KQInterfaces.h"

class CKQQTRadioBox : public QRadioButton, public CKQRadioBox {
    Q_OBJECT
    Q_PROPERTY(float picTransparence READ GetPicTransparence WRITE SetPicTransparence)
public:
    enum { STATE_NORMAL = 0, STATE_HOVER = 1, STATE_PRESSED = 2, STATE_DISABLED = 3 };

    explicit CKQQTRadioBox(IKQRadioBoxEvent* pEvent = nullptr);
    ~CKQQTRadioBox() override;

    int Create(const wchar_t* pText, DWORD dwStyle, const tagRECT& rc, void* pParent, unsigned nID) override;
    void SetCursor() override {}
    int SetSkin(ImageRadioBox* pStyle) override;
    void ShowWindow(int bShow) override;
    void MoveWindow(tagRECT* pRect) override;
    void MoveWindow(int x, int y, int w, int h) override;
    void SetCheck(int nCheck) override;
    int GetCheck() const override;
    // Copies min(size, length) characters without a terminator; answers that count.
    int GetWindowTextW(wchar_t* pBuffer, int size) const override;
    void SetWindowTextW(const wchar_t* pText) override;
    void SetBoldHeavy(int bBold) override;
    void SetTextColor(DWORD clr) override;
    void SetTextOffset(int nOffset) override;
    void SetTextAlign(DWORD nFormat) override;
    void GetRadioClientRect(tagRECT* pRect) override;
    void GetRadioWindowRect(tagRECT* pRect) override;
    void SetImageInfo(void*, void*) override {}
    void SetBkColor(DWORD clr) override;
    void SetBkRect(bool bFull) override;
    void SetTooltipEnable(int) override {}
    void SetToolTipText(const wchar_t* pText) override;
    int IsWindowVisible() override;
    int IsWindow() override { return 1; }
    void SetEnabled(int bEnable) override;
    void EnableAnimation(int bEnable) override;
    void SetExpendBGImge(int bExpend) override;

    int GetState() const { return m_nState; }
    int GetCtrlID() const { return m_nCtrlID; }
    float GetPicTransparence() const { return m_fPicTransparence; }
    void SetPicTransparence(float f);
    void StartHoverAnimation();

public slots:
    void OnClicked(bool bChecked, QPoint pt);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    int m_nState = STATE_NORMAL;
    bool m_bChecked = false;
    bool m_bBkFullRect = true;
    QFont m_font;
    QColor m_clrBk;
    QColor m_clrText;
    int m_nTextOffset = 0;
    int m_nCtrlID = -1;
    int m_nTextFlags = Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine;
    QPixmap m_pix[8];
    CKQOpacityAnimation m_animation{this};
    float m_fPicTransparence = 1.0f;
    int m_bEnableAnimation = 0;
    int m_bExpendBGImage = 0;
};
