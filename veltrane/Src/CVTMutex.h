// Re-entrant lock of the conversion library and its scope guard. A lock whose
// storage could not be allocated does nothing when taken.
#pragma once

#include <memory>
#include <mutex>

namespace Tavemo {
namespace Veltrane {

class CVTMutex {
public:
    CVTMutex();
    virtual ~CVTMutex();
    CVTMutex(const CVTMutex&) = delete;
    CVTMutex& operator=(const CVTMutex&) = delete;

    void lock();
    void unlock();

private:
    std::unique_ptr<std::recursive_mutex> m_section;
};

class CVTAutoMutexLock {
public:
    explicit CVTAutoMutexLock(CVTMutex& mutex);
    virtual ~CVTAutoMutexLock();
    CVTAutoMutexLock(const CVTAutoMutexLock&) = delete;
    CVTAutoMutexLock& operator=(const CVTAutoMutexLock&) = delete;

    // Leaves before the end of the scope.
    void unlock();

private:
    CVTMutex* m_mutex;
    bool m_locked;
};

}  // namespace Veltrane
}  // namespace Tavemo
