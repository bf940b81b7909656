// Re-entrant mutex that tracks its owner: the owning thread may enter again
// and must leave once per enter before another thread gets in.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace Tavemo {
namespace Baskel {

class CReentrantMutex {
public:
    CReentrantMutex();
    ~CReentrantMutex();
    CReentrantMutex(const CReentrantMutex&) = delete;
    CReentrantMutex& operator=(const CReentrantMutex&) = delete;

    // Blocks until entered; true.
    bool enter();
    // True; false (with an error log line, nothing changed) when the calling
    // thread is not the owner.
    bool leave();

private:
    std::mutex m_mutex;
    int32_t m_depth = 0;                  // changed only by the owner
    std::atomic<int32_t> m_owner{0};      // thread id of the owner, 0 when free
};

// Enters in its constructor and leaves in its destructor, unless `leave`
// came first.
class CReentrantGuard {
public:
    explicit CReentrantGuard(CReentrantMutex& mutex) : m_mutex(mutex) { m_mutex.enter(); }
    ~CReentrantGuard() { leave(); }
    CReentrantGuard(const CReentrantGuard&) = delete;
    CReentrantGuard& operator=(const CReentrantGuard&) = delete;

    // Leaves before the end of the scope; later calls do nothing.
    void leave()
    {
        if (m_held) {
            m_held = false;
            m_mutex.leave();
        }
    }

private:
    CReentrantMutex& m_mutex;
    bool m_held = true;
};

}  // namespace Baskel
}  // namespace Tavemo
