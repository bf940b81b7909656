#include "slider/CKQQTSliderCtrl.h"

#include <QCursor>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionSlider>
#include <QToolTip>
#include <QWheelEvent>

#include "KQControlHelpers.h"
#include "KQSkinValues.h"
#include "KQText.h"

// ------------------------------------------------------------------ QSliderExStyle

void QSliderExStyle::polish(QWidget* widget)
{
    if (widget) widget->setAttribute(Qt::WA_Hover, true);
}

void QSliderExStyle::unpolish(QWidget* widget)
{
    if (widget) widget->setAttribute(Qt::WA_Hover, false);
}

int QSliderExStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                              QStyleHintReturn* returnData) const
{
    if (hint == SH_Slider_AbsoluteSetButtons) return Qt::LeftButton;
    return QCommonStyle::styleHint(hint, option, widget, returnData);
}

int QSliderExStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    const auto* slider = qobject_cast<const CKQQTSliderCtrl*>(widget);
    if (slider) {
        const bool horizontal = slider->orientation() == Qt::Horizontal;
        const QPixmap* groove = slider->GetSkinPixmap(1);
        const QPixmap* handle = slider->GetSkinPixmap(2);
        switch (metric) {
        case PM_SliderLength:
        case PM_ScrollBarSliderMin:
            if (groove) return horizontal ? groove->width() : groove->height();
            break;
        case PM_SliderThickness:
            if (groove) return horizontal ? groove->height() : groove->width();
            break;
        case PM_SliderControlThickness:
            if (handle) return horizontal ? handle->width() : handle->height();
            break;
        default:
            break;
        }
    }
    return QCommonStyle::pixelMetric(metric, option, widget);
}

void QSliderExStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                        const QWidget* widget) const
{
    if (control != CC_Slider || !painter || !option) return;
    const QRect groove = subControlRect(control, option, SC_SliderGroove, widget);
    const QRect handle = subControlRect(control, option, SC_SliderHandle, widget);
    painter->save();
    const auto* slider = qobject_cast<const CKQQTSliderCtrl*>(widget);
    const auto* opt = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (slider && opt) {
        const QPoint p = slider->GetHandlePos(opt->sliderValue);
        const QPixmap* pass = slider->GetSkinPixmap(0);
        const QPixmap* rest = slider->GetSkinPixmap(1);
        if ((opt->subControls & SC_SliderGroove) && groove.isValid() && handle.isValid() && pass && rest) {
            painter->drawPixmap(QPoint(0, 0), *pass, QRect(0, 0, p.x(), pass->height()));
            if (rest->width() > p.x())
                painter->drawPixmap(QPoint(p.x(), 0), *rest, QRect(p.x(), 0, rest->width() - p.x(), rest->height()));
        }
        const QPixmap* pics[4] = {slider->GetSkinPixmap(2), slider->GetSkinPixmap(3), slider->GetSkinPixmap(4),
                                  slider->GetSkinPixmap(5)};
        if ((opt->subControls & SC_SliderHandle) && pics[0] && pics[1] && pics[2] && pics[3]) {
            const QStyle::State st = opt->state;
            const QPixmap* pic = pics[0];
            if ((st & State_MouseOver) && (st & State_Sunken))
                pic = pics[2];
            else if ((st & State_MouseOver) && (st & State_Enabled))
                pic = pics[1];
            else if (!(st & State_Enabled))
                pic = pics[3];
            if (opt->orientation == Qt::Horizontal)
                painter->drawPixmap(p.x() - pic->width() / 2, p.y(), *pic);
            else
                painter->drawPixmap(slider->GetGrooveOffset(groove), handle.top(), *pic);
        }
    }
    painter->restore();
}

// ------------------------------------------------------------------ CKQQTSliderCtrl

CKQQTSliderCtrl::CKQQTSliderCtrl(IKQSliderCtrlEvent* pEvent) : QSlider(nullptr), CKQSliderCtrl(pEvent)
{
    setOrientation(Qt::Horizontal);
    setStyle(&m_style);
}

CKQQTSliderCtrl::~CKQQTSliderCtrl()
{
    for (QPixmap*& pix : m_pPixmaps) {
        delete pix;
        pix = nullptr;
    }
    // The style object dies before the QSlider base: detach it first.
    setStyle(nullptr);
}

int CKQQTSliderCtrl::Create(DWORD dwStyle, const tagRECT& rect, void* pParent, unsigned nID, SLIDER_RESPONSE_MODE mode)
{
    setParent(static_cast<QWidget*>(pParent));
    m_nID = int(nID);
    setGeometry(KQ_CreateRect(rect));
    m_nResponseMode = int(mode);
    setVisible(KQ_IsVisibleStyle(dwStyle));
    return 1;
}

int CKQQTSliderCtrl::SetSkin(ImageSliderStyle* pStyle)
{
    if (!pStyle) return 0;
    const QPixmap image = KQ_LoadSkinPixmap((*pStyle)[0].c_str());
    for (int k = 0; k < 6; ++k) {
        delete m_pPixmaps[k];
        const QRect cut = RectToQRect(ParseRectW((*pStyle)[k + 1].c_str()));
        m_pPixmaps[k] = new QPixmap(image.isNull() ? QPixmap() : image.copy(cut));
    }
    update();
    return 1;
}

void CKQQTSliderCtrl::ShowWindow(int bShow) { setVisible(bShow != 0); }
void CKQQTSliderCtrl::MoveWindow(tagRECT* pRect)
{
    if (pRect) setGeometry(KQ_MoveRect(*pRect));
}
void CKQQTSliderCtrl::MoveWindow(int x, int y, int w, int h) { setGeometry(x, y, w, h); }
int CKQQTSliderCtrl::GetPos() const { return value(); }
void CKQQTSliderCtrl::GetRange(int& nMin, int& nMax) const
{
    nMin = minimum();
    nMax = maximum();
}
void CKQQTSliderCtrl::SetPos(int nPos) { setValue(nPos); }
void CKQQTSliderCtrl::SetRange(int nMin, int nMax, int) { setRange(nMin, nMax); }
void CKQQTSliderCtrl::SetTooltipEnable(int bEnable, int nMode)
{
    m_bTooltip = bEnable != 0;
    m_nTooltipMode = nMode;
}
void CKQQTSliderCtrl::EnableWindow(int bEnable) { setEnabled(bEnable != 0); }

const QPixmap* CKQQTSliderCtrl::GetSkinPixmap(int nIndex) const
{
    return (nIndex >= 0 && nIndex < 6) ? m_pPixmaps[nIndex] : nullptr;
}

int CKQQTSliderCtrl::HandleWidth() const { return m_pPixmaps[2] ? m_pPixmaps[2]->width() : 0; }

QPoint CKQQTSliderCtrl::GetHandlePos(int nValue) const
{
    if (orientation() != Qt::Horizontal) return QPoint(0, 0);
    const int hw = HandleWidth();
    const int hh = m_pPixmaps[2] ? m_pPixmaps[2]->height() : 0;
    const int y = (height() - hh) / 2;
    if (minimum() >= maximum()) return QPoint(width() - hw, y);
    const double x = double(width() - hw) * (double(nValue) - minimum()) / (double(maximum()) - minimum()) + hw / 2;
    return QPoint(int(x), y);
}

int CKQQTSliderCtrl::GetGrooveOffset(const QRect& rect) const
{
    const QPixmap* handle = m_pPixmaps[2];
    if (orientation() == Qt::Horizontal) return handle ? (rect.height() - handle->height()) / 2 : rect.height();
    return handle ? (rect.width() - handle->width()) / 2 : rect.width();
}

int CKQQTSliderCtrl::ValueFromX(int x) const
{
    const int hw = HandleWidth();   // no skin yet: a handle 0 pixels wide
    const int lo = hw / 2;
    const int hi = width() - hw / 2;
    x = std::max(lo, std::min(x, std::max(lo, hi)));
    int nMin = 0, nMax = 0;
    GetRange(nMin, nMax);
    double v = nMax;
    const int track = width() - hw;
    if (nMin < nMax) v = track > 0 ? double((long long)(nMax - nMin) * (x - lo)) / track + nMin : nMin;
    long long r = (long long)(v + 0.5);
    if (r > nMax) r = nMax;
    return int(r);
}

void CKQQTSliderCtrl::ApplyValue(int nValue)
{
    if (nValue == value()) return;
    setValue(nValue);
    if (m_nResponseMode == 0 && m_pEvent) m_pEvent->KQ_OnSliderPos(m_nID, value());
}

void CKQQTSliderCtrl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QSlider::mousePressEvent(event);
        return;
    }
    ApplyValue(ValueFromX(int(event->position().x())));
    m_bLButtonDown = 1;
    // The value above is the slider's own mapping; letting the base press jump by its
    // different metric would move the value a second time, unreported.
    setSliderDown(true);
    event->accept();
}

void CKQQTSliderCtrl::mouseMoveEvent(QMouseEvent* event)
{
    if ((event->buttons() & Qt::LeftButton) && m_bLButtonDown) {
        ApplyValue(ValueFromX(int(event->position().x())));
        if (m_bTooltip) {
            const QString tip = TooltipText();
            if (!tip.isEmpty()) QToolTip::showText(QCursor::pos(), tip, this);
        }
    }
    event->accept();
}

QString CKQQTSliderCtrl::TooltipText() const
{
    if (m_nTooltipMode != 0) return QString("%1").arg(value());
    if (maximum() == minimum()) return QString();
    const long long p = (long long)value() * 1000 / ((long long)maximum() - minimum());
    return QString("%1%").arg(p / 10);
}

void CKQQTSliderCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->type() != QEvent::MouseButtonRelease) {
        QSlider::mouseReleaseEvent(event);
        return;
    }
    if (m_nResponseMode == 1 && m_pEvent) m_pEvent->KQ_OnSliderPos(m_nID, value());
    m_bLButtonDown = 0;
    if (isSliderDown()) setSliderDown(false);
    event->accept();
}

void CKQQTSliderCtrl::wheelEvent(QWheelEvent* event)
{
    if (m_nResponseMode != 0) {
        event->accept();
        return;
    }
    QSlider::wheelEvent(event);
    if (m_pEvent) m_pEvent->KQ_OnSliderPos(m_nID, value());
}

void CKQQTSliderCtrl::enterEvent(QEnterEvent* event)
{
    QPixmap hand;
    if (hand.load(KQ_SkinImagePath("hand_pointing.png"), "png")) setCursor(QCursor(hand, 13, 7));
    QSlider::enterEvent(event);
}
