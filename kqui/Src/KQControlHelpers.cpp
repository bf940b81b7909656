#include "KQControlHelpers.h"

#include <QCoreApplication>
#include <QWidget>

#include "KQCustomEvent.h"

void KQ_SendToParent(QWidget* pControl, uint32_t nMessage, uint32_t nCode, void* pData, uint32_t nID)
{
    if (!pControl) return;
    QWidget* parent = pControl->parentWidget();
    if (!parent) return;
    CKQCustomEvent event(int(nMessage), int(nCode), pData, int(nID));
    QCoreApplication::sendEvent(parent, &event);
}
