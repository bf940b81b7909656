#include "scene/CKQQTHorizontalScene.h"

#include <cmath>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "KQControlHelpers.h"
#include "KQSkinValues.h"
#include "KQText.h"
#include "scene/KQSceneCommon.h"

using KQScene::Rad;

CKQQTHorizontalScene::CKQQTHorizontalScene() : QWidget(nullptr)
{
    ChangeDis(23.149, 7.0, 13.4, 7.0, 0);
}

CKQQTHorizontalScene::~CKQQTHorizontalScene() {}

int CKQQTHorizontalScene::Create(const wchar_t* pText, unsigned long dwStyle, const tagRECT& rect, void* pParent, unsigned)
{
    return KQScene::CreateWidget(this, pText, dwStyle, rect, pParent);
}

int CKQQTHorizontalScene::SetSkin(ImageHorizontalStyle* pStyle)
{
    if (!pStyle) return 0;
    m_cameraImage.load(KQ_SkinImagePath(WideToQString((*pStyle)[0].c_str())));
    m_markerImage.load(KQ_SkinImagePath(WideToQString((*pStyle)[1].c_str())));
    m_markerHeldImage.load(KQ_SkinImagePath(WideToQString((*pStyle)[2].c_str())));
    return 1;
}

// Keeps the marker's covered width on the scale of a widget w pixels wide.
void CKQQTHorizontalScene::PlaceMarker(int nWidth)
{
    if (m_dMarkerWidth == 0.0) return;
    // Equal widths at both distances leave no scale to place the marker on.
    if (m_dFarWidth == m_dNearWidth) return;
    m_dHalfSpan = (nWidth - 80) * 0.5;
    m_dMarkerX = (m_dMarkerWidth - m_dNearWidth) * m_dHalfSpan / (m_dFarWidth - m_dNearWidth) + (nWidth - 80) * 0.5 + 40;
}

void CKQQTHorizontalScene::MoveWindow(tagRECT* pRect)
{
    if (!pRect) return;
    PlaceMarker(pRect->right - pRect->left + 1);
    setGeometry(KQ_MoveRect(*pRect));
}

void CKQQTHorizontalScene::MoveWindow(int x, int y, int w, int h)
{
    PlaceMarker(w);
    setGeometry(x, y, w, h);
}

void CKQQTHorizontalScene::ChangeAngle(double dAngle)
{
    m_dAngle = dAngle;
    m_dNearWidth = std::tan(Rad(dAngle / 2)) * 2 * m_dNearSlant;
    m_dFarWidth = std::tan(Rad(m_dAngle / 2)) * 2 * m_dFarSlant;
    update();
}

void CKQQTHorizontalScene::ChangeDis(double dAngle, double dNear, double dFar, double dHeight, int bRedraw)
{
    if (dAngle != -1.0) m_dAngle = dAngle;
    if (dHeight != -1.0) {
        // The near ground distance stays; the slant follows the new height.
        const double s = m_dNearSlant * m_dNearSlant - m_dHeight * m_dHeight + dHeight * dHeight;
        m_dNearSlant = std::sqrt(s > 0 ? s : 0.0);
        m_dHeight = dHeight;
    }
    if (dNear != -1.0) m_dNearSlant = std::sqrt(dNear * dNear + m_dHeight * m_dHeight);
    if (dFar != -1.0) m_dFarSlant = std::sqrt(dFar * dFar + m_dHeight * m_dHeight);
    m_dNearWidth = std::tan(Rad(m_dAngle / 2)) * 2 * m_dNearSlant;
    m_dFarWidth = std::tan(Rad(m_dAngle / 2)) * 2 * m_dFarSlant;
    if (bRedraw) update();
}

void CKQQTHorizontalScene::paintEvent(QPaintEvent*)
{
    const int W = width();
    const int Hw = height();
    QPainter p(this);
    p.fillRect(rect(), QColor(141, 149, 160));
    p.setRenderHint(QPainter::Antialiasing, true);

    const double span = W - 80;
    const double x0 = rect().left() + 40;
    const double yc = Hw / 2;
    const double tanHalf = std::tan(Rad(12.5));   // the wedge is drawn at 25 degrees whatever the angle
    const double t = tanHalf * span;
    m_drawn = Drawn();
    m_drawn.bDragging = m_bDragging;

    p.drawPixmap(int(x0 - 35), int(yc - 12), m_cameraImage);
    p.setPen(Qt::black);
    const QPointF apex(x0, yc), lowerRight(x0 + span, yc + t), upperRight(x0 + span, yc - t);
    p.drawLine(QLineF(QPoint(int(apex.x()), int(apex.y())), QPoint(int(lowerRight.x()), int(lowerRight.y()))));
    p.drawLine(QLineF(QPoint(int(lowerRight.x()), int(lowerRight.y())), QPoint(int(upperRight.x()), int(upperRight.y()))));
    p.drawLine(QLineF(QPoint(int(upperRight.x()), int(upperRight.y())), QPoint(int(apex.x()), int(apex.y()))));
    m_drawn.wedge << apex << lowerRight << upperRight;

    m_dMaxX = x0 + span;
    const double half = 0.5 * span;
    m_dHalfSpan = half;
    const double xM = x0 + half;
    m_dMinX = xM;
    m_drawn.xMiddle = xM;
    const double lower = yc + tanHalf * half, upper = yc - tanHalf * half;
    p.drawLine(int(xM), int(lower), int(xM), int(upper));

    QPainterPath nearPart;
    nearPart.moveTo(x0, yc);
    nearPart.lineTo(xM, lower);
    nearPart.lineTo(xM, upper);
    nearPart.closeSubpath();
    p.fillPath(nearPart, QColor(127, 133, 143));
    QPainterPath farPart;
    farPart.moveTo(xM, upper);
    farPart.lineTo(xM, lower);
    farPart.lineTo(x0 + span, yc + t);
    farPart.lineTo(x0 + span, yc - t);
    farPart.closeSubpath();
    p.fillPath(farPart, QColor(75, 79, 87));

    m_drawn.angleText = KQScene::Number(L"%0.2f\u00B0", m_dAngle);
    m_drawn.nearWidthText = KQScene::Number(L"%0.2f", m_dNearWidth);
    m_drawn.farWidthText = KQScene::Number(L"%0.2f", m_dFarWidth);
    p.drawText(int(x0 + 40), int(yc), m_drawn.angleText);
    p.drawText(int(xM - 25), int(yc), m_drawn.nearWidthText);
    p.drawText(int(x0 + span + 10), int(yc), m_drawn.farWidthText);

    const QPen markerPen(m_bDragging ? Qt::red : Qt::white);
    p.setPen(markerPen);
    p.drawPixmap(int(m_dMarkerX - 22.5), Hw - 25, m_bDragging ? m_markerHeldImage : m_markerImage);
    p.drawLine(int(m_dMarkerX), 20, int(m_dMarkerX), Hw - 20);

    // A widget too narrow for a wedge has no scale: the marker's values are not drawn.
    const bool bScale = half > 0;
    if (bScale) {
        m_dMarkerWidth = (m_dFarWidth - m_dNearWidth) * (m_dMarkerX - xM) / half + m_dNearWidth;
        m_drawn.markerWidthText = KQScene::Number(L"%0.1f", m_dMarkerWidth);
        p.drawText(int(m_dMarkerX + 10), Hw / 2, m_drawn.markerWidthText);
    }

    p.setPen(Qt::white);
    p.drawLine(int(x0), int(yc), int(x0), Hw - 20);
    p.drawLine(int(x0), Hw - 20, int(m_dMarkerX), Hw - 20);

    if (!bScale) return;
    m_dMarkerSlant = (m_dMarkerX - xM) / half * (m_dFarSlant - m_dNearSlant) + m_dNearSlant;
    const double g2 = m_dMarkerSlant * m_dMarkerSlant - m_dHeight * m_dHeight;
    // A marker nearer than the mounting height has no ground distance.
    if (g2 < 0) return;
    m_drawn.groundText = KQScene::Number(L"%0.1f", std::sqrt(g2));
    p.drawText(int((m_dMarkerX - x0) / 2), Hw - 25, m_drawn.groundText);
}

void CKQQTHorizontalScene::mousePressEvent(QMouseEvent* event)
{
    m_bDragging = false;
    if (event->button() == Qt::RightButton) return;
    const QPointF pt = event->position();
    if (std::fabs(std::trunc(pt.x() - m_dMarkerX)) <= 22.5 && std::fabs(pt.y() - (height() - 25)) <= 9) {
        m_bDragging = true;
        update();
    }
}

void CKQQTHorizontalScene::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_bDragging) return;
    const double x = event->position().x();
    if (x > m_dMaxX || x < m_dMinX) return;
    m_dMarkerX = x;
    update();
}

void CKQQTHorizontalScene::mouseReleaseEvent(QMouseEvent*)
{
    m_bDragging = false;
    update();
}
