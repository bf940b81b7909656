// Single-line text field without frame: every text change and the end of an edit (Return,
// or leaving the field, also without a change) go to the sink; optional password echo,
// background image and letters-and-digits input.
#pragma once

#include <memory>

#include <QLineEdit>
#include <QValidator>

#include "KQInterfaces.h"

class CKQQTEditCtrl : public QLineEdit, public CKQEditCtrl {
    Q_OBJECT
public:
    explicit CKQQTEditCtrl(IKQEditCtrlEvent* pEvent = nullptr);
    ~CKQQTEditCtrl() override;

    int Create(DWORD dwStyle, const tagRECT& rc, void* pParent, unsigned nID, bool bPassword) override;
    void SetCursor() override {}
    int SetSkin(const wchar_t* pImage) override;
    void ShowWindow(int bShow) override;
    void MoveWindow(tagRECT* pRect) override;
    void MoveWindow(int x, int y, int w, int h) override;
    // At most size - 1 characters and a terminator; answers the full length of the text.
    int GetWindowTextW(wchar_t* pBuffer, int size) const override;
    void SetWindowTextW(const wchar_t* pText) override;
    void EnableWindow(int bEnable) override;
    void SetReadOnly(int bReadOnly) override;
    void GetEditCtrolPos(tagRECT& rc) override;
    void SetRegExp() override;

    virtual void SetDefaultStyle(const wchar_t* pObjectName);

public slots:
    void OnTextChange(const QString& strText);
    void OnKeyPressed();
    void editingFinishe();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    void Report(bool bEnter);

    int m_nCtrlID = -1;
    int m_nSkipFinished = 0;
    // Set when the line edit's own end-of-edit signal arrives.
    bool m_bFinishedSignalled = false;
};
