#include "KQCustomEvent.h"

int KQ_CustomEventType()
{
    // Registered once for the run, whichever static initialiser or call comes first.
    static const int s_type = QEvent::registerEventType(-1);
    return s_type;
}

const int g_nKQCustomEventType = KQ_CustomEventType();

CKQCustomEvent::CKQCustomEvent(int msg, int code, void* data, int id)
    : QEvent(QEvent::Type(KQ_CustomEventType())), nMessage(msg), nCode(code), pData(data), nID(id)
{
}

CKQCustomEvent::~CKQCustomEvent() = default;

const CKQCustomEvent* KQ_AsCustomEvent(const QEvent* pEvent)
{
    if (!pEvent || int(pEvent->type()) != KQ_CustomEventType()) return nullptr;
    return dynamic_cast<const CKQCustomEvent*>(pEvent);
}
