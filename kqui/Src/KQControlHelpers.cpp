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

QString KQ_SpinStyleSheet(const QString& widget, const KQSpinImages& images)
{
    QString css = widget + " { padding: 0 8px; border-image: url(" + images.frame + ");}";
    const struct {
        const char* name;
        const QString* states;
    } buttons[] = {{"up", images.up}, {"down", images.down}};
    for (const auto& b : buttons) {
        const QString sel = widget + "::" + b.name + "-button";
        css += sel + " {width: 21px; border-image: url(" + b.states[0] + ");}";
        css += sel + ":hover {border-image: url(" + b.states[0] + ");}";
        css += sel + ":pressed {border-image: url(" + b.states[1] + ");}";
        css += sel + ":disabled {border-image: url(" + b.states[2] + ");}";
    }
    return css;
}
