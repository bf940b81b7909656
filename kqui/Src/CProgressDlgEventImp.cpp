#include "CProgressDlgEventImp.h"

#include <QLabel>
#include <QMovie>
#include <QWidget>

#include "KQEntry.h"
#include "KQSkinValues.h"
#include "KQText.h"

KQ_BEGIN_MESSAGE_MAP(CProgressDlgEventImp)
    KQ_ON_UIMESSAGE(2, OnCloseMessage)
KQ_END_MESSAGE_MAP()

CProgressDlgEventImp::CProgressDlgEventImp(const wchar_t* pFileName, int nWidth, int nHeight)
    : m_pDialog(nullptr),
      m_pLabel(nullptr),
      m_strFileName(pFileName ? pFileName : L""),
      m_nWidth(nWidth),
      m_nHeight(nHeight),
      m_pMovie(nullptr)
{
}

// The label goes with its window; the movie belongs to the sink.
CProgressDlgEventImp::~CProgressDlgEventImp() { delete m_pMovie; }

int CProgressDlgEventImp::Dlg_OnInitDialog(bool bFirst)
{
    if (bFirst) return 1;
    const int kSide = 100;
    CKQRect rc(0, 0, m_nWidth, m_nHeight);
    rc.MoveToXY((kSide - m_nWidth) / 2, (kSide - m_nHeight) / 2);
    auto* pWindow = static_cast<QWidget*>(GetUIWnd());
    if (!m_pLabel && pWindow) {
        m_pLabel = new QLabel(pWindow);
        m_pLabel->setGeometry(rc.left, rc.top, rc.Width(), rc.Height());
    }
    const QString name = WideToQString(m_strFileName.c_str());
    if (!m_pMovie) m_pMovie = new QMovie(KQ_SkinImagePath(name));
    if (m_pLabel) m_pLabel->setMovie(m_pMovie);
    m_pMovie->start();
    if (m_pDialog) {
        m_pDialog->MoveWindow(0, 0, kSide, kSide);
        m_pDialog->CenterWindow(nullptr);
    }
    return 0;
}

void CProgressDlgEventImp::OnCloseMessage(void*, int)
{
    if (m_pDialog) m_pDialog->MFCCancel();
}
