// Top view of a camera's horizontal field of view: the camera at the left, a wedge whose
// middle stands for the near ground distance and whose right end for the far one, the
// widths covered there, and a marker dragged between the two that reads the width and the
// ground distance at any point in between. Reports nothing.
#pragma once

#include <QPixmap>
#include <QPolygonF>
#include <QWidget>

#include "KQScenes.h"

class CKQQTHorizontalScene : public QWidget, public CKQHorizontalScene {
public:
    CKQQTHorizontalScene();
    ~CKQQTHorizontalScene() override;

    int Create(const wchar_t* pText, unsigned long dwStyle, const tagRECT& rect, void* pParent, unsigned nID) override;
    void SetCursor() override {}
    int SetSkin(ImageHorizontalStyle* pStyle) override;
    void ShowWindow(int) override {}
    void MoveWindow(tagRECT* pRect) override;
    void MoveWindow(int x, int y, int w, int h) override;
    void ChangeAngle(double dAngle) override;
    void ChangeDis(double dAngle, double dNear, double dFar, double dHeight, int bRedraw) override;

    // What the last paint drew, for the owner's checks.
    struct Drawn {
        QPolygonF wedge;          // apex, lower right, upper right
        double xMiddle = 0.0;     // the middle line
        QString angleText, nearWidthText, farWidthText, markerWidthText, groundText;
        bool bDragging = false;
    };
    const Drawn& LastDrawn() const { return m_drawn; }
    double MarkerX() const { return m_dMarkerX; }
    double NearWidth() const { return m_dNearWidth; }
    double FarWidth() const { return m_dFarWidth; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent*) override {}
    void leaveEvent(QEvent*) override {}
    void resizeEvent(QResizeEvent*) override {}

private:
    void PlaceMarker(int nWidth);

    double m_dHeight = 7.0;
    double m_dAngle = 23.149;
    double m_dNearSlant = 0.0;
    double m_dNearWidth = 0.0;
    double m_dFarSlant = 0.0;
    double m_dFarWidth = 0.0;
    double m_dMarkerSlant = 0.0;
    double m_dMarkerWidth = 0.0;   // 0 until the first paint
    double m_dHalfSpan = 0.0;
    double m_dMarkerX = 300.0;
    bool m_bDragging = false;
    double m_dMaxX = 0.0;
    double m_dMinX = 0.0;
    QPixmap m_cameraImage;
    QPixmap m_markerImage;
    QPixmap m_markerHeldImage;
    Drawn m_drawn;
};
