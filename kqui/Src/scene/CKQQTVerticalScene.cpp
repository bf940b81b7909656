#include "scene/CKQQTVerticalScene.h"

#include <cmath>

#include <QPainterPath>
#include <QPen>

#include "KQText.h"
#include "scene/KQSceneCommon.h"

using KQScene::Deg;
using KQScene::kPi;
using KQScene::Rad;

CKQQTVerticalScene::CKQQTVerticalScene(IKQVerticalSceneEvent* pEvent)
    : CKQQTVerticalSceneT(QColor(105, 113, 127), pEvent)
{
    const QColor rayColour(252, 232, 59);
    m_pPoleUpper = AddLine(SolidPen(Qt::white));
    m_pPoleLower = AddLine(SolidPen(Qt::white));
    m_pGroundNear = AddLine(SolidPen(Qt::white));
    m_pGroundTarget = AddLine(SolidPen(QColor(121, 166, 92)));
    m_pGroundFar = AddLine(SolidPen(Qt::white));
    m_pTargetSpan = AddLine(SolidPen(QColor(159, 194, 255)));
    m_pAboveUpper = AddLine(SolidPen(Qt::white));
    m_pUpperRay = AddLine(SolidPen(rayColour));
    m_pLowerRay = AddLine(SolidPen(rayColour));

    AddHandle(1, true, 1);
    AddCameraIcon();
    AddHandle(2, false, 1);
    AddHandle(3, false, 0);
    m_pNearFigure = new CKQQTPixmapItem(0, true);
    m_pNearFigure->setZValue(-0.1);
    m_pScene->addItem(m_pNearFigure);
    m_pTargetFigure = new CKQQTPixmapItem(0, true);
    m_pTargetFigure->setZValue(-0.1);
    m_pScene->addItem(m_pTargetFigure);
    AddHandle(4, true, 1);
    AddHandle(5, true, 1);

    m_pHeightLabel = AddLabel();
    m_pVFOVLabel = AddLabel();
    m_pDLabel = AddLabel();
    m_pD2Label = AddLabel();
    m_pSpareLabel = AddLabel();
    m_pTLabel = AddLabel();
    m_pULabel = AddLabel();
    AddViewArea(QColor(75, 79, 87));
    m_pView->setScene(m_pScene);

    ComputeAngles();
    UpperEdgeFromD(m_dD + m_d2);
}

CKQQTVerticalScene::~CKQQTVerticalScene() {}

int CKQQTVerticalScene::SetSkin(ImageVericalStyle* pStyle)
{
    if (!pStyle) return 0;
    const ImageVericalStyle& s = *pStyle;
    SkinHandles(s, 0, {Handle(1), Handle(4), Handle(5)});
    SkinHandles(s, 3, {Handle(2), Handle(3)});
    if (!s[6].empty()) m_pNearFigure->LoadImage(WideToQString(s[6].c_str()));
    if (!s[7].empty()) m_pTargetFigure->LoadImage(WideToQString(s[7].c_str()));
    SkinCommon(s, 999);
    return 1;
}

void CKQQTVerticalScene::ComputeAngles()
{
    // atan2 keeps the angle defined at a distance of 0.
    m_dHFOV = Deg(2 * std::atan2(m_dW / 2, m_dD));
    m_dVFOV = m_dResW != 0 ? m_dHFOV * m_dResH / m_dResW : 0.0;
}

void CKQQTVerticalScene::UpperEdgeFromD(double dX)
{
    const double t = std::tan(std::atan2(m_dD, m_dH) + Rad(m_dVFOV));
    if (t == 0 || !std::isfinite(t)) return;   // an edge parallel to the pole: U stays
    m_dU = m_dH - dX / t;
}

void CKQQTVerticalScene::NearPointFromU(double dX)
{
    double phi;
    if (m_dU < m_dH)
        phi = std::atan(dX / (m_dH - m_dU));
    else if (m_dU > m_dH)
        phi = kPi - std::atan(dX / (m_dU - m_dH));
    else
        phi = kPi / 2;
    m_dD = m_dH * std::tan(phi - Rad(m_dVFOV));
    m_d2 = dX - m_dD;
}

void CKQQTVerticalScene::SetObjectDW(int d, int w)
{
    // The lower spin box rescales D and d2 at once when its value changes.
    if (d != m_dD && m_pLowerSpin) m_pLowerSpin->setValue(2 * d);
    m_dD = d;
    m_dW = w;
    RecomputeAndReport();
}

// View angles and the upper edge from the near point, reported, then laid out.
void CKQQTVerticalScene::RecomputeAndReport()
{
    ComputeAngles();
    UpperEdgeFromD(m_dD + m_d2);
    if (m_pEvent) {
        m_pEvent->OnViewAngleChanged(m_dHFOV);
        m_pEvent->OnDistanceChanged(1, m_dD);
        m_pEvent->OnDistanceChanged(0, m_dD + m_d2);
    }
    UpdateScene();
}

void CKQQTVerticalScene::SetRes(int nHeight, int nWidth)
{
    m_dResH = nHeight;
    m_dResW = nWidth;
    RecomputeAndReport();
}

void CKQQTVerticalScene::OnClicked(int n)
{
    // The camera keeps its height on screen; the metres change.
    m_dH = n - (m_dRangeY - m_dH) / m_dRangeY * n;
    UpperEdgeFromD(m_dD + m_d2);
    m_dRangeY = n;
    UpdateScene();
}

void CKQQTVerticalScene::OnClicked1(int n)
{
    m_dD = m_dD / m_dRangeX * n;
    m_d2 = m_d2 / m_dRangeX * n;
    UpperEdgeFromD(m_dD + m_d2);
    m_dRangeX = n;
    UpdateScene();
}

void CKQQTVerticalScene::OnSliderMoved(int nID, double dPos)
{
    if (!HasPlot()) return;
    const double X = m_dD + m_d2;
    switch (nID) {
    case 1:
        m_dH = HeightMetres(dPos);
        NearPointFromU(X);
        if (m_pEvent) m_pEvent->OnDistanceChanged(1, m_dD);
        UpdateScene();
        break;
    case 2:
        m_dD = GroundMetres(dPos);
        UpperEdgeFromD(X);
        m_d2 = X - m_dD;
        UpdateScene();
        if (m_pEvent) m_pEvent->OnDistanceChanged(1, m_dD);
        m_pNearFigure->MoveCenterX(dPos);
        break;
    case 3: {
        const double newX = GroundMetres(dPos);
        NearPointFromU(newX);
        UpdateScene();
        if (m_pEvent) {
            m_pEvent->OnDistanceChanged(0, newX);
            m_pEvent->OnDistanceChanged(1, m_dD);
        }
        m_pTargetFigure->MoveCenterX(dPos);
        break;
    }
    case 4:
        m_dT = HeightMetres(dPos);
        if (m_dT < 0) m_dT = 0;
        UpdateScene();
        m_pNearFigure->ScaleToHeight(m_dYB - dPos);
        m_pTargetFigure->ScaleToHeight(m_dYB - dPos);
        break;
    case 5:
        m_dU = HeightMetres(dPos);
        NearPointFromU(X);
        if (m_pEvent) m_pEvent->OnDistanceChanged(1, m_dD);
        UpdateScene();
        break;
    default:
        break;
    }
}

void CKQQTVerticalScene::UpdateScene()
{
    if (!LayoutCommon()) return;
    const double x0 = m_dX0, yB = m_dYB, plotW = m_dPlotW, plotH = m_dPlotH;
    const QPointF camera = CameraPoint();
    m_pVFOVLabel->setPlainText(KQScene::Number(L"%0.1f", m_dVFOV));
    m_pVFOVLabel->setPos(x0 + 10, camera.y() - 5);

    const double p = m_dD / m_dRangeX * plotW;
    const double q = m_d2 / m_dRangeX * plotW;
    m_pGroundNear->setLine(x0, yB, x0 + p, yB);
    m_pGroundTarget->setLine(x0 + p, yB, x0 + p + q, yB);
    m_pGroundFar->setLine(x0 + p + q, yB, x0 + plotW, yB);

    Handle(2)->setOffset(p + x0 - 22.5, yB - 9);
    Handle(2)->SetDragRange(x0, x0 + p + q);
    const double figureHeight = m_dT / m_dRangeY * plotH;
    m_pNearFigure->SetBaseOffset(p + 40 - 20, yB - 238);
    m_pNearFigure->ScaleToHeight(figureHeight);

    m_pDLabel->setPlainText(KQScene::Number(L"%0.1f", m_dD));
    m_pDLabel->setPos(p / 2 + x0, yB + 3);
    m_pD2Label->setPlainText(KQScene::Number(L"%0.1f", m_d2));
    m_pD2Label->setPos(p + x0 + q / 2, yB + 3);

    Handle(3)->setOffset(p + x0 + q - 22.5, yB - 9);
    Handle(3)->SetDragRange(p + x0, x0 + plotW);
    m_pTargetFigure->SetBaseOffset(p + x0 + q - 20, yB - 238);
    m_pTargetFigure->ScaleToHeight(figureHeight);

    const double xT = p + x0 + q;
    const double t = figureHeight;
    const double u = m_dU / m_dRangeY * plotH;
    m_pTargetSpan->setLine(xT, yB - t, xT, yB - u);
    if (yB - plotH < yB - u)
        m_pAboveUpper->setLine(xT, yB - u, xT, yB - plotH);
    else
        m_pAboveUpper->setLine(xT, yB - u, xT, yB - u - 1);

    Handle(4)->setOffset(xT - 9, yB - t - 22.5);
    Handle(4)->SetDragRange(yB - u, yB);
    m_pTLabel->setPlainText(KQScene::Number(L"%0.1f", m_dT));
    m_pTLabel->setPos(xT + 25, yB - t / 2);

    Handle(5)->setOffset(xT - 9, yB - u - 22.5);
    Handle(5)->SetDragRange(yB - plotH, yB - t);
    m_pULabel->setPlainText(KQScene::Number(L"%0.1f", m_dU));
    m_pULabel->setPos(xT + 25, yB - plotH - 5);

    m_pUpperRay->setLine(QLineF(QPointF(xT, yB - u), camera));
    m_pLowerRay->setLine(QLineF(camera, QPointF(x0 + p, yB)));

    QPainterPath area;
    area.moveTo(camera);
    area.lineTo(x0 + p, yB);
    area.lineTo(x0 + p + q, yB);
    area.lineTo(xT, yB - u);
    area.closeSubpath();
    m_pViewArea->setPath(area);

    // Shares of the picture height. A near point at the pole counts as 0.0001 m out; a
    // view of no height at the target's distance has no shares to report.
    const double d = m_dD == 0 ? 0.0001 : m_dD;
    const double fullFar = m_dU + m_d2 * m_dH / d;
    const double fullNear = (m_d2 + d) != 0 ? d * fullFar / (m_d2 + d) : 0.0;
    const bool bShares = fullFar != 0 && fullNear != 0;
    if (bShares) {
        m_dRatioFar = m_dT / fullFar;
        m_dRatioNear = m_dT / fullNear;
    }
    m_dTilt = Deg(std::atan2(m_dD, m_dH)) - 90 + 0.5 * m_dVFOV;
    if (!m_pEvent) return;
    if (bShares) {
        const double above = m_dU / fullFar;
        m_pEvent->OnRatioChanged(above, m_dRatioNear, m_dRatioFar, above);
    }
    m_pEvent->OnTiltChanged(m_dTilt, m_dH);
}
