// What the two side views of a camera installation share: a graphics view filling the
// widget over a scene of its own, the pole with the camera handle and icon, the ground
// line, the number labels, the two spin boxes that set how many metres each axis shows,
// and the layout of those pieces.
#pragma once

#include <QColor>
#include <QGraphicsPathItem>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QGraphicsView>
#include <QPointer>
#include <QSpinBox>
#include <QWidget>

#include "KQControlHelpers.h"
#include "KQNumSpiner.h"
#include "KQScenes.h"
#include "scene/CKQQTSceneItems.h"
#include "scene/KQSceneCommon.h"

class CKQQTVerticalSceneBase : public QWidget, public IKQSliderEvent, public IKQNumSpinerEvent {
    Q_OBJECT
public:
    ~CKQQTVerticalSceneBase() override;

    void OnCurrentNumChanged(unsigned int, int) override {}

    // Read-only views of the state, for the owner's checks.
    QGraphicsView* View() const { return m_pView; }
    QGraphicsScene* Scene() const { return m_pScene; }
    QSpinBox* UpperSpin() const { return m_pUpperSpin; }
    QSpinBox* LowerSpin() const { return m_pLowerSpin; }
    double CameraHeight() const { return m_dH; }
    double NearDistance() const { return m_dD; }
    double SecondDistance() const { return m_d2; }
    double VerticalAngle() const { return m_dVFOV; }
    double RangeX() const { return m_dRangeX; }
    double RangeY() const { return m_dRangeY; }
    double PlotW() const { return m_dPlotW; }
    double PlotH() const { return m_dPlotH; }
    double GroundY() const { return m_dYB; }
    double PoleX() const { return m_dX0; }
    // Camera point of the last layout.
    QPointF CameraPoint() const { return QPointF(m_dX0, m_dCameraY); }
    CKQQTVSliderItem* Handle(int nID) const;
    QGraphicsTextItem* HeightLabel() const { return m_pHeightLabel; }
    QGraphicsTextItem* AngleLabel() const { return m_pVFOVLabel; }
    QGraphicsTextItem* DLabel() const { return m_pDLabel; }
    QGraphicsTextItem* D2Label() const { return m_pD2Label; }
    QGraphicsPathItem* ViewArea() const { return m_pViewArea; }

protected slots:
    virtual void OnClicked(int n) = 0;
    virtual void OnClicked1(int n) = 0;

protected:
    explicit CKQQTVerticalSceneBase(const QColor& background);

    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent*) override {}
    void mouseMoveEvent(QMouseEvent*) override {}
    void mouseReleaseEvent(QMouseEvent*) override {}
    void enterEvent(QEnterEvent*) override {}
    void leaveEvent(QEvent*) override {}

    // Lays the scene out from the fields (and reports, in the scene that does).
    virtual void UpdateScene() = 0;

    // The pens of the scene's lines: 1 pixel, solid, square cap, bevel join.
    static QPen SolidPen(const QColor& colour);
    CKQQTGraphicsLineItem* AddLine(const QPen& pen);
    CKQQTVSliderItem* AddHandle(int nID, bool bVertical, double z);
    QGraphicsTextItem* AddLabel();
    void AddCameraIcon();
    void AddViewArea(const QColor& fill);

    // Skin entries (normal, focused, pressed) applied to handles as slots 4, 0 and 1.
    static void SkinHandles(const ImageVericalStyle& s, int nFirstEntry, std::initializer_list<CKQQTVSliderItem*> handles);
    // The camera icon, the spin boxes and their labels from the record; a second call
    // replaces those of the first.
    void SkinCommon(const ImageVericalStyle& s, int nLowerMax);

    // Steps every layout shares: labels and spin boxes, plot size, pole, camera handle,
    // icon and height label. False when the scene is too small (or a range empty) to lay
    // anything out: nothing is then moved.
    bool LayoutCommon();
    // The pole lines for the current height.
    void PlacePole();
    // Pointer position to metres along the ground axis and up the pole.
    double GroundMetres(double x) const { return (x - m_dX0) / m_dPlotW * m_dRangeX; }
    double HeightMetres(double y) const { return (m_dYB - y) / m_dPlotH * m_dRangeY; }
    bool HasPlot() const { return m_dPlotW > 0 && m_dPlotH > 0 && m_dRangeX > 0 && m_dRangeY > 0; }
    void SetRealXYCommon(int x, int y);
    void SetVirtualHeightCommon(double v);

    QGraphicsScene* m_pScene;
    QGraphicsView* m_pView;
    CKQQTGraphicsLineItem* m_pPoleUpper = nullptr;
    CKQQTGraphicsLineItem* m_pPoleLower = nullptr;
    double m_dPlotW = 0.0;
    double m_dPlotH = 0.0;
    double m_dRangeX = 30.0;
    double m_dRangeY = 10.0;
    double m_dH = 5.0;
    double m_dVFOV = 0.0;
    double m_dD = 15.0;
    double m_d2 = 7.5;
    double m_dX0 = 40.0;
    double m_dYB = 0.0;
    double m_dCameraY = 0.0;
    QGraphicsTextItem* m_pHeightLabel = nullptr;
    QGraphicsTextItem* m_pVFOVLabel = nullptr;
    QGraphicsTextItem* m_pDLabel = nullptr;
    QGraphicsTextItem* m_pD2Label = nullptr;
    QVector<CKQQTVSliderItem*> m_handles;
    QGraphicsPixmapItem* m_pCameraIcon = nullptr;
    QGraphicsPathItem* m_pViewArea = nullptr;
    QSpinBox* m_pLowerSpin = nullptr;
    QGraphicsTextItem* m_pLowerLabel = nullptr;
    QSpinBox* m_pUpperSpin = nullptr;
    QGraphicsTextItem* m_pUpperLabel = nullptr;
    QGraphicsTextItem* m_pTopRightLabel = nullptr;
};

// The operations both side views implement alike, over their interface Iface.
template <class Iface>
class CKQQTVerticalSceneT : public CKQQTVerticalSceneBase, public Iface {
public:
    template <class Sink>
    CKQQTVerticalSceneT(const QColor& background, Sink* pEvent) : CKQQTVerticalSceneBase(background), Iface(pEvent)
    {
    }

    int Create(const wchar_t* pText, unsigned long dwStyle, const tagRECT& rect, void* pParent, unsigned) override
    {
        return KQScene::CreateWidget(this, pText, dwStyle, rect, pParent);
    }
    void SetCursor() override {}
    void ShowWindow(int) override {}
    void MoveWindow(tagRECT* pRect) override
    {
        if (pRect) setGeometry(KQ_MoveRect(*pRect));
    }
    void MoveWindow(int, int, int, int) override {}
    void SetRealXY(int x, int y) override { SetRealXYCommon(x, y); }
    void SetVirtualHeight(double v) override { SetVirtualHeightCommon(v); }
};
