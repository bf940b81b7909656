// Graphics items of the side-view scenes. Every item stays at position (0, 0), so item
// coordinates are scene coordinates; an item is placed by its pixmap offset or its line.
#pragma once

#include <QGraphicsLineItem>
#include <QGraphicsPixmapItem>
#include <QPixmap>
#include <QString>

#include "KQScenes.h"

// A handle image dragged along one axis; every move is reported to the sink. Image slot 0
// is shown while it has keyboard focus, 1 while pressed, 4 otherwise.
class CKQQTVSliderItem : public QGraphicsPixmapItem {
public:
    CKQQTVSliderItem(int nID, bool bVertical);

    // Slots 0, 1 and 4 load g_strKQSkinPath + name; every call then shows slot 4.
    void SetStateImage(int nSlot, const QString& name);
    void SetDragRange(double dMin, double dMax);
    void SetEventSink(IKQSliderEvent* pSink);

    int ID() const { return m_nID; }
    double RangeMin() const { return m_dMin; }
    double RangeMax() const { return m_dMax; }

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void Show(int nSlot);

    QPixmap m_images[5];
    int m_nID;
    bool m_bVertical;
    double m_dMin = 0.0;
    double m_dMax = 0.0;
    IKQSliderEvent* m_pSink = nullptr;
};

// A figure image that its owner moves and scales to a height; its bottom edge stays at
// base + image height.
class CKQQTPixmapItem : public QGraphicsPixmapItem {
public:
    CKQQTPixmapItem(int nID, bool bVertical);

    void LoadImage(const QString& name);
    void SetBaseOffset(double x, double y);
    void ScaleToHeight(double h);
    void MoveCenterX(double x);
    void SetEventSink(IKQSliderEvent* pSink);
    void SetDragRange(double dMin, double dMax);

    const QPixmap& Image() const { return m_image; }

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QPixmap m_image;
    int m_nID;
    bool m_bVertical;
    double m_dMin = 0.0;
    double m_dMax = 0.0;
    IKQSliderEvent* m_pSink = nullptr;   // without one a drag does nothing
    double m_dBase = 0.0;
};

// A line always drawn antialiased; the owner sets its pen and end points.
class CKQQTGraphicsLineItem : public QGraphicsLineItem {
public:
    CKQQTGraphicsLineItem() : QGraphicsLineItem(nullptr) {}
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
};
