// Wake-up strategy of a loop that runs on a thread of its own: Run blocks on
// an event while the loop is idle.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "OrvalenBase/CKQMessageControl.h"

namespace OrvalenBase {

class CKQMessageControl_Default : public CKQMessageControl {
public:
    explicit CKQMessageControl_Default(std::weak_ptr<CDelegate> delegate);
    ~CKQMessageControl_Default() override;

    void Run() override;
    void WakeUp() override;
    void Quit() override;
    void Signal() override;

private:
    std::atomic<int> m_running{1};
    // Manual-reset event: set by WakeUp and Quit, reset by Run under the same
    // mutex as its idle test, so that no wake-up is lost between the two.
    bool m_event = true;
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

}  // namespace OrvalenBase
