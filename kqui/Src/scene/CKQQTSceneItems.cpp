#include "scene/CKQQTSceneItems.h"

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>

#include "KQSkinValues.h"

namespace {

// Image changes repaint the whole scene, not the item's area.
void RepaintScene(QGraphicsItem* item)
{
    if (QGraphicsScene* s = item->scene()) s->update();
}

}  // namespace

// ------------------------------------------------------------------ handle

CKQQTVSliderItem::CKQQTVSliderItem(int nID, bool bVertical) : QGraphicsPixmapItem(nullptr), m_nID(nID), m_bVertical(bVertical)
{
    setFlags(QGraphicsItem::ItemIsFocusable);
    setAcceptHoverEvents(true);
}

void CKQQTVSliderItem::SetStateImage(int nSlot, const QString& name)
{
    if (nSlot == 0 || nSlot == 1 || nSlot == 4) {
        m_images[nSlot] = QPixmap();
        m_images[nSlot].load(KQ_SkinImagePath(name));
    }
    Show(4);
    prepareGeometryChange();
    RepaintScene(this);
}

void CKQQTVSliderItem::SetDragRange(double dMin, double dMax)
{
    m_dMin = dMin;
    m_dMax = dMax;
}

void CKQQTVSliderItem::SetEventSink(IKQSliderEvent* pSink) { m_pSink = pSink; }

void CKQQTVSliderItem::Show(int nSlot) { setPixmap(m_images[nSlot]); }

void CKQQTVSliderItem::mousePressEvent(QGraphicsSceneMouseEvent*)
{
    // Kept accepted: the handle receives the moves and the release that follow.
    Show(1);
}

void CKQQTVSliderItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    const QPointF p = event->pos();
    double v = m_bVertical ? p.y() : p.x();
    if (v < m_dMin)
        v = m_dMin;
    else if (v > m_dMax)
        v = m_dMax;
    // Centred on the pointer with the size of the focus image, whichever image is shown.
    if (m_bVertical)
        setOffset(offset().x(), v - m_images[0].height() / 2);
    else
        setOffset(v - m_images[0].width() / 2, offset().y());
    if (m_pSink) m_pSink->OnSliderMoved(m_nID, v);
    QGraphicsPixmapItem::mouseMoveEvent(event);
}

void CKQQTVSliderItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    Show(4);
    QGraphicsPixmapItem::mouseReleaseEvent(event);
}

void CKQQTVSliderItem::focusInEvent(QFocusEvent*)
{
    Show(0);
    RepaintScene(this);
}

void CKQQTVSliderItem::focusOutEvent(QFocusEvent*)
{
    Show(4);
    RepaintScene(this);
}

// ------------------------------------------------------------------ figure

CKQQTPixmapItem::CKQQTPixmapItem(int nID, bool bVertical) : QGraphicsPixmapItem(nullptr), m_nID(nID), m_bVertical(bVertical)
{
    setAcceptHoverEvents(true);
    setTransformationMode(Qt::SmoothTransformation);
}

void CKQQTPixmapItem::LoadImage(const QString& name)
{
    m_image = QPixmap();
    m_image.load(KQ_SkinImagePath(name));
    setPixmap(m_image);
    prepareGeometryChange();
    RepaintScene(this);
}

void CKQQTPixmapItem::SetBaseOffset(double x, double y)
{
    setOffset(x, y);
    m_dBase = y;
}

void CKQQTPixmapItem::ScaleToHeight(double h)
{
    const QPointF newOffset(offset().x(), m_image.height() + m_dBase - h);
    setPixmap(m_image.scaled(m_image.width(), int(h), Qt::IgnoreAspectRatio, Qt::FastTransformation));
    setOffset(newOffset);
    RepaintScene(this);
}

void CKQQTPixmapItem::MoveCenterX(double x) { setOffset(x - m_image.width() / 2, offset().y()); }

void CKQQTPixmapItem::SetEventSink(IKQSliderEvent* pSink) { m_pSink = pSink; }

void CKQQTPixmapItem::SetDragRange(double dMin, double dMax)
{
    m_dMin = dMin;
    m_dMax = dMax;
}

void CKQQTPixmapItem::mousePressEvent(QGraphicsSceneMouseEvent*) {}

void CKQQTPixmapItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    if (!m_pSink) return;
    const QPointF p = event->pos();
    const double v = m_bVertical ? p.y() : p.x();
    // Unlike a handle, a figure does not clamp: outside the range it stays where it is.
    if (v < m_dMin || v > m_dMax) return;
    if (m_bVertical)
        setOffset(offset().x(), p.y() - m_image.height() / 2);
    else
        setOffset(p.x() - m_image.width() / 2, offset().y());
    m_pSink->OnSliderMoved(m_nID, v);
    QGraphicsPixmapItem::mouseMoveEvent(event);
}

void CKQQTPixmapItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) { QGraphicsPixmapItem::mouseReleaseEvent(event); }
void CKQQTPixmapItem::focusInEvent(QFocusEvent*) { RepaintScene(this); }
void CKQQTPixmapItem::focusOutEvent(QFocusEvent*) { RepaintScene(this); }

// ------------------------------------------------------------------ line

void CKQQTGraphicsLineItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    painter->setRenderHint(QPainter::Antialiasing, true);
    QGraphicsLineItem::paint(painter, option, widget);
}
