// Label controls that paint themselves: the static text (own colour, weight, pixel size
// and alignment; grows to fit its text) and the picture (a skin image stretched over the
// control with a centred caption). Neither reports anything.
#pragma once

#include <QLabel>
#include <QPixmap>

#include "KQInterfaces.h"

class CKQQTStatic : public QLabel, public CKQStatic {
    Q_OBJECT
public:
    explicit CKQQTStatic(IKQStaticEvent* pEvent = nullptr);
    ~CKQQTStatic() override;

    int Create(const wchar_t* pText, DWORD dwStyle, const tagRECT& rc, void* pParent, unsigned nID) override;
    void SetCursor() override {}
    int SetSkin() override { return 1; }
    void ShowWindow(int bShow) override;
    void MoveWindow(tagRECT* pRect) override;
    void MoveWindow(int x, int y, int w, int h) override;
    // At most size - 1 characters and a terminator; answers 0.
    int GetStaticText(wchar_t* pBuffer, int size) const override;
    void SetStaticText(const wchar_t* pText) override;
    void SetTextAlignFlag(unsigned nFormat) override;
    unsigned GetTextAlignFlag() override;
    void SetTextColor(unsigned clr) override;
    void SetTextBold(int bBold) override;
    void GetTextSize(int& w, int& h) override;
    void SetBgColor(unsigned clr, int) override;
    void SetTextSize(int nPixelSize) override;
    void GetStaticCtrolPos(tagRECT& rc) override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    int m_nCtrlID = -1;
    int m_bTextBold = 0;
    QColor m_clrText;
    QColor m_clrBk = Qt::white;
    int m_nTextFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    int m_nTextPixelSize = 12;
};

class CKQQTPictureCtrl : public QLabel, public CKQPictureCtrl {
    Q_OBJECT
public:
    explicit CKQQTPictureCtrl(IKQPictureCtrlEvent* pEvent = nullptr);
    ~CKQQTPictureCtrl() override;

    int Create(const wchar_t* pText, DWORD dwStyle, const tagRECT& rc, void* pParent, unsigned nID) override;
    void SetCursor() override {}
    int SetSkin() override { return 1; }
    void ShowWindow(int bShow) override;
    void MoveWindow(tagRECT* pRect) override;
    void MoveWindow(int x, int y, int w, int h) override;
    void SetImage(const wchar_t* pName) override;
    void SetDrawPicture(int) override {}
    void* GetHWnd() override { return static_cast<QWidget*>(this); }
    void SetWindowTextW(const wchar_t* pText) override;

    int GetCtrlID() const { return m_nCtrlID; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    int m_nCtrlID = -1;
    QPixmap m_pixImage;
};
