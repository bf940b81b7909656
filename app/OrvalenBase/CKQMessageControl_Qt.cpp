#include "OrvalenBase/CKQMessageControl_Qt.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace OrvalenBase {

namespace {

// A wake-up event is made on the posting thread and read on the loop's thread;
// Qt's event queue hands it over under a lock that ThreadSanitizer does not see
// (a futex inside the Qt library), so the hand-over is declared to it.
void HandOver(QEvent* event)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(event);
#else
    (void)event;
#endif
}

void TakeOver(QEvent* event)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(event);
#else
    (void)event;
#endif
}

QEvent::Type WakeUpEventType()
{
    // Reserve the number so that no other part of the program is handed it.
    static const int registered = QEvent::registerEventType(TASK_WAKEUP_EVENT);
    (void)registered;
    return static_cast<QEvent::Type>(TASK_WAKEUP_EVENT);
}

}  // namespace

CKQMessageControl_Qt::MsgQObject::MsgQObject(std::weak_ptr<CDelegate> delegate)
    : m_delegate(std::move(delegate)), m_timer(new QTimer(this))
{
    m_timer->setInterval(0);
    QObject::connect(m_timer, &QTimer::timeout, this, [this] { RunOnce(); });
}

bool CKQMessageControl_Qt::MsgQObject::event(QEvent* event)
{
    TakeOver(event);
    if (event->type() == WakeUpEventType() && !m_timer->isActive())
        m_timer->start(0);
    return QObject::event(event);
}

void CKQMessageControl_Qt::MsgQObject::RunOnce()
{
    std::shared_ptr<CDelegate> delegate = m_delegate.lock();
    if (!delegate)
        return;
    if (delegate->ProcessTask())
        return;
    if (delegate->ProcessSecondaryTask())
        return;
    m_timer->stop();
}

CKQMessageControl_Qt::CKQMessageControl_Qt(std::weak_ptr<CDelegate> delegate)
    : CKQMessageControl(delegate), m_object(new MsgQObject(std::move(delegate)))
{
    WakeUpEventType();
    m_object->Timer()->start();
}

CKQMessageControl_Qt::~CKQMessageControl_Qt()
{
    // The object belongs to the thread that made it; released from another
    // thread, it is handed back to that thread for deletion.
    if (QThread::currentThread() == m_object->thread() || !QCoreApplication::instance()) {
        m_object->Timer()->stop();
        delete m_object;
    } else {
        m_object->deleteLater();
    }
}

void CKQMessageControl_Qt::Run()
{
    m_object->RunOnce();
}

void CKQMessageControl_Qt::WakeUp()
{
    if (QCoreApplication::instance()) {
        auto* event = new QEvent(WakeUpEventType());
        HandOver(event);
        QCoreApplication::postEvent(m_object, event);
    }
}

void CKQMessageControl_Qt::Signal()
{
    WakeUp();
}

void CKQMessageControl_Qt::Quit()
{
    if (QThread::currentThread() == m_object->thread())
        m_object->Timer()->stop();
    else
        QMetaObject::invokeMethod(m_object, [object = m_object] { object->Timer()->stop(); });
}

bool CKQMessageControl_Qt::TimerActive() const
{
    return m_object->Timer()->isActive();
}

}  // namespace OrvalenBase
