#include "scene/CKQQTSimulationScene.h"

#include <QPainter>

#include "KQControlHelpers.h"
#include "KQSkinValues.h"
#include "KQText.h"
#include "scene/KQSceneCommon.h"

CKQQTSimulationScene::CKQQTSimulationScene() : QWidget(nullptr) {}
CKQQTSimulationScene::~CKQQTSimulationScene() {}

int CKQQTSimulationScene::Create(const wchar_t* pText, unsigned long dwStyle, const tagRECT& rect, void* pParent, unsigned)
{
    return KQScene::CreateWidget(this, pText, dwStyle, rect, pParent);
}

int CKQQTSimulationScene::SetSkin(ImageSimulationlStyle* pStyle)
{
    if (!pStyle) return 0;
    if (!(*pStyle)[0].empty()) m_spareImage.load(KQ_SkinImagePath(WideToQString((*pStyle)[0].c_str())));
    if (!(*pStyle)[1].empty()) m_figureImage.load(KQ_SkinImagePath(WideToQString((*pStyle)[1].c_str())));
    return 1;
}

void CKQQTSimulationScene::MoveWindow(tagRECT* pRect)
{
    if (pRect) setGeometry(KQ_MoveRect(*pRect));
}

void CKQQTSimulationScene::MoveWindow(int x, int y, int w, int h) { setGeometry(x, y, w, h); }

void CKQQTSimulationScene::ChangeScale(double a, double b, double c, double d)
{
    m_dA = a;
    m_dB = b;
    m_dShare = c;
    m_dD = d;
    update();
}

void CKQQTSimulationScene::paintEvent(QPaintEvent*)
{
    const int W = width();
    const int Hw = height();
    QPainter p(this);
    QRect area = rect();
    area.setBottom(Hw);
    p.fillRect(area, QColor(157, 194, 255));
    m_figureRect = QRect();
    if (m_figureImage.isNull()) return;
    const int h = int(Hw * m_dShare);
    if (h <= 0) return;
    const QPixmap figure = m_figureImage.scaledToHeight(h, Qt::SmoothTransformation);
    const int x = int(W / 2.0 - figure.width() / 2.0);
    const int y = Hw - 1 - figure.height();
    p.drawPixmap(x, y, figure);
    m_figureRect = QRect(x, y, figure.width(), figure.height());
}
