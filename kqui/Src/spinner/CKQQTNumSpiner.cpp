#include "spinner/CKQQTNumSpiner.h"

#include "KQControlHelpers.h"
#include "KQSkinValues.h"
#include "KQText.h"

CKQQTNumSpiner::CKQQTNumSpiner(IKQNumSpinerEvent* pEvent) : QSpinBox(nullptr), CKQNumSpiner(pEvent)
{
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setFrame(false);
    connect(this, qOverload<int>(&QSpinBox::valueChanged), this, &CKQQTNumSpiner::OnValueChanged);
}

CKQQTNumSpiner::~CKQQTNumSpiner() {}

int CKQQTNumSpiner::Create(const wchar_t*, const tagRECT& rect, void* pParent, unsigned int nID)
{
    setParent(static_cast<QWidget*>(pParent));
    setGeometry(KQ_CreateRect(rect));
    m_nID = int(nID);
    return 1;
}

void CKQQTNumSpiner::SetRange(int nMin, int nMax) { setRange(nMin, nMax); }

void CKQQTNumSpiner::GetRange(int& nMin, int& nMax)
{
    nMin = minimum();
    nMax = maximum();
}

void CKQQTNumSpiner::SetStep(int nStep) { setSingleStep(nStep); }
int CKQQTNumSpiner::GetStep() { return singleStep(); }
void CKQQTNumSpiner::SetCurrentNum(int nValue) { setValue(nValue); }
int CKQQTNumSpiner::GetCurrentNum() { return value(); }
void CKQQTNumSpiner::StepUp() { stepUp(); }
void CKQQTNumSpiner::StepDown() { stepDown(); }

int CKQQTNumSpiner::SetSkin(ImageNumSpinerStyle* pStyle)
{
    if (m_nOriginStyle == 1 || !pStyle) return 0;
    auto url = [&](int n) { return KQ_SkinImagePath(WideToQString((*pStyle)[n].c_str())); };
    setStyleSheet(KQ_SpinStyleSheet("QSpinBox", {url(0), {url(8), url(10), url(11)}, {url(1), url(3), url(4)}}));
    return 1;
}

void CKQQTNumSpiner::ShowWindow(int bShow) { setVisible(bShow != 0); }
void CKQQTNumSpiner::MoveWindow(tagRECT* pRect)
{
    if (pRect) setGeometry(KQ_MoveRect(*pRect));
}
void CKQQTNumSpiner::MoveWindow(int x, int y, int w, int h) { setGeometry(x, y, w, h); }
void CKQQTNumSpiner::EnableWindow(int bEnable) { setEnabled(bEnable != 0); }
void CKQQTNumSpiner::SetCircleStep(int bCircle) { setWrapping(bCircle != 0); }
void CKQQTNumSpiner::SetOriginStyle(int bOrigin) { m_nOriginStyle = bOrigin; }

void CKQQTNumSpiner::OnValueChanged(int nValue)
{
    if (m_pEvent) m_pEvent->OnCurrentNumChanged(unsigned(m_nID), nValue);
}
