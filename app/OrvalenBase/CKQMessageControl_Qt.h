// Wake-up strategy of a loop driven by the GUI thread's Qt event loop: a post
// sends event 9393, which starts a zero-interval timer; each tick runs one
// task, and the first tick that finds nothing stops the timer.
#pragma once

#include <QEvent>
#include <QObject>

#include "OrvalenBase/CKQMessageControl.h"

class QTimer;

namespace OrvalenBase {

// The Qt event type that wakes the GUI thread.
constexpr int TASK_WAKEUP_EVENT = 9393;

class CKQMessageControl_Qt : public CKQMessageControl {
public:
    // Must be made on the thread whose event loop drives the loop.
    explicit CKQMessageControl_Qt(std::weak_ptr<CDelegate> delegate);
    ~CKQMessageControl_Qt() override;

    void Run() override;
    void WakeUp() override;
    void Quit() override;
    void Signal() override;

    // Whether the timer runs (on the owning thread only).
    bool TimerActive() const;

    // Lives on the owning thread and holds everything a tick needs, so that
    // it can outlive the control when that is released on another thread.
    class MsgQObject : public QObject {
    public:
        explicit MsgQObject(std::weak_ptr<CDelegate> delegate);
        bool event(QEvent* event) override;
        void RunOnce();
        QTimer* Timer() const { return m_timer; }

    private:
        std::weak_ptr<CDelegate> m_delegate;
        QTimer* m_timer;
    };

private:
    MsgQObject* m_object;
};

}  // namespace OrvalenBase
