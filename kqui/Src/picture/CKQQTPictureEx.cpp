#include "picture/CKQQTPictureEx.h"

#include <QMovie>

#include "KQControlHelpers.h"
#include "KQSkinValues.h"
#include "KQText.h"

CKQQTPictureEx::CKQQTPictureEx(IKQPictureExEvent* pEvent) : QLabel(nullptr), CKQPictureEx(pEvent)
{
    setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    setAutoFillBackground(true);
    m_pMovie = new QMovie(this);
}

CKQQTPictureEx::~CKQQTPictureEx()
{
    setMovie(nullptr);
    delete m_pMovie;
}

int CKQQTPictureEx::Create(const wchar_t*, unsigned long, const tagRECT& rect, void* pParent, unsigned)
{
    setGeometry(KQ_MoveRect(rect));
    // A widget whose parent changes is hidden until ShowWindow(1).
    setParent(static_cast<QWidget*>(pParent));
    return 1;
}

void CKQQTPictureEx::ShowWindow(int bShow)
{
    if (bShow) {
        show();
        m_pMovie->start();
    } else {
        hide();
        m_pMovie->stop();
    }
}

void CKQQTPictureEx::MoveWindow(tagRECT* pRect)
{
    if (pRect) setGeometry(KQ_CreateRect(*pRect));
}

int CKQQTPictureEx::Load(const wchar_t* pName, int)
{
    const QString file = KQ_SkinImagePath(WideToQString(pName));
    m_pMovie->stop();
    setMovie(m_pMovie);
    m_pMovie->setFileName(file);
    m_pMovie->start();
    return 1;
}
