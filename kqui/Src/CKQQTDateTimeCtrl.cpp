#include "CKQQTDateTimeCtrl.h"

#include "KQControlHelpers.h"
#include "KQSkinStyles.h"
#include "KQSkinValues.h"
#include "KQText.h"

CKQQTDateTimeCtrl::CKQQTDateTimeCtrl(IKQDateTimeCtrlEvent* pEvent, int nDateMode)
    : QDateTimeEdit(nullptr), CKQDateTimeCtrl(pEvent), m_nDateMode(nDateMode)
{
    setDisplayFormat(m_nDateMode ? "yyyy-MM-dd" : "hh:mm:ss");
    setWrapping(true);
    setFrame(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    connect(this, &QDateTimeEdit::dateTimeChanged, this, &CKQQTDateTimeCtrl::OnDateTimeChanged);
}

CKQQTDateTimeCtrl::~CKQQTDateTimeCtrl() = default;

int CKQQTDateTimeCtrl::Create(DWORD, const tagRECT& rc, void* pParent, unsigned nID)
{
    setGeometry(KQ_CreateRect(rc));
    setParent(static_cast<QWidget*>(pParent));
    m_nCtrlID = int(nID);
    return 1;
}

// A null record changes nothing (answered 0).
int CKQQTDateTimeCtrl::SetSkin(ImageDateTimeStyle* pStyle)
{
    if (m_bOriginStyle == 1 || !pStyle) return 0;
    auto url = [&](int n) { return KQ_SkinImagePath(WideToQString((*pStyle)[n].c_str())); };
    setStyleSheet(KQ_SpinStyleSheet("QDateTimeEdit", {url(1), {url(6), url(8), url(9)}, {url(2), url(4), url(5)}}));
    return 1;
}

void CKQQTDateTimeCtrl::ShowWindow(int bShow) { setVisible(bShow != 0); }
void CKQQTDateTimeCtrl::MoveWindow(tagRECT* pRect)
{
    if (pRect) setGeometry(KQ_MoveRect(*pRect));
}
void CKQQTDateTimeCtrl::MoveWindow(int x, int y, int w, int h) { setGeometry(x, y, w, h); }
void CKQQTDateTimeCtrl::EnableWindow(int bEnable) { setEnabled(bEnable != 0); }

void CKQQTDateTimeCtrl::GetWindowRect(tagRECT* pRect)
{
    if (pRect) *pRect = tagRECT{0, 0, width() - 1, height() - 1};
}

int CKQQTDateTimeCtrl::GetTime(_KQ_SYSTEMTIME* pTime) const
{
    if (!pTime) return 0;
    QTime t = time();
    pTime->wHour = WORD(t.hour());
    pTime->wMinute = WORD(t.minute());
    pTime->wSecond = WORD(t.second());
    return 1;
}

int CKQQTDateTimeCtrl::GetDate(_KQ_SYSTEMTIME* pTime) const
{
    if (!pTime) return 0;
    QDate d = date();
    pTime->wYear = WORD(d.year());
    pTime->wMonth = WORD(d.month());
    pTime->wDay = WORD(d.day());
    return 1;
}

// Qt leaves the value as it is for an invalid time or date.
int CKQQTDateTimeCtrl::SetTime(_KQ_SYSTEMTIME* pTime)
{
    if (!pTime) return 0;
    QTime t(pTime->wHour, pTime->wMinute, pTime->wSecond, 0);
    if (t.isValid()) setTime(t);
    return 1;
}

int CKQQTDateTimeCtrl::SetDate(_KQ_SYSTEMTIME* pTime)
{
    if (!pTime) return 0;
    QDate d(pTime->wYear, pTime->wMonth, pTime->wDay);
    if (d.isValid()) setDate(d);
    return 1;
}

void CKQQTDateTimeCtrl::SetOriginStyle(int bOrigin) { m_bOriginStyle = bOrigin; }

void CKQQTDateTimeCtrl::OnDateTimeChanged(const QDateTime& dt)
{
    if (!m_pEvent) return;
    _KQ_SYSTEMTIME st{};
    st.wYear = WORD(dt.date().year());
    st.wMonth = WORD(dt.date().month());
    st.wDay = WORD(dt.date().day());
    st.wHour = WORD(dt.time().hour());
    st.wMinute = WORD(dt.time().minute());
    st.wSecond = WORD(dt.time().second());
    m_pEvent->DTN_DateTimeChange(unsigned(m_nCtrlID), st);
}
