// The framework's Qt event: one framework message (message, code, data, id). Its event
// type is registered once, on first use, in Qt's user range.
#pragma once

#include <QEvent>

class CKQCustomEvent : public QEvent {
public:
    CKQCustomEvent(int nMessage, int nCode, void* pData, int nID);
    ~CKQCustomEvent() override;

    int nMessage;   // KQ_MSG_COMMAND, KQ_MSG_NOTIFY, KQ_MSG_UIMESSAGE
    int nCode;      // notification code
    void* pData;    // not owned by the event
    int nID;        // control or message id
};

// The registered event type (the same value for the whole run).
int KQ_CustomEventType();
extern const int g_nKQCustomEventType;

// The event as a framework message, or null for any other event.
const CKQCustomEvent* KQ_AsCustomEvent(const QEvent* pEvent);
