// Date or time-of-day field (chosen at creation) that wraps within its sections, takes its
// look from a style sheet of skin images and reports every value change to its sink.
#pragma once

#include <QDateTimeEdit>

#include "KQInterfaces.h"

class CKQQTDateTimeCtrl : public QDateTimeEdit, public CKQDateTimeCtrl {
    Q_OBJECT
public:
    CKQQTDateTimeCtrl(IKQDateTimeCtrlEvent* pEvent, int nDateMode);
    ~CKQQTDateTimeCtrl() override;

    int Create(DWORD dwStyle, const tagRECT& rc, void* pParent, unsigned nID) override;
    void SetCursor() override {}
    int SetSkin(ImageDateTimeStyle* pStyle) override;
    void ShowWindow(int bShow) override;
    void MoveWindow(tagRECT* pRect) override;
    void MoveWindow(int x, int y, int w, int h) override;
    void EnableWindow(int bEnable) override;
    void GetWindowRect(tagRECT* pRect) override;
    int GetTime(_KQ_SYSTEMTIME* pTime) const override;
    int GetDate(_KQ_SYSTEMTIME* pTime) const override;
    int SetTime(_KQ_SYSTEMTIME* pTime) override;
    int SetDate(_KQ_SYSTEMTIME* pTime) override;
    void SetOriginStyle(int bOrigin) override;

public slots:
    void OnDateTimeChanged(const QDateTime& dt);

private:
    int m_nDateMode;
    int m_nCtrlID = -1;
    int m_bOriginStyle = 0;
};
