// Two plain controls: a list of text lines with a current row that reports the mouse to
// its sink without changing the row, and a titled group box.
#pragma once

#include <QGroupBox>
#include <QListWidget>

#include "KQInterfaces.h"

class CKQQTListBox : public QListWidget, public CKQListBox {
    Q_OBJECT
public:
    explicit CKQQTListBox(IKQListBoxEvent* pEvent = nullptr);
    ~CKQQTListBox() override;

    int Create(DWORD dwStyle, const tagRECT& rc, void* pParent, unsigned nID) override;
    void SetCursor() override {}
    int SetSkin() override { return 0; }
    void ShowWindow(int bShow) override;
    void MoveWindow(tagRECT* pRect) override;
    void MoveWindow(int x, int y, int w, int h) override;
    int GetCount() const override;
    // At most size - 1 characters and a terminator; -1 for an index out of range.
    int GetText(int nIndex, wchar_t* pBuffer, int size) const override;
    int GetCurSel() const override;
    int SetCurSel(int nIndex) override;
    int AddString(const wchar_t* pText) override;
    int DeleteString(unsigned nIndex) override;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
};

class CKQQTGroupBox : public QGroupBox, public CKQGroupBox {
    Q_OBJECT
public:
    explicit CKQQTGroupBox(IKQGroupBoxEvent* pEvent = nullptr);
    ~CKQQTGroupBox() override;

    int Create(const wchar_t* pTitle, DWORD dwStyle, const tagRECT& rc, void* pParent, unsigned nID) override;
    void SetCursor() override {}
    int SetSkin() override { return 0; }
    // Visibility and title are set by Create only.
    void ShowWindow(int) override {}
    void MoveWindow(tagRECT* pRect) override;
    void MoveWindow(int x, int y, int w, int h) override;
    void SetWindowTextW(const wchar_t*) override {}
    int GetWindowTextW(wchar_t*, int) const override { return -1; }
};
