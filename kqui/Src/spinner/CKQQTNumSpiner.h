#pragma once

#include <QSpinBox>

#include "KQNumSpiner.h"

class CKQQTNumSpiner : public QSpinBox, public CKQNumSpiner {
    Q_OBJECT
public:
    explicit CKQQTNumSpiner(IKQNumSpinerEvent* pEvent);
    ~CKQQTNumSpiner() override;

    int Create(const wchar_t* pText, const tagRECT& rect, void* pParent, unsigned int nID) override;
    void SetRange(int nMin, int nMax) override;
    void GetRange(int& nMin, int& nMax) override;
    void SetStep(int nStep) override;
    int GetStep() override;
    void SetCurrentNum(int nValue) override;
    int GetCurrentNum() override;
    void StepUp() override;
    void StepDown() override;
    int SetSkin(ImageNumSpinerStyle* pStyle) override;
    void ShowWindow(int bShow) override;
    void MoveWindow(tagRECT* pRect) override;
    void MoveWindow(int x, int y, int w, int h) override;
    void EnableWindow(int bEnable) override;
    void SetCircleStep(int bCircle) override;
    void SetOriginStyle(int bOrigin) override;

private slots:
    void OnValueChanged(int nValue);

private:
    int m_nID = -1;
    int m_nOriginStyle = 0;   // 1 keeps Qt's own look
};
