#include "CKQQTCheckBox.h"

#include <QMouseEvent>
#include <QPainter>

#include "KQControlHelpers.h"
#include "KQEntry.h"
#include "KQSkinStyles.h"
#include "KQSkinValues.h"
#include "KQText.h"

CKQQTCheckBox::CKQQTCheckBox(IKQCheckBoxEvent* pEvent) : QPushButton(nullptr), CKQCheckBox(pEvent)
{
    setEnabled(true);
    connect(this, &QPushButton::clicked, this, &CKQQTCheckBox::OnCheckStateChanged);
}

CKQQTCheckBox::~CKQQTCheckBox() = default;

// Visibility follows Qt's rules for a child widget and ShowWindow.
int CKQQTCheckBox::Create(const char* pUtf8Text, DWORD, const tagRECT& rc, void* pParent, unsigned nID)
{
    setGeometry(KQ_CreateRect(rc));
    setText(Utf8ToQString(pUtf8Text));
    setParent(static_cast<QWidget*>(pParent));
    m_nCtrlID = nID;
    return 1;
}

void CKQQTCheckBox::ShowWindow(int bShow) { setVisible(bShow != 0); }
void CKQQTCheckBox::MoveWindow(tagRECT* pRect)
{
    if (pRect) setGeometry(KQ_MoveRect(*pRect));
}
void CKQQTCheckBox::MoveWindow(int x, int y, int w, int h) { setGeometry(x, y, w, h); }

void CKQQTCheckBox::SetCheck(int nCheck)
{
    if (nCheck == int(m_bChecked)) return;
    m_bChecked = nCheck != 0;
    update();
}

int CKQQTCheckBox::GetCheck(int* pCheck) const
{
    if (pCheck) *pCheck = m_bChecked ? 1 : 0;
    return 0;
}

int CKQQTCheckBox::GetWindowTextW(wchar_t* pBuffer, int size) const { return KQ_CopyTextOut(text(), pBuffer, size); }
void CKQQTCheckBox::SetWindowTextW(const wchar_t* pText) { setText(WideToQString(pText)); }

int CKQQTCheckBox::SetSkin(ImageCheckBox* pStyle)
{
    if (!pStyle) return 0;
    for (int k = 0; k < IMAGE_COUNT; ++k)
        if (!(*pStyle)[k].empty()) m_pix[k] = KQ_LoadSkinPixmap((*pStyle)[k].c_str());
    return 1;
}

void CKQQTCheckBox::EnableWindow(int bEnable) { setEnabled(bEnable != 0); }

// The command message first, then the sink; the mouse release has already flipped the flag.
void CKQQTCheckBox::OnCheckStateChanged()
{
    KQ_SendCommandToParent(this, m_nCtrlID);
    if (m_pEvent) m_pEvent->ChangeCheckState(int(m_nCtrlID));
}

void CKQQTCheckBox::SetState(int nState)
{
    if (m_nState == nState) return;
    m_nState = nState;
    update();
}

void CKQQTCheckBox::mousePressEvent(QMouseEvent* e)
{
    if (m_pEvent) m_pEvent->BTN_OnLButtonDown();
    SetState(STATE_PRESSED);
    QPushButton::mousePressEvent(e);
}

void CKQQTCheckBox::mouseReleaseEvent(QMouseEvent* e)
{
    SetState(STATE_HOVER);
    if (m_pEvent) m_pEvent->BTN_OnLButtonUp();
    m_bChecked = !m_bChecked;
    if (m_pEvent) m_pEvent->ChangeCheckState(int(m_nCtrlID));
    QPushButton::mouseReleaseEvent(e);
}

void CKQQTCheckBox::mouseMoveEvent(QMouseEvent* e)
{
    if (m_pEvent && (e->buttons() & Qt::LeftButton)) m_pEvent->BTN_OnMouseMove();
    QPushButton::mouseMoveEvent(e);
}

void CKQQTCheckBox::enterEvent(QEnterEvent* e)
{
    SetState(STATE_HOVER);
    QPushButton::enterEvent(e);
}

void CKQQTCheckBox::leaveEvent(QEvent* e)
{
    SetState(STATE_NORMAL);
    QPushButton::leaveEvent(e);
}

const QPixmap& CKQQTCheckBox::CurrentImage() const
{
    if (!isEnabled()) return m_pix[m_bChecked ? 6 : 7];
    int k = m_nState == STATE_HOVER ? 1 : m_nState == STATE_PRESSED ? 2 : 0;
    return m_pix[m_bChecked ? k : k + 3];
}

void CKQQTCheckBox::paintEvent(QPaintEvent* e)
{
    const QPixmap& pix = CurrentImage();
    if (pix.isNull()) {
        QPushButton::paintEvent(e);
        return;
    }
    QPainter p(this);
    p.drawPixmap(rect(), pix);
    QString str = text();
    if (str.isEmpty()) return;
    int w = fontMetrics().horizontalAdvance(str) + 1;
    int h = fontMetrics().height() + 1;
    if (!isEnabled()) p.setPen(QColor::fromRgba(0xFF6B6B6Bu));
    p.drawText(QRect((width() - w) / 2, (height() - h) / 2, w, h), str);
}

// Image 1 (checked hover) is the reference: a larger box stretches every image, a
// smaller one cuts every image to its top-left part. The images change in place.
void CKQQTCheckBox::resizeEvent(QResizeEvent*)
{
    const QSize ref = m_pix[1].size();
    const QSize box = size();
    if (box.width() > ref.width() || box.height() > ref.height()) {
        for (QPixmap& pix : m_pix) pix = StretchPixmap(pix, box);
    } else if (box.width() < ref.width() || box.height() < ref.height()) {
        for (QPixmap& pix : m_pix)
            if (!pix.isNull()) pix = pix.copy(QRect(QPoint(0, 0), box));
    }
}

QPixmap CKQQTCheckBox::StretchPixmap(const QPixmap& pix, const QSize& size)
{
    if (pix.isNull() || size.isEmpty()) return pix;
    const int cx = pix.width() / 2, cy = pix.height() / 2;
    const int rw = pix.width() - cx, bh = pix.height() - cy;
    const int W = size.width(), H = size.height();
    const int rx = W - rw, by = H - bh;
    QPixmap result(W, H);
    result.fill(Qt::transparent);
    QPainter p(&result);
    p.drawPixmap(QPoint(0, 0), pix, QRect(0, 0, cx, cy));
    p.drawPixmap(QPoint(rx, 0), pix, QRect(cx, 0, rw, cy));
    p.drawPixmap(QPoint(0, by), pix, QRect(0, cy, cx, bh));
    p.drawPixmap(QPoint(rx, by), pix, QRect(cx, cy, rw, bh));
    for (int x = cx; x < rx; ++x) {
        p.drawPixmap(QPoint(x, 0), pix, QRect(cx, 0, 1, cy));
        p.drawPixmap(QPoint(x, by), pix, QRect(cx, cy, 1, bh));
    }
    for (int y = cy; y < by; ++y) {
        p.drawPixmap(QPoint(0, y), pix, QRect(0, cy, cx, 1));
        p.drawPixmap(QPoint(rx, y), pix, QRect(cx, cy, rw, 1));
    }
    if (rx - cx > 0 && by - cy > 0) {
        QColor centre = pix.toImage().pixelColor(cx, cy);
        p.fillRect(QRect(cx, cy, rx - cx, by - cy), centre);
    }
    p.end();
    return result;
}
