#include "scene/CKQQTVerticalSceneBase.h"

#include <QPen>

#include "KQSkinValues.h"
#include "KQText.h"
#include "scene/KQSceneCommon.h"

CKQQTVerticalSceneBase::CKQQTVerticalSceneBase(const QColor& background) : QWidget(nullptr)
{
    m_pScene = new QGraphicsScene();
    m_pScene->setBackgroundBrush(QBrush(background, Qt::SolidPattern));
    m_pView = new QGraphicsView(this);
    m_pView->setRenderHint(QPainter::Antialiasing, false);
    m_pView->setDragMode(QGraphicsView::NoDrag);
    m_pView->setOptimizationFlags(QGraphicsView::DontSavePainterState);
    m_pView->setViewportUpdateMode(QGraphicsView::SmartViewportUpdate);
    m_pView->setTransformationAnchor(QGraphicsView::NoAnchor);
}

CKQQTVerticalSceneBase::~CKQQTVerticalSceneBase()
{
    // The scene has no Qt parent: it goes (with its items) after the view stops showing it.
    m_pView->setScene(nullptr);
    delete m_pScene;
}

QPen CKQQTVerticalSceneBase::SolidPen(const QColor& colour)
{
    return QPen(colour, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

CKQQTGraphicsLineItem* CKQQTVerticalSceneBase::AddLine(const QPen& pen)
{
    auto* line = new CKQQTGraphicsLineItem();
    line->setPen(pen);
    m_pScene->addItem(line);
    return line;
}

CKQQTVSliderItem* CKQQTVerticalSceneBase::AddHandle(int nID, bool bVertical, double z)
{
    auto* handle = new CKQQTVSliderItem(nID, bVertical);
    handle->SetEventSink(this);
    handle->setZValue(z);
    m_pScene->addItem(handle);
    m_handles.append(handle);
    return handle;
}

QGraphicsTextItem* CKQQTVerticalSceneBase::AddLabel()
{
    auto* label = new QGraphicsTextItem();
    label->setDefaultTextColor(Qt::white);
    m_pScene->addItem(label);
    return label;
}

void CKQQTVerticalSceneBase::AddCameraIcon()
{
    m_pCameraIcon = new QGraphicsPixmapItem();
    m_pScene->addItem(m_pCameraIcon);
}

void CKQQTVerticalSceneBase::AddViewArea(const QColor& fill)
{
    m_pViewArea = new QGraphicsPathItem();
    m_pViewArea->setBrush(QBrush(fill, Qt::SolidPattern));
    m_pViewArea->setPen(Qt::NoPen);
    m_pViewArea->setZValue(-0.2);
    m_pScene->addItem(m_pViewArea);
}

CKQQTVSliderItem* CKQQTVerticalSceneBase::Handle(int nID) const
{
    for (CKQQTVSliderItem* h : m_handles)
        if (h->ID() == nID) return h;
    return nullptr;
}

void CKQQTVerticalSceneBase::SkinHandles(const ImageVericalStyle& s, int nFirstEntry,
                                         std::initializer_list<CKQQTVSliderItem*> handles)
{
    // Entry order: focused (slot 0), normal (slot 4), pressed (slot 1).
    const int entries[3] = {nFirstEntry + 1, nFirstEntry, nFirstEntry + 2};
    const int imageSlots[3] = {0, 4, 1};
    for (int i = 0; i < 3; ++i) {
        if (s[entries[i]].empty()) continue;
        const QString name = WideToQString(s[entries[i]].c_str());
        for (CKQQTVSliderItem* h : handles) h->SetStateImage(imageSlots[i], name);
    }
}

void CKQQTVerticalSceneBase::SkinCommon(const ImageVericalStyle& s, int nLowerMax)
{
    if (!s[8].empty()) m_pCameraIcon->setPixmap(QPixmap(KQ_SkinImagePath(WideToQString(s[8].c_str()))));

    // A second skin replaces the labels and spin boxes of the first.
    for (QGraphicsTextItem** label : {&m_pUpperLabel, &m_pLowerLabel, &m_pTopRightLabel}) {
        delete *label;
        *label = nullptr;
    }
    delete m_pUpperSpin;
    delete m_pLowerSpin;

    auto label = [&](int nEntry, QPointF pos) {
        auto* item = new QGraphicsTextItem(WideToQString(s[nEntry].c_str()));
        item->setDefaultTextColor(Qt::white);
        item->setPos(pos);
        m_pScene->addItem(item);
        return item;
    };
    m_pUpperLabel = label(9, QPointF(100, 0));
    m_pUpperLabel->setZValue(-0.2);
    // The spin boxes are child widgets above the view, in the widget's coordinates.
    m_pUpperSpin = new QSpinBox(this);
    m_pUpperSpin->setGeometry(70, 5, 40, 20);
    m_pUpperSpin->setRange(1, 999);
    m_pUpperSpin->setValue(int(m_dRangeY));
    connect(m_pUpperSpin, qOverload<int>(&QSpinBox::valueChanged), this, &CKQQTVerticalSceneBase::OnClicked);
    m_pUpperSpin->show();

    m_pLowerLabel = label(10, QPointF(width() - 100, height() - 30));
    m_pLowerSpin = new QSpinBox(this);
    m_pLowerSpin->setGeometry(width() - 50, height() - 25, 40, 20);
    m_pLowerSpin->setRange(1, nLowerMax);
    m_pLowerSpin->setValue(int(m_dRangeX));
    connect(m_pLowerSpin, qOverload<int>(&QSpinBox::valueChanged), this, &CKQQTVerticalSceneBase::OnClicked1);
    m_pLowerSpin->show();

    m_pTopRightLabel = label(11, QPointF(width() - 60, 0));
}

void CKQQTVerticalSceneBase::resizeEvent(QResizeEvent*)
{
    m_pView->setGeometry(rect());
    m_pScene->setSceneRect(0, 0, width() - 10, height() - 10);
    m_pScene->update();
    m_pView->update();
    UpdateScene();
}

void CKQQTVerticalSceneBase::PlacePole()
{
    const double c = (m_dRangeY - m_dH) / m_dRangeY * m_dPlotH;
    m_dCameraY = c + 20;
    m_pPoleUpper->setLine(m_dX0, 20, m_dX0, c + 20);
    m_pPoleLower->setLine(m_dX0, c + 20, m_dX0, m_dYB);
}

bool CKQQTVerticalSceneBase::LayoutCommon()
{
    if (m_pUpperLabel) m_pUpperLabel->setPos(0, 0);
    if (m_pUpperSpin) m_pUpperSpin->setGeometry(95, 5, 40, 20);
    const double a = width() - 140;
    if (m_pLowerLabel) m_pLowerLabel->setPos(a, height() - 30);
    if (m_pLowerSpin) m_pLowerSpin->setGeometry(int(a + 95), height() - 25, 40, 20);
    if (m_pTopRightLabel) m_pTopRightLabel->setPos(a + 40, 0);

    const int sw = int(m_pScene->sceneRect().width());
    const int sh = int(m_pScene->sceneRect().height());
    m_dX0 = 40;
    m_dYB = sh - 20;
    m_dPlotW = sw - 80;
    m_dPlotH = sh - 40;
    // Metres per pixel divide by these: a scene without a plot area shows nothing new.
    if (!HasPlot()) return false;

    PlacePole();
    const double c = m_dCameraY - 20;
    m_pHeightLabel->setPlainText(KQScene::Number(L"%0.1f", m_dH));
    m_pHeightLabel->setPos(m_dX0 - 25, m_dYB - (m_dYB - c - 20) / 2);
    CKQQTVSliderItem* h1 = Handle(1);
    h1->setOffset(m_dX0 - 9, c + 20 - 22.5);
    h1->SetDragRange(20, m_dYB);
    m_pCameraIcon->setOffset(m_dX0 - 35, c + 20 - 8);
    return true;
}

void CKQQTVerticalSceneBase::SetRealXYCommon(int x, int y)
{
    if (x) m_dPlotW = x;
    if (y) m_dPlotH = y;
}

void CKQQTVerticalSceneBase::SetVirtualHeightCommon(double v)
{
    m_dH = v;
    if (m_dRangeY <= 0) return;
    // Only the pole moves; the camera handle, icon and labels follow at the next layout.
    const double c = (m_dRangeY - m_dH) / m_dRangeY * m_dPlotH;
    m_pPoleUpper->setLine(40, 20, 40, c + 20);
    m_pPoleLower->setLine(40, c + 20, 40, m_dPlotH + 20);
}
