#include "CKQQTStatic.h"

#include <QApplication>
#include <QPainter>

#include "KQControlHelpers.h"
#include "KQEntry.h"
#include "KQSkinValues.h"
#include "KQText.h"

CKQQTStatic::CKQQTStatic(IKQStaticEvent* pEvent) : QLabel(nullptr, Qt::WindowFlags()), CKQStatic(pEvent)
{
    setWordWrap(true);
}

CKQQTStatic::~CKQQTStatic() = default;

int CKQQTStatic::Create(const wchar_t* pText, DWORD dwStyle, const tagRECT& rc, void* pParent, unsigned nID)
{
    setParent(static_cast<QWidget*>(pParent));
    setText(WideToQString(pText));
    const QRect r = KQ_CreateRect(rc);
    // Measured with the application's font: where the alignment puts the text inside R.
    QRect b = QFontMetrics(QApplication::font()).boundingRect(r, m_nTextFlags, text());
    if (b.width() < r.width()) b.setWidth(r.width());
    if (b.height() < r.height()) b.setHeight(r.height());
    setGeometry(b);
    setVisible(KQ_IsVisibleStyle(dwStyle));
    m_nCtrlID = int(nID);
    return 1;
}

void CKQQTStatic::ShowWindow(int bShow) { setVisible(bShow != 0); }
void CKQQTStatic::MoveWindow(tagRECT* pRect)
{
    if (pRect) setGeometry(KQ_CreateRect(*pRect));
}
void CKQQTStatic::MoveWindow(int x, int y, int w, int h) { setGeometry(x, y, w, h); }

int CKQQTStatic::GetStaticText(wchar_t* pBuffer, int size) const
{
    KQ_CopyTextOut(text(), pBuffer, size);
    return 0;
}

// A label only grows to fit a longer text and keeps its position.
void CKQQTStatic::SetStaticText(const wchar_t* pText)
{
    setText(WideToQString(pText));
    const QRect r = geometry();
    QRect b = QFontMetrics(font()).boundingRect(r, m_nTextFlags, text());
    if (b.width() < r.width()) b.setWidth(r.width());
    if (b.height() < r.height()) b.setHeight(r.height());
    b.moveTopLeft(r.topLeft());
    setGeometry(b);
}

void CKQQTStatic::SetTextAlignFlag(unsigned nFormat)
{
    int f = (nFormat & 2) ? Qt::AlignRight : (nFormat & 1) ? Qt::AlignHCenter : Qt::AlignLeft;
    if (nFormat & 4) f |= Qt::AlignVCenter;
    if (nFormat & 0x10) {
        f |= Qt::TextWordWrap | Qt::TextDontClip;
        f &= ~Qt::TextSingleLine;
    }
    if (nFormat & 0x20) {
        f |= Qt::TextSingleLine;
        f &= ~Qt::TextWordWrap;
    }
    m_nTextFlags = f;
    update();
}

unsigned CKQQTStatic::GetTextAlignFlag() { return unsigned(m_nTextFlags); }

void CKQQTStatic::SetTextColor(unsigned clr)
{
    m_clrText = ColorFromRGB(clr);
    update();
}

void CKQQTStatic::SetTextBold(int bBold)
{
    m_bTextBold = bBold;
    update();
}

void CKQQTStatic::GetTextSize(int& w, int& h)
{
    w = width();
    h = height();
}

void CKQQTStatic::SetBgColor(unsigned clr, int)
{
    m_clrBk = ColorFromRGB(clr);
    update();
}

// Shows at the next repaint.
void CKQQTStatic::SetTextSize(int nPixelSize)
{
    if (nPixelSize > 0) m_nTextPixelSize = nPixelSize;
}

void CKQQTStatic::GetStaticCtrolPos(tagRECT& rc)
{
    QRect g = geometry();
    rc = tagRECT{g.left(), g.top(), g.left() + g.width() - 1, g.top() + g.height() - 1};
}

void CKQQTStatic::paintEvent(QPaintEvent*)
{
    QFont f = font();
    f.setBold(m_bTextBold != 0);
    f.setPixelSize(m_nTextPixelSize);
    if (f != font()) setFont(f);
    QPainter p(this);
    p.setFont(f);
    p.setPen(m_clrText.isValid() ? m_clrText : QColor(Qt::black));
    p.drawText(rect(), m_nTextFlags, text());
}

CKQQTPictureCtrl::CKQQTPictureCtrl(IKQPictureCtrlEvent* pEvent)
    : QLabel(nullptr, Qt::WindowFlags()), CKQPictureCtrl(pEvent)
{
}

CKQQTPictureCtrl::~CKQQTPictureCtrl() = default;

int CKQQTPictureCtrl::Create(const wchar_t* pText, DWORD, const tagRECT& rc, void* pParent, unsigned nID)
{
    setGeometry(KQ_CreateRect(rc));
    setText(WideToQString(pText));
    setAlignment(Qt::AlignCenter);
    setParent(static_cast<QWidget*>(pParent));
    m_nCtrlID = int(nID);
    return 1;
}

void CKQQTPictureCtrl::ShowWindow(int bShow) { setVisible(bShow != 0); }
void CKQQTPictureCtrl::MoveWindow(tagRECT* pRect)
{
    if (pRect) setGeometry(KQ_MoveRect(*pRect));
}
void CKQQTPictureCtrl::MoveWindow(int x, int y, int w, int h) { setGeometry(x, y, w, h); }

void CKQQTPictureCtrl::SetImage(const wchar_t* pName)
{
    m_pixImage = KQ_LoadSkinPixmap(pName);
    update();
}

void CKQQTPictureCtrl::SetWindowTextW(const wchar_t* pText)
{
    setText(WideToQString(pText));
    update();
}

void CKQQTPictureCtrl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (!m_pixImage.isNull()) p.drawPixmap(rect(), m_pixImage);
    p.drawText(rect(), Qt::AlignHCenter | Qt::AlignVCenter, text());
}
