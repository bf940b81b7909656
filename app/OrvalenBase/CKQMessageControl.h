// How the thread that owns a message loop is woken when a task arrives.
#pragma once

#include <memory>

namespace OrvalenBase {

class CKQMessageControl {
public:
    // The side a control drives: the message loop.
    class CDelegate {
    public:
        virtual ~CDelegate() {}
        // Runs at most one task of the main queue; nonzero when one ran.
        virtual int ProcessTask() = 0;
        virtual int ProcessReserved() = 0;
        virtual int ProcessSecondaryTask() = 0;
        // Nothing is waiting.
        virtual bool IsIdle() = 0;
    };

    explicit CKQMessageControl(std::weak_ptr<CDelegate> delegate) : m_delegate(std::move(delegate)) {}
    virtual ~CKQMessageControl() {}
    CKQMessageControl(const CKQMessageControl&) = delete;
    CKQMessageControl& operator=(const CKQMessageControl&) = delete;

    virtual void Run() = 0;
    virtual void WakeUp() = 0;
    virtual void Quit() = 0;
    virtual void Signal() {}

protected:
    std::weak_ptr<CDelegate> m_delegate;
};

}  // namespace OrvalenBase
