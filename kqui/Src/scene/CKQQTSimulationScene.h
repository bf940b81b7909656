// Preview of a target's size in the picture: a figure standing centred on the bottom edge
// of a light blue area, as high as a given share of the widget.
#pragma once

#include <QPixmap>
#include <QRect>
#include <QWidget>

#include "KQScenes.h"

class CKQQTSimulationScene : public QWidget, public CKQSimulationScene {
public:
    CKQQTSimulationScene();
    ~CKQQTSimulationScene() override;

    int Create(const wchar_t* pText, unsigned long dwStyle, const tagRECT& rect, void* pParent, unsigned nID) override;
    void SetCursor() override {}
    int SetSkin(ImageSimulationlStyle* pStyle) override;
    void ShowWindow(int) override {}
    void MoveWindow(tagRECT* pRect) override;
    void MoveWindow(int x, int y, int w, int h) override;
    void ChangeScale(double a, double b, double c, double d) override;

    double Share() const { return m_dShare; }
    // Where the last paint drew the figure (empty without a figure image).
    QRect FigureRect() const { return m_figureRect; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent*) override {}
    void mouseReleaseEvent(QMouseEvent*) override {}
    void mouseMoveEvent(QMouseEvent*) override {}
    void enterEvent(QEnterEvent*) override {}
    void leaveEvent(QEvent*) override {}
    void resizeEvent(QResizeEvent*) override {}

private:
    double m_dA = 0.7767;
    QPixmap m_spareImage;
    QPixmap m_figureImage;
    double m_dB = 1.0;
    double m_dShare = 0.538;
    double m_dD = 0.7767;
    QRect m_figureRect;
};
