// Progress bar skinned by a style sheet: one skin image behind the bar, another in its
// filled part. Found again by its control id in the list control's cells.
#pragma once

#include <QProgressBar>

#include "KQInterfaces.h"

class CKQQTProgressCtrl : public QProgressBar, public CKQProgressCtrl {
    Q_OBJECT
public:
    explicit CKQQTProgressCtrl(IKQProgressCtrlEvent* pEvent = nullptr);
    ~CKQQTProgressCtrl() override;

    int Create(DWORD dwStyle, const tagRECT& rc, void* pParent, unsigned nID) override;
    void SetCursor() override {}
    // Answers 0 whether or not a style was applied.
    int SetSkin(ImageProgressCtrlStyle* pStyle) override;
    void ShowWindow(int bShow) override;
    void MoveWindow(tagRECT* pRect) override;
    void MoveWindow(int x, int y, int w, int h) override;
    int ModifyStyleEx(DWORD, DWORD, unsigned) override { return 1; }
    int GetPos() override;
    void GetRange(int& low, int& high) override;
    void SetPos(int nPos) override;
    void SetRange(int low, int high) override;
    int SetStep(int) override { return 0; }
    int StepIt() override { return 0; }
    void SetTextVisible(int bVisible) override;

    virtual int GetDlgCtrlID();

private:
    int m_nCtrlID = 0;
};
