// Skinned check box on a push button: its own checked flag, eight state images fitted to
// the box when it is resized, sink calls for the mouse and for check changes, and the
// command message to the parent window on a click.
#pragma once

#include <QPixmap>
#include <QPushButton>

#include "KQInterfaces.h"

class CKQQTCheckBox : public QPushButton, public CKQCheckBox {
    Q_OBJECT
public:
    enum { STATE_HOVER = 0, STATE_PRESSED = 1, STATE_NORMAL = 2 };
    // Image k of the skin record: 0 checked normal, 1 checked hover, 2 checked pressed,
    // 3 unchecked normal, 4 unchecked hover, 5 unchecked pressed, 6 checked disabled,
    // 7 unchecked disabled.
    enum { IMAGE_COUNT = 8 };

    explicit CKQQTCheckBox(IKQCheckBoxEvent* pEvent = nullptr);
    ~CKQQTCheckBox() override;

    int Create(const char* pUtf8Text, DWORD dwStyle, const tagRECT& rc, void* pParent, unsigned nID) override;
    void SetCursor() override {}
    void ShowWindow(int bShow) override;
    void MoveWindow(tagRECT* pRect) override;
    void MoveWindow(int x, int y, int w, int h) override;
    void SetCheck(int nCheck) override;
    int GetCheck(int* pCheck) const override;
    // Writes at most size - 1 characters and a terminator; answers the number written.
    int GetWindowTextW(wchar_t* pBuffer, int size) const override;
    void SetWindowTextW(const wchar_t* pText) override;
    int SetSkin(ImageCheckBox* pStyle) override;
    void EnableWindow(int bEnable) override;

    int GetState() const { return m_nState; }
    const QPixmap& Image(int k) const { return m_pix[k]; }
    // Nine-part stretch of an image to size, keeping the corners; an empty image stays empty.
    static QPixmap StretchPixmap(const QPixmap& pix, const QSize& size);

public slots:
    void OnCheckStateChanged();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void SetState(int nState);
    const QPixmap& CurrentImage() const;

    int m_nState = STATE_NORMAL;
    bool m_bChecked = false;
    uint32_t m_nCtrlID = 0;
    QPixmap m_pix[IMAGE_COUNT];
};
