// Mutex with a scope guard. The thread that holds it may enter again; each
// enter then needs its own leave.
#pragma once

#include <mutex>

namespace Tavemo {
namespace Baskel {

class CSectionMutex {
public:
    CSectionMutex();
    ~CSectionMutex();
    CSectionMutex(const CSectionMutex&) = delete;
    CSectionMutex& operator=(const CSectionMutex&) = delete;

    // Blocks until entered; true.
    bool enter();
    // True when entered (also by the thread that holds it already), false at
    // once when another thread holds it.
    bool tryEnter();
    // True.
    bool leave();

private:
    std::recursive_mutex m_mutex;
};

// Enters in its constructor and leaves in its destructor.
class CSectionGuard {
public:
    explicit CSectionGuard(CSectionMutex& mutex) : m_mutex(mutex) { m_mutex.enter(); }
    ~CSectionGuard() { m_mutex.leave(); }
    CSectionGuard(const CSectionGuard&) = delete;
    CSectionGuard& operator=(const CSectionGuard&) = delete;

private:
    CSectionMutex& m_mutex;
};

}  // namespace Baskel
}  // namespace Tavemo
