// The packaging library's re-entrant lock and its scope guard.
#pragma once

#include <memory>
#include <mutex>

namespace Tavemo {
namespace Sorvane {

class CSVMutex {
public:
    CSVMutex();
    ~CSVMutex();
    CSVMutex(const CSVMutex&) = delete;
    CSVMutex& operator=(const CSVMutex&) = delete;

    // Both do nothing when the lock could not be created.
    void Lock();
    void Unlock();

private:
    std::unique_ptr<std::recursive_mutex> m_section;
};

class CSVAutoMutexLock {
public:
    explicit CSVAutoMutexLock(CSVMutex& mutex);
    ~CSVAutoMutexLock();
    CSVAutoMutexLock(const CSVAutoMutexLock&) = delete;
    CSVAutoMutexLock& operator=(const CSVAutoMutexLock&) = delete;

    // Unlocks before the end of the scope.
    void Unlock();

private:
    CSVMutex* m_mutex;
    bool m_locked;
};

}  // namespace Sorvane
}  // namespace Tavemo
