#include "scene/CKQQTVerticalSceneC.h"

#include <cmath>

#include <QPainterPath>
#include <QPen>

#include "KQText.h"
#include "scene/KQSceneCommon.h"

using KQScene::Deg;
using KQScene::Rad;

CKQQTVerticalSceneC::CKQQTVerticalSceneC(IKQVerticalSceneCEvent* pEvent)
    : CKQQTVerticalSceneT(QColor(157, 164, 174), pEvent)
{
    m_dH = 7.0;
    m_dVFOV = 17.46;
    m_dD = 7.0;
    const QColor rayColour(252, 236, 35);
    m_pPoleUpper = AddLine(SolidPen(Qt::white));
    m_pPoleLower = AddLine(SolidPen(Qt::white));
    m_pGroundNear = AddLine(SolidPen(Qt::white));
    m_pGroundCovered = AddLine(SolidPen(Qt::white));
    m_pGroundFar = AddLine(SolidPen(Qt::white));
    m_pReferenceRay = AddLine(SolidPen(QColor(79, 194, 255)));
    m_pSpareLine = AddLine(SolidPen(Qt::white));
    m_pUpperRay = AddLine(SolidPen(rayColour));
    m_pLowerRay = AddLine(SolidPen(rayColour));
    QPen dashed(Qt::white);
    dashed.setStyle(Qt::DashLine);
    m_pHorizonLine = AddLine(dashed);

    AddHandle(1, true, 1);
    AddCameraIcon();
    AddHandle(2, false, 1);
    AddHandle(3, false, 0);
    m_pHeightLabel = AddLabel();
    m_pVFOVLabel = AddLabel();
    m_pDLabel = AddLabel();
    m_pD2Label = AddLabel();
    for (int i = 0; i < 3; ++i) AddLabel();
    AddViewArea(rayColour);
    m_pView->setScene(m_pScene);

    FarPointFromD();
}

CKQQTVerticalSceneC::~CKQQTVerticalSceneC() {}

int CKQQTVerticalSceneC::SetSkin(ImageVericalStyle* pStyle)
{
    if (!pStyle) return 0;
    const ImageVericalStyle& s = *pStyle;
    SkinHandles(s, 0, {Handle(1)});
    SkinHandles(s, 3, {Handle(2), Handle(3)});
    SkinCommon(s, 9999);
    return 1;
}

void CKQQTVerticalSceneC::FarPointFromD()
{
    // atan2 keeps the angle from the pole defined at a height of 0.
    const double F = m_dH * std::tan(Rad(Deg(std::atan2(m_dD, m_dH)) + m_dVFOV));
    m_d2 = F - m_dD;
}

void CKQQTVerticalSceneC::NearPointFromF(double dF)
{
    m_dD = m_dH * std::tan(Rad(Deg(std::atan2(dF, m_dH)) - m_dVFOV));
    m_d2 = dF - m_dD;
}

void CKQQTVerticalSceneC::SetParam(double dAngle, double dRef, double dHeight)
{
    m_dVFOV = dAngle;
    m_dRefDist = dRef;
    m_dH = dHeight;
    FarPointFromD();
    UpdateScene();
}

void CKQQTVerticalSceneC::OnClicked(int n)
{
    m_dRangeY = n;
    UpdateScene();
}

void CKQQTVerticalSceneC::OnClicked1(int n)
{
    m_dRangeX = n;
    UpdateScene();
}

void CKQQTVerticalSceneC::OnSliderMoved(int nID, double dPos)
{
    if (!HasPlot()) return;
    switch (nID) {
    case 1:
        m_dH = HeightMetres(dPos);
        FarPointFromD();
        UpdateScene();
        if (m_pEvent) {
            m_pEvent->OnTiltChanged(-1.0, m_dH);
            m_pEvent->OnDistanceChanged(0, m_dD + m_d2);
        }
        break;
    case 2:
        m_dD = GroundMetres(dPos);
        FarPointFromD();
        UpdateScene();
        if (m_pEvent) {
            m_pEvent->OnDistanceChanged(1, m_dD);
            m_pEvent->OnDistanceChanged(0, m_dD + m_d2);
        }
        break;
    case 3:
        NearPointFromF(GroundMetres(dPos));
        UpdateScene();
        if (m_pEvent) {
            m_pEvent->OnDistanceChanged(1, m_dD);
            m_pEvent->OnDistanceChanged(0, m_dD + m_d2);
        }
        break;
    default:
        break;
    }
}

void CKQQTVerticalSceneC::UpdateScene()
{
    if (!LayoutCommon()) return;
    const double x0 = m_dX0, yB = m_dYB, plotW = m_dPlotW;
    const QPointF camera = CameraPoint();

    const double p = m_dD / m_dRangeX * plotW;
    const double q = m_d2 / m_dRangeX * plotW;
    m_pGroundNear->setLine(x0, yB, x0 + p, yB);
    m_pGroundCovered->setLine(x0 + p, yB, x0 + p + q, yB);
    m_pGroundFar->setLine(x0 + p + q, yB, x0 + plotW, yB);

    // The near point at which the far point reaches the end of the ground axis.
    const double e = m_dH * std::tan(Rad(Deg(std::atan2(m_dRangeX, m_dH)) - m_dVFOV)) / m_dRangeX * plotW;
    Handle(2)->setOffset(p + x0 - 22.5, yB - 9);
    Handle(2)->SetDragRange(x0, x0 + e);

    m_pDLabel->setPlainText(KQScene::Number(L"%0.1f", m_dD));
    m_pDLabel->setPos(p / 2 + x0, yB + 3);
    m_pD2Label->setPlainText(KQScene::Number(L"%0.1f", m_d2));
    m_pD2Label->setPos(p + x0 + q / 2, yB + 3);

    const double j = m_dH * std::tan(Rad(m_dVFOV)) / m_dRangeX * plotW;
    Handle(3)->setOffset(p + x0 + q - 22.5, yB - 9);
    Handle(3)->SetDragRange(x0 + j, x0 + plotW);

    QPainterPath area;
    area.moveTo(camera);
    area.lineTo(x0 + p + q, yB);
    area.lineTo(x0 + p, yB);
    area.closeSubpath();
    m_pViewArea->setPath(area);

    m_pVFOVLabel->setDefaultTextColor(QColor(218, 75, 7));
    m_pVFOVLabel->setPlainText(KQScene::Number(L"%0.1f\u00B0", m_dVFOV));
    m_pVFOVLabel->setPos(x0 + 10, camera.y() - 20 + 25);

    m_pUpperRay->setLine(QLineF(QPointF(x0 + p + q, yB), camera));
    m_pLowerRay->setLine(QLineF(camera, QPointF(x0 + p, yB)));
    m_pReferenceRay->setLine(QLineF(QPointF(x0 + m_dRefDist / m_dRangeX * plotW, yB), camera));
    m_pHorizonLine->setLine(QLineF(camera, QPointF(x0 + plotW, camera.y())));
}
