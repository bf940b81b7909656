#include "CKQQTProgressCtrl.h"

#include "KQControlHelpers.h"
#include "KQSkinStyles.h"
#include "KQSkinValues.h"
#include "KQText.h"

CKQQTProgressCtrl::CKQQTProgressCtrl(IKQProgressCtrlEvent* pEvent) : QProgressBar(nullptr), CKQProgressCtrl(pEvent)
{
    setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    setTextVisible(true);
    setAutoFillBackground(true);
}

CKQQTProgressCtrl::~CKQQTProgressCtrl() = default;

int CKQQTProgressCtrl::Create(DWORD dwStyle, const tagRECT& rc, void* pParent, unsigned nID)
{
    m_nCtrlID = int(nID);
    setParent(static_cast<QWidget*>(pParent));
    setGeometry(KQ_CreateRect(rc));
    setVisible(KQ_IsVisibleStyle(dwStyle));
    return 1;
}

int CKQQTProgressCtrl::SetSkin(ImageProgressCtrlStyle* pStyle)
{
    if (!pStyle) return 0;
    const QString back = KQ_SkinImagePath(WideToQString((*pStyle)[1].c_str()));
    const QString chunk = KQ_SkinImagePath(WideToQString((*pStyle)[0].c_str()));
    setStyleSheet("QProgressBar { border: 1px solid grey;border-radius: 5px;background-image: url(" + back +
                  ");} QProgressBar::chunk {background-image: url(" + chunk + ");}");
    return 0;
}

void CKQQTProgressCtrl::ShowWindow(int bShow) { setVisible(bShow != 0); }
void CKQQTProgressCtrl::MoveWindow(tagRECT* pRect)
{
    if (pRect) setGeometry(KQ_MoveRect(*pRect));
}
void CKQQTProgressCtrl::MoveWindow(int x, int y, int w, int h) { setGeometry(x, y, w, h); }
int CKQQTProgressCtrl::GetPos() { return value(); }

void CKQQTProgressCtrl::GetRange(int& low, int& high)
{
    low = minimum();
    high = maximum();
}

void CKQQTProgressCtrl::SetPos(int nPos) { setValue(nPos); }
void CKQQTProgressCtrl::SetRange(int low, int high) { setRange(low, high); }
void CKQQTProgressCtrl::SetTextVisible(int bVisible) { setTextVisible(bVisible != 0); }
int CKQQTProgressCtrl::GetDlgCtrlID() { return m_nCtrlID; }
