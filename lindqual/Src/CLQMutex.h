// The parsing library's own lock and its scope guard. The thread that holds
// the lock may take it again; each Lock then needs its own Unlock.
#pragma once

#include <mutex>

namespace Tavemo {
namespace Lindqual {

class CLQMutex {
public:
    CLQMutex() = default;
    CLQMutex(const CLQMutex&) = delete;
    CLQMutex& operator=(const CLQMutex&) = delete;

    void Lock() { m_mutex.lock(); }
    void Unlock() { m_mutex.unlock(); }

private:
    std::recursive_mutex m_mutex;
};

// Locks at construction; unlocks at destruction unless Unlock came first.
class CLQAutoMutexLock {
public:
    explicit CLQAutoMutexLock(CLQMutex& mutex) : m_mutex(mutex) { m_mutex.Lock(); }
    ~CLQAutoMutexLock() { Unlock(); }
    CLQAutoMutexLock(const CLQAutoMutexLock&) = delete;
    CLQAutoMutexLock& operator=(const CLQAutoMutexLock&) = delete;

    void Unlock()
    {
        if (m_held) {
            m_held = false;
            m_mutex.Unlock();
        }
    }

private:
    CLQMutex& m_mutex;
    bool m_held = true;
};

}  // namespace Lindqual
}  // namespace Tavemo
