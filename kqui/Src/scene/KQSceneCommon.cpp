#include "scene/KQSceneCommon.h"

#include <cwchar>

#include <QWidget>

#include "KQControlHelpers.h"
#include "KQText.h"

namespace KQScene {

int CreateWidget(QWidget* pWidget, const wchar_t* pText, unsigned long dwStyle, const tagRECT& rect, void* pParent)
{
    pWidget->setParent(static_cast<QWidget*>(pParent));
    pWidget->setWindowTitle(WideToQString(pText));
    pWidget->setGeometry(KQ_MoveRect(rect));
    pWidget->setVisible(KQ_IsVisibleStyle(uint32_t(dwStyle)));
    return 1;
}

QString Number(const wchar_t* pFormat, double dValue)
{
    wchar_t buf[200];
    int n = std::swprintf(buf, sizeof(buf) / sizeof(buf[0]), pFormat, dValue);
    if (n < 0) return QString();
    return QString::fromWCharArray(buf, n);
}

}  // namespace KQScene
