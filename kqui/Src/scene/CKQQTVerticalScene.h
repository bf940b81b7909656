// Side view of a camera installation: the pole with the camera, the ground, the lower edge
// of the vertical view meeting the ground at a near point, a target figure further out and
// the upper edge passing the target's vertical. Five handles (camera height, near ground
// point, target position, target height, upper edge) change the installation; after every
// change the dependent values are recomputed and reported to the sink.
#pragma once

#include "scene/CKQQTVerticalSceneBase.h"

class CKQQTVerticalScene : public CKQQTVerticalSceneT<CKQVerticalScene> {
    Q_OBJECT
public:
    explicit CKQQTVerticalScene(IKQVerticalSceneEvent* pEvent);
    ~CKQQTVerticalScene() override;

    int SetSkin(ImageVericalStyle* pStyle) override;
    void SetObjectDW(int d, int w) override;
    void SetRes(int nHeight, int nWidth) override;

    void OnSliderMoved(int nID, double dPos) override;

    double TargetHeight() const { return m_dT; }
    double UpperEdge() const { return m_dU; }
    double HorizontalAngle() const { return m_dHFOV; }
    double Tilt() const { return m_dTilt; }
    double RatioNear() const { return m_dRatioNear; }
    double RatioFar() const { return m_dRatioFar; }
    CKQQTPixmapItem* NearFigure() const { return m_pNearFigure; }
    CKQQTPixmapItem* TargetFigure() const { return m_pTargetFigure; }
    QGraphicsTextItem* TargetLabel() const { return m_pTLabel; }
    QGraphicsTextItem* UpperLabel() const { return m_pULabel; }
    QLineF LowerRay() const { return m_pLowerRay->line(); }
    QLineF UpperRay() const { return m_pUpperRay->line(); }
    QLineF TargetSpan() const { return m_pTargetSpan->line(); }

protected slots:
    void OnClicked(int n) override;
    void OnClicked1(int n) override;

protected:
    void UpdateScene() override;

private:
    void RecomputeAndReport();
    void ComputeAngles();
    // U from D (the lower edge meets the ground at D, the view is vFOV high).
    void UpperEdgeFromD(double dX);
    // D from U, keeping the target at X; d2 follows.
    void NearPointFromU(double dX);

    CKQQTGraphicsLineItem* m_pGroundNear;
    CKQQTGraphicsLineItem* m_pGroundTarget;
    CKQQTGraphicsLineItem* m_pGroundFar;
    CKQQTGraphicsLineItem* m_pTargetSpan;
    CKQQTGraphicsLineItem* m_pAboveUpper;
    CKQQTGraphicsLineItem* m_pUpperRay;
    CKQQTGraphicsLineItem* m_pLowerRay;
    double m_dHFOV = 0.0;
    double m_dT = 4.0;
    double m_dU = 0.0;
    double m_dW = 10.0;
    double m_dResW = 1280.0;
    double m_dResH = 960.0;
    double m_dRatioNear = 0.0;
    double m_dRatioFar = 0.0;
    double m_dTilt = 0.0;
    CKQQTPixmapItem* m_pNearFigure;
    CKQQTPixmapItem* m_pTargetFigure;
    QGraphicsTextItem* m_pSpareLabel;
    QGraphicsTextItem* m_pTLabel;
    QGraphicsTextItem* m_pULabel;
};
