#include "CKQQTFrame.h"

#include "KQControlHelpers.h"
#include "KQText.h"

CKQQTFrame::CKQQTFrame() : CKQQTFrame(nullptr) {}

// The sink's UI window is the interface part, so GetUIWnd of sink and interface agree.
CKQQTFrame::CKQQTFrame(IKQFrameEvent* pEvent) : QFrame(nullptr, Qt::WindowFlags()), CKQFrameWnd(pEvent)
{
    if (m_pEvent) m_pEvent->SetUIWnd(static_cast<CKQFrameWnd*>(this));
}

CKQQTFrame::~CKQQTFrame()
{
    if (m_pEvent && m_pEvent->GetUIWnd() == static_cast<CKQFrameWnd*>(this)) m_pEvent->SetUIWnd(nullptr);
}

int CKQQTFrame::Create(const wchar_t*, const wchar_t* pWindowName, DWORD, const tagRECT& rc, void* pParent,
                       const wchar_t*, DWORD, void*)
{
    setWindowTitle(WideToQString(pWindowName));
    setGeometry(KQ_CreateRect(rc));
    if (pParent) setParent(static_cast<QWidget*>(pParent));
    return 1;
}

void CKQQTFrame::ShowWindow(int bShow) { setVisible(bShow != 0); }

CKQQTChildWnd::CKQQTChildWnd() : CKQQTChildWnd(nullptr) {}

CKQQTChildWnd::CKQQTChildWnd(IKQChildWndEvent* pEvent) : QWidget(nullptr, Qt::WindowFlags()), CKQChildWnd(pEvent)
{
    if (m_pEvent) m_pEvent->SetUIWnd(static_cast<CKQChildWnd*>(this));
}

CKQQTChildWnd::~CKQQTChildWnd()
{
    if (m_pEvent && m_pEvent->GetUIWnd() == static_cast<CKQChildWnd*>(this)) m_pEvent->SetUIWnd(nullptr);
}

int CKQQTChildWnd::Create(unsigned, const char* pUtf8Title, int bVisible)
{
    setWindowTitle(Utf8ToQString(pUtf8Title));
    setVisible(bVisible != 0);
    return 1;
}

void CKQQTChildWnd::ShowWindow(int bShow) { setVisible(bShow != 0); }
