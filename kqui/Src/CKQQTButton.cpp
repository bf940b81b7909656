#include "CKQQTButton.h"

#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>

#include "KQControlHelpers.h"
#include "KQEntry.h"
#include "KQSkinStyles.h"
#include "KQSkinValues.h"
#include "KQText.h"

// Mouse tracing of the buttons; off unless enabled by QT_LOGGING_RULES.
Q_LOGGING_CATEGORY(lcKQButton, "kqui.button", QtWarningMsg)

CKQQTButton::CKQQTButton(IKQButtonEvent* pEvent) : QPushButton(nullptr), CKQButton(pEvent)
{
    connect(this, &QPushButton::clicked, this, &CKQQTButton::OnClicked);
}

CKQQTButton::~CKQQTButton() = default;

int CKQQTButton::Create(const wchar_t* pText, DWORD dwStyle, const tagRECT& rc, void* pParent, unsigned nID)
{
    setParent(static_cast<QWidget*>(pParent));
    setGeometry(KQ_CreateRect(rc));
    setText(WideToQString(pText));
    setVisible(KQ_IsVisibleStyle(dwStyle));
    m_nCtrlID = nID;
    return 1;
}

int CKQQTButton::SetSkin(ImageButtonStyle* pStyle)
{
    if (!pStyle) return 0;
    const ImageButtonStyle& s = *pStyle;
    if (!s[IB_HOVER].empty()) m_pixHover = KQ_LoadSkinPixmap(s[IB_HOVER].c_str());
    if (!s[IB_PRESSED].empty()) m_pixPressed = KQ_LoadSkinPixmap(s[IB_PRESSED].c_str());
    if (!s[IB_NORMAL].empty()) m_pixNormal = KQ_LoadSkinPixmap(s[IB_NORMAL].c_str());
    if (!s[IB_DISABLED].empty()) m_pixDisabled = KQ_LoadSkinPixmap(s[IB_DISABLED].c_str());
    if (!s[IB_HOVER].empty()) m_pixReleased = KQ_LoadSkinPixmap(s[IB_HOVER].c_str());
    update();
    return 1;
}

void CKQQTButton::ShowWindow(int bShow) { setVisible(bShow != 0); }
void CKQQTButton::MoveWindow(tagRECT* pRect)
{
    if (pRect) setGeometry(KQ_MoveRect(*pRect));
}
void CKQQTButton::MoveWindow(int x, int y, int w, int h) { setGeometry(x, y, w, h); }
void CKQQTButton::EnableWindow(int bEnable) { setEnabled(bEnable != 0); }
// Shows at the next repaint.
void CKQQTButton::SetTextColor(DWORD clr) { m_clrText = ColorFromRGB(clr); }
void CKQQTButton::SetTextOffset(int x, int y) { m_szTextOffset = QSize(x, y); }

void CKQQTButton::SetTextAlign(unsigned nFormat)
{
    int h = (nFormat & 1) ? Qt::AlignHCenter : (nFormat & 2) ? Qt::AlignRight : Qt::AlignLeft;
    m_nTextFlags = Qt::AlignVCenter | Qt::TextSingleLine | h;
    if (nFormat & 0x8000) m_nElideMode = Qt::ElideRight;
}

void CKQQTButton::SetTooltipEnable(int bEnable) { m_bTooltipEnable = bEnable; }
void CKQQTButton::SetToolTipText(const wchar_t* pText) { setToolTip(WideToQString(pText)); }
int CKQQTButton::GetWindowTextW(wchar_t* pBuffer, int size) const { return KQ_CopyTextOut(text(), pBuffer, size); }
void CKQQTButton::SetWindowTextW(const wchar_t* pText) { setText(WideToQString(pText)); }

void CKQQTButton::GetBTNWindowRect(tagRECT* pRect)
{
    if (!pRect) return;
    QPoint tl = mapToGlobal(QPoint(0, 0));
    pRect->left = tl.x();
    pRect->top = tl.y();
    pRect->right = tl.x() + width() - 1;
    pRect->bottom = tl.y() + height() - 1;
}

void CKQQTButton::EnableAnimation(int bEnable) { m_bEnableAnimation = bEnable; }
bool CKQQTButton::IsEnabled() { return isEnabled(); }

void CKQQTButton::SetBtnState(int nState)
{
    m_nState = nState;
    update();
}

void CKQQTButton::SetImageMode(int nMode)
{
    m_nImageMode = nMode;
    update();
}

void CKQQTButton::SetSelected(bool bSelected)
{
    m_bSelected = bSelected;
    SetState(bSelected ? STATE_RELEASED : STATE_NORMAL);
}

void CKQQTButton::SetPicTransparence(float f)
{
    m_fPicTransparence = f;
    repaint();
}

void CKQQTButton::StartHoverAnimation()
{
    if (!m_bEnableAnimation) return;
    m_animation.Start(isEnabled());
}

void CKQQTButton::OnClicked()
{
    if (m_pEvent) m_pEvent->BTN_OnClicked(int(m_nCtrlID));
    KQ_SendCommandToParent(this, m_nCtrlID);
}

void CKQQTButton::SetState(int nState)
{
    if (m_nState == nState) return;
    m_nState = nState;
    update();
}

void CKQQTButton::mousePressEvent(QMouseEvent* e)
{
    if (m_pEvent && e->button() != Qt::RightButton) m_pEvent->BTN_OnLButtonDown(int(m_nCtrlID), 0, tagPOINT{0, 0});
    SetState(STATE_PRESSED);
    StartHoverAnimation();
    QPushButton::mousePressEvent(e);
}

void CKQQTButton::mouseReleaseEvent(QMouseEvent* e)
{
    SetState(STATE_RELEASED);
    if (m_pEvent) m_pEvent->BTN_OnLButtonUp(int(m_nCtrlID), 0, tagPOINT{0, 0});
    QPushButton::mouseReleaseEvent(e);
}

void CKQQTButton::mouseMoveEvent(QMouseEvent* e)
{
    qCDebug(lcKQButton) << "mousemove over";
    if (e->buttons() & Qt::LeftButton) {
        if (m_pEvent) m_pEvent->BTN_OnMouseMove(int(m_nCtrlID), 0, tagPOINT{0, 0});
        SetState(STATE_PRESSED);
    }
    if (m_nState != STATE_PRESSED && m_nState != STATE_HOVER) {
        qCDebug(lcKQButton) << "mousemove enter";
        m_nState = STATE_HOVER;
        update();
    }
    QPushButton::mouseMoveEvent(e);
}

void CKQQTButton::focusOutEvent(QFocusEvent*)
{
    m_nState = STATE_NORMAL;
    update();
}

void CKQQTButton::enterEvent(QEnterEvent* e)
{
    if (m_pEvent) m_pEvent->BTN_OnMouseMove(int(m_nCtrlID), 0, tagPOINT{0, 0});
    if (m_nState != STATE_RELEASED) {
        SetState(STATE_HOVER);
        StartHoverAnimation();
    }
    QPushButton::enterEvent(e);
}

void CKQQTButton::leaveEvent(QEvent* e)
{
    if (m_pEvent) m_pEvent->BTN_OnMouseLeave(int(m_nCtrlID), 0, 0);
    SetState(m_bSelected ? STATE_RELEASED : STATE_NORMAL);
    QPushButton::leaveEvent(e);
}

void CKQQTButton::paintEvent(QPaintEvent*)
{
    const QPixmap* pix = nullptr;
    if (!isEnabled()) pix = &m_pixDisabled;
    else if (m_nState == STATE_HOVER) pix = &m_pixHover;
    else if (m_nState == STATE_PRESSED) pix = &m_pixPressed;
    else if (m_nState == STATE_RELEASED) pix = &m_pixReleased;
    else pix = &m_pixNormal;

    QPainter p(this);
    p.setOpacity(m_fPicTransparence);
    if (!pix->isNull()) {
        QRect target = m_nImageMode == 3 ? QRect(QPoint(0, 0), pix->size()) : rect();
        p.drawPixmap(target, *pix);
    }
    QString str = text();
    if (str.isEmpty()) return;
    p.setPen(m_clrText);
    int lineHeight = fontMetrics().height() + 1;
    int margin = (height() - lineHeight) / 2;
    QRect rcText = rect().adjusted(2, margin, -2, -margin);
    if (m_nElideMode == Qt::ElideRight) str = p.fontMetrics().elidedText(str, Qt::ElideRight, rcText.width());
    if (!isEnabled()) p.setPen(QColor::fromRgba(0xFF6B6B6Bu));
    p.drawText(rcText, m_nTextFlags, str);
}

// Images are fitted while painting.
void CKQQTButton::resizeEvent(QResizeEvent*) {}
