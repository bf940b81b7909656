// Skinned drop-down list: one skin image cut by source rectangles, rows at least 25
// pixels high; selection changes reach the sink, items added or removed do not.
#pragma once

#include <QComboBox>
#include <QPixmap>

#include "KQInterfaces.h"

class CKQQTComboBox : public QComboBox, public CKQComboBox {
    Q_OBJECT
public:
    enum { STATE_NORMAL = 0, STATE_HOVER = 1, STATE_PRESSED = 2 };
    static const char* const kPopupStyleSheet;

    explicit CKQQTComboBox(IKQComboBoxEvent* pEvent = nullptr);
    ~CKQQTComboBox() override;

    int Create(DWORD dwStyle, const tagRECT& rc, void* pParent, unsigned nID) override;
    void SetCursor() override {}
    int SetSkin(ImageComboBoxStyle* pStyle) override;
    void ShowWindow(int bShow) override;
    void MoveWindow(tagRECT* pRect) override;
    void MoveWindow(int x, int y, int w, int h) override;
    int AddString(const wchar_t* pText) override;
    int DeleteString(unsigned nIndex) override;
    // At most size - 1 characters and a terminator; -1 for an index out of range.
    int GetLBText(int nIndex, wchar_t* pBuffer, int size) const override;
    int GetCurSel() const override;
    int SetCurSel(int nIndex) override;
    int GetCount() const override;
    void EnableWindow(int bEnable) override;

    void showPopup() override;
    void hidePopup() override;

    // Source rectangle k (1..7) of the skin image.
    QRect SourceRect(int k) const { return (k >= 1 && k <= 7) ? m_rcSource[k - 1] : QRect(); }
    // The rectangle painting uses in the current state.
    QRect PaintSourceRect();
    int GetState() const { return m_nState; }

public slots:
    void OnSelectChanged(int nIndex);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void RepaintParent();
    bool PopupActive() const;

    QRect m_rcSource[7];
    int m_nState = STATE_NORMAL;
    QPixmap m_pixSkin;
    int m_nCtrlID = -1;
    int m_bPopupShown = 0;
};
