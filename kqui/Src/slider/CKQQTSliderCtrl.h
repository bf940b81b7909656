// Pixmap slider: a horizontal QSlider whose groove and handle are six pixmaps cut out of
// one skin image, drawn by its own QCommonStyle subclass, with its own mapping from mouse
// position to value.
#pragma once

#include <QCommonStyle>
#include <QPixmap>
#include <QPoint>
#include <QSlider>

#include "KQInterfaces.h"

class QSliderExStyle : public QCommonStyle {
    Q_OBJECT
public:
    QSliderExStyle() = default;
    ~QSliderExStyle() override = default;
    void polish(QWidget* widget) override;
    void unpolish(QWidget* widget) override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr, const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
    using QCommonStyle::polish;
    using QCommonStyle::unpolish;
};

class CKQQTSliderCtrl : public QSlider, public CKQSliderCtrl {
    Q_OBJECT
public:
    explicit CKQQTSliderCtrl(IKQSliderCtrlEvent* pEvent);
    ~CKQQTSliderCtrl() override;

    int Create(DWORD dwStyle, const tagRECT& rect, void* pParent, unsigned nID, SLIDER_RESPONSE_MODE mode) override;
    void SetCursor() override {}
    int SetSkin(ImageSliderStyle* pStyle) override;
    void ShowWindow(int bShow) override;
    void MoveWindow(tagRECT* pRect) override;
    void MoveWindow(int x, int y, int w, int h) override;
    int GetPos() const override;
    void GetRange(int& nMin, int& nMax) const override;
    void SetPos(int nPos) override;
    void SetRange(int nMin, int nMax, int bRedraw) override;
    void SetTooltipEnable(int bEnable, int nMode) override;
    void EnableWindow(int bEnable) override;

    // Pixmaps 0 passed groove, 1 remaining groove, 2 handle, 3 hover, 4 pressed, 5 disabled.
    const QPixmap* GetSkinPixmap(int nIndex) const;
    // Centre of the handle for a value (horizontal); (0, 0) for a vertical slider.
    QPoint GetHandlePos(int nValue) const;
    int GetGrooveOffset(const QRect& rect) const;
    int GetWidth() const { return width(); }
    // The drag tooltip: the value, or its percentage of the range; empty for an empty range.
    QString TooltipText() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void enterEvent(QEnterEvent* event) override;

private:
    int ValueFromX(int x) const;
    void ApplyValue(int nValue);
    int HandleWidth() const;

    QPixmap* m_pPixmaps[6] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    QSliderExStyle m_style;
    int m_bLButtonDown = 0;
    int m_nID = -1;
    bool m_bTooltip = true;
    int m_nTooltipMode = 0;   // 0 percentage, else the plain value
    int m_nResponseMode = 0;  // 0 every change, 1 on release, else never
};
