#include "KQListCells.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

#include "KQSkinValues.h"
#include "KQText.h"

CKQListCellButton::CKQListCellButton(int nID) : QAbstractButton(nullptr), m_nCtrlID(nID)
{
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
}

void CKQListCellButton::SetSkin(const ImageButtonStyle& style)
{
    for (int i = 0; i < 4; ++i) m_pix[i] = KQ_LoadSkinPixmap(style[i].c_str());
    update();
}

void CKQListCellButton::enterEvent(QEnterEvent* e)
{
    m_bHover = true;
    update();
    QAbstractButton::enterEvent(e);
}

void CKQListCellButton::leaveEvent(QEvent* e)
{
    m_bHover = false;
    update();
    QAbstractButton::leaveEvent(e);
}

void CKQListCellButton::paintEvent(QPaintEvent*)
{
    int state = 0;
    if (!isEnabled()) state = 3;
    else if (isDown()) state = 2;
    else if (m_bHover) state = 1;
    QPainter p(this);
    const QPixmap& pix = !m_pix[state].isNull() ? m_pix[state] : m_pix[0];
    if (!pix.isNull()) {
        p.drawPixmap(rect(), pix);
        return;
    }
    // Unskinned: a plain rounded square, darker while pressed, grey while disabled.
    static const QColor kStateColour[4] = {QColor(70, 125, 200), QColor(90, 140, 210), QColor(60, 110, 180),
                                           QColor(200, 200, 200)};
    const QColor& c = kStateColour[state];
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(rect().adjusted(1, 1, -1, -1), 3, 3);
}

CKQListCellProgress::CKQListCellProgress(int nID) : QProgressBar(nullptr), m_nCtrlID(nID)
{
    setAlignment(Qt::AlignCenter);
    setTextVisible(true);
    setAutoFillBackground(true);
    setRange(0, 100);
}

void CKQListCellProgress::SetSkin(const ImageProgressCtrlStyle& style)
{
    const QString b = KQ_SkinImagePath(WideToQString(style[1].c_str()));
    const QString c = KQ_SkinImagePath(WideToQString(style[0].c_str()));
    setStyleSheet("QProgressBar { border: 1px solid grey;border-radius: 5px;background-image: url(" + b +
                  ");} QProgressBar::chunk {background-image: url(" + c + ");}");
}

CKQListCellCheck::CKQListCellCheck(int nID, IKQRadioBoxEvent* pSink) : QWidget(nullptr), m_nCtrlID(nID), m_pSink(pSink)
{
    setFocusPolicy(Qt::NoFocus);
}

void CKQListCellCheck::SetSkin(const ImageRadioBox& style)
{
    for (int i = 0; i < 8; ++i) m_pix[i] = KQ_LoadSkinPixmap(style[i].c_str());
    update();
}

void CKQListCellCheck::SetCheck(int bCheck)
{
    m_bChecked = bCheck != 0;
    update();
}

void CKQListCellCheck::mousePressEvent(QMouseEvent* e) { e->accept(); }

void CKQListCellCheck::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || !isEnabled() || !rect().contains(e->position().toPoint())) return;
    m_bChecked = !m_bChecked;
    update();
    if (m_pSink) {
        const QPoint pt = e->position().toPoint();
        m_pSink->RADIO_OnClicked(GetCheck(), m_nCtrlID, tagPOINT{pt.x(), pt.y()});
    }
}

void CKQListCellCheck::paintEvent(QPaintEvent*)
{
    const int idx = !isEnabled() ? (m_bChecked ? 6 : 7) : (m_bChecked ? 0 : 3);
    QPainter p(this);
    if (!m_pix[idx].isNull()) {
        p.drawPixmap(rect(), m_pix[idx]);
        return;
    }
    // Unskinned: a framed square, filled while checked.
    p.setPen(QColor(120, 120, 120));
    p.setBrush(Qt::white);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    if (m_bChecked) p.fillRect(rect().adjusted(3, 3, -3, -3), QColor(70, 125, 200));
}

CKQListCellPicture::CKQListCellPicture() : QWidget(nullptr)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CKQListCellPicture::SetImage(const wchar_t* pName)
{
    m_pix = KQ_LoadSkinPixmap(pName);
    update();
}

void CKQListCellPicture::paintEvent(QPaintEvent*)
{
    if (m_pix.isNull()) return;
    QPainter p(this);
    p.drawPixmap(rect(), m_pix);
}
