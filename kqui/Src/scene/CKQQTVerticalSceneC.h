// Side view of the stretch of ground a camera covers: the lower edge of the vertical view
// meets the ground at a near point and the upper edge at a far point. Three handles
// (camera height, near point, far point); the host sets the vertical view angle.
#pragma once

#include "scene/CKQQTVerticalSceneBase.h"

class CKQQTVerticalSceneC : public CKQQTVerticalSceneT<CKQVerticalSceneC> {
    Q_OBJECT
public:
    explicit CKQQTVerticalSceneC(IKQVerticalSceneCEvent* pEvent);
    ~CKQQTVerticalSceneC() override;

    int SetSkin(ImageVericalStyle* pStyle) override;
    void SetObjectDW(int, int) override {}
    void SetParam(double dAngle, double dRef, double dHeight) override;

    void OnSliderMoved(int nID, double dPos) override;

    double ReferenceDistance() const { return m_dRefDist; }
    QLineF ReferenceRay() const { return m_pReferenceRay->line(); }
    QLineF HorizonLine() const { return m_pHorizonLine->line(); }

protected slots:
    void OnClicked(int n) override;
    void OnClicked1(int n) override;

protected:
    void UpdateScene() override;

private:
    // d2 from D: the upper edge meets the ground vFOV further out.
    void FarPointFromD();
    // D and d2 from the far point F.
    void NearPointFromF(double dF);

    CKQQTGraphicsLineItem* m_pGroundNear;
    CKQQTGraphicsLineItem* m_pGroundCovered;
    CKQQTGraphicsLineItem* m_pGroundFar;
    CKQQTGraphicsLineItem* m_pReferenceRay;
    CKQQTGraphicsLineItem* m_pSpareLine;
    CKQQTGraphicsLineItem* m_pUpperRay;
    CKQQTGraphicsLineItem* m_pLowerRay;
    CKQQTGraphicsLineItem* m_pHorizonLine;
    double m_dRefDist = 10.0;
};
