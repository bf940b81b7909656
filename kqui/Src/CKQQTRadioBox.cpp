#include "CKQQTRadioBox.h"

#include <QMouseEvent>
#include <QPainter>

#include "KQControlHelpers.h"
#include "KQEntry.h"
#include "KQSkinStyles.h"
#include "KQSkinValues.h"
#include "KQText.h"

CKQQTRadioBox::CKQQTRadioBox(IKQRadioBoxEvent* pEvent) : QRadioButton(nullptr), CKQRadioBox(pEvent)
{
    m_font = font();
}

CKQQTRadioBox::~CKQQTRadioBox() = default;

int CKQQTRadioBox::Create(const wchar_t* pText, DWORD dwStyle, const tagRECT& rc, void* pParent, unsigned nID)
{
    setGeometry(KQ_CreateRect(rc));
    setText(WideToQString(pText));
    m_nCtrlID = int(nID);
    setAutoExclusive(false);
    setCheckable(true);
    setParent(static_cast<QWidget*>(pParent));
    setVisible(KQ_IsVisibleStyle(dwStyle));
    return 1;
}

int CKQQTRadioBox::SetSkin(ImageRadioBox* pStyle)
{
    if (!pStyle) return 0;
    for (int k : {6, 7, 0, 2, 1, 3, 5, 4})
        if (!(*pStyle)[k].empty()) m_pix[k] = KQ_LoadSkinPixmap((*pStyle)[k].c_str());
    return 1;
}

void CKQQTRadioBox::ShowWindow(int bShow) { setVisible(bShow != 0); }
void CKQQTRadioBox::MoveWindow(tagRECT* pRect)
{
    if (pRect) MoveWindow(pRect->left, pRect->top, pRect->right - pRect->left + 1, pRect->bottom - pRect->top + 1);
}
void CKQQTRadioBox::MoveWindow(int x, int y, int w, int h) { setGeometry(x, y, w, h); }

void CKQQTRadioBox::SetCheck(int nCheck)
{
    m_bChecked = nCheck != 0;
    m_nState = STATE_NORMAL;
    update();
}

int CKQQTRadioBox::GetCheck() const { return m_bChecked ? 1 : 0; }

// Bounded and terminated like every text getter: a caller reading the buffer as a
// string never runs past it.
int CKQQTRadioBox::GetWindowTextW(wchar_t* pBuffer, int size) const { return KQ_CopyTextOut(text(), pBuffer, size); }

void CKQQTRadioBox::SetWindowTextW(const wchar_t* pText)
{
    setText(WideToQString(pText));
    update();
}

void CKQQTRadioBox::SetBoldHeavy(int bBold)
{
    m_font = font();
    m_font.setBold(bBold != 0);
    setFont(m_font);
    update();
}

void CKQQTRadioBox::SetTextColor(DWORD clr)
{
    m_clrText = ColorFromRGB(clr);
    update();
}

void CKQQTRadioBox::SetTextOffset(int nOffset)
{
    m_nTextOffset = nOffset;
    update();
}

void CKQQTRadioBox::SetTextAlign(DWORD nFormat)
{
    m_nTextFlags = Qt::AlignVCenter | Qt::TextSingleLine;
    if (nFormat & 1) m_nTextFlags |= Qt::AlignHCenter;
    if (nFormat & 2) m_nTextFlags |= Qt::AlignRight;
}

void CKQQTRadioBox::GetRadioClientRect(tagRECT* pRect)
{
    if (pRect) *pRect = tagRECT{0, 0, width() - 1, height() - 1};
}

void CKQQTRadioBox::GetRadioWindowRect(tagRECT* pRect)
{
    if (!pRect) return;
    QPoint tl = mapToGlobal(QPoint(0, 0));
    *pRect = tagRECT{tl.x(), tl.y(), tl.x() + width() - 1, tl.y() + height() - 1};
}

void CKQQTRadioBox::SetBkColor(DWORD clr)
{
    m_clrBk = ColorFromRGB(clr);
    update();
}

void CKQQTRadioBox::SetBkRect(bool bFull) { m_bBkFullRect = bFull; }
void CKQQTRadioBox::SetToolTipText(const wchar_t* pText) { setToolTip(WideToQString(pText)); }
int CKQQTRadioBox::IsWindowVisible() { return isVisible() ? 1 : 0; }
void CKQQTRadioBox::SetEnabled(int bEnable) { setEnabled(bEnable != 0); }
void CKQQTRadioBox::EnableAnimation(int bEnable) { m_bEnableAnimation = bEnable; }
void CKQQTRadioBox::SetExpendBGImge(int bExpend) { m_bExpendBGImage = bExpend; }

void CKQQTRadioBox::SetPicTransparence(float f)
{
    m_fPicTransparence = f;
    repaint();
}

void CKQQTRadioBox::StartHoverAnimation()
{
    if (!m_bEnableAnimation) return;
    m_animation.Start(isEnabled());
}

void CKQQTRadioBox::OnClicked(bool bChecked, QPoint pt)
{
    if (m_pEvent) m_pEvent->RADIO_OnClicked(bChecked ? 1 : 0, m_nCtrlID, tagPOINT{pt.x(), pt.y()});
    KQ_SendCommandToParent(this, uint32_t(m_nCtrlID));
}

void CKQQTRadioBox::mousePressEvent(QMouseEvent* e)
{
    m_nState = STATE_PRESSED;
    update();
    QRadioButton::mousePressEvent(e);
}

// Any button toggles; a release outside the box does not.
void CKQQTRadioBox::mouseReleaseEvent(QMouseEvent* e)
{
    m_nState = STATE_NORMAL;
    QPoint pt = e->position().toPoint();
    if (rect().contains(pt)) {
        m_bChecked = !m_bChecked;
        OnClicked(m_bChecked, pt);
    }
    QRadioButton::mouseReleaseEvent(e);
    update();
    StartHoverAnimation();
}

// The second press of a double click is swallowed; its release still toggles.
void CKQQTRadioBox::mouseDoubleClickEvent(QMouseEvent*) {}

void CKQQTRadioBox::enterEvent(QEnterEvent* e)
{
    m_nState = STATE_HOVER;
    StartHoverAnimation();
    QRadioButton::enterEvent(e);
    update();
}

void CKQQTRadioBox::leaveEvent(QEvent* e)
{
    m_nState = STATE_NORMAL;
    QRadioButton::leaveEvent(e);
    update();
}

void CKQQTRadioBox::showEvent(QShowEvent*) {}
void CKQQTRadioBox::hideEvent(QHideEvent*) {}

void CKQQTRadioBox::paintEvent(QPaintEvent* e)
{
    if (!isEnabled()) m_nState = STATE_DISABLED;
    int k;
    switch (m_nState) {
    case STATE_HOVER: k = m_bChecked ? 1 : 4; break;
    case STATE_PRESSED: k = m_bChecked ? 2 : 5; break;
    case STATE_DISABLED: k = m_bChecked ? 6 : 7; break;
    default: k = m_bChecked ? 0 : 3; break;
    }
    const QPixmap& pix = m_pix[k];
    if (pix.isNull()) {
        QRadioButton::paintEvent(e);
        return;
    }
    QPainter p(this);
    p.setOpacity(m_fPicTransparence);
    const int iw = pix.width();
    QRect rcImage(0, (height() - pix.height()) >> 1, iw, pix.height());
    if (m_clrBk.isValid())
        p.fillRect(m_bBkFullRect ? rect() : QRect(iw, 2, width() - iw, height() - 4), QBrush(m_clrBk));
    p.drawPixmap(rcImage.topLeft(), pix);
    if (m_bExpendBGImage == 1 && iw > 0) {
        for (int x = iw; x + iw - 1 < width() - 1; x += iw) p.drawPixmap(QPoint(x, rcImage.top()), pix);
    }
    p.setPen(m_clrText.isValid() ? m_clrText : QColor(Qt::black));
    p.setFont(m_font);
    QRect rcText = rect();
    rcText.setLeft(iw + m_nTextOffset + 5);
    p.drawText(rcText, m_nTextFlags, text());
}
