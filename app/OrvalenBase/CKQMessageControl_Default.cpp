#include "OrvalenBase/CKQMessageControl_Default.h"

#include <chrono>
#include <thread>

namespace OrvalenBase {

namespace {
constexpr std::chrono::milliseconds kPauseAfterTask(5);
}

CKQMessageControl_Default::CKQMessageControl_Default(std::weak_ptr<CDelegate> delegate)
    : CKQMessageControl(std::move(delegate))
{
}

CKQMessageControl_Default::~CKQMessageControl_Default()
{
    if (m_running.load())
        Quit();
}

void CKQMessageControl_Default::Run()
{
    while (m_running.load() == 1) {
        std::shared_ptr<CDelegate> delegate = m_delegate.lock();
        if (!delegate)
            return;
        if (delegate->ProcessTask() || delegate->ProcessSecondaryTask()) {
            delegate.reset();
            std::this_thread::sleep_for(kPauseAfterTask);
            continue;
        }
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!delegate->IsIdle())
            continue;
        m_event = false;
        delegate.reset();
        m_changed.wait(lock, [this] { return m_event; });
    }
}

void CKQMessageControl_Default::WakeUp()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_event = true;
    m_changed.notify_all();
}

void CKQMessageControl_Default::Signal()
{
    WakeUp();
}

void CKQMessageControl_Default::Quit()
{
    m_running.store(0);
    WakeUp();
}

}  // namespace OrvalenBase
