// Extended picture: a centred label that plays an animated image from the skin folder.
#pragma once

#include <QLabel>

#include "KQPictureEx.h"

class QMovie;

class CKQQTPictureEx : public QLabel, public CKQPictureEx {
public:
    explicit CKQQTPictureEx(IKQPictureExEvent* pEvent);
    ~CKQQTPictureEx() override;

    int Create(const wchar_t* pText, unsigned long dwStyle, const tagRECT& rect, void* pParent, unsigned nID) override;
    void SetCursor() override {}
    int SetSkin() override { return 0; }
    void ShowWindow(int bShow) override;
    void MoveWindow(tagRECT* pRect) override;
    void MoveWindow(int, int, int, int) override {}
    int Draw() override { return 0; }
    int Load(const wchar_t* pName, int) override;

    QMovie* Movie() const { return m_pMovie; }

private:
    QMovie* m_pMovie;
};
