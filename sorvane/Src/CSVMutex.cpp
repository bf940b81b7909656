/*
 * Locks through a heap-allocated recursive mutex, so a thread may nest locks if it pairs each Lock
 * with an Unlock. The guard locks on construction; its flag stops the destructor from unlocking a
 * second time.
 */
#include "CSVMutex.h"

#include <new>

namespace Tavemo {
namespace Sorvane {

CSVMutex::CSVMutex() : m_section(new (std::nothrow) std::recursive_mutex) {}

CSVMutex::~CSVMutex() = default;

void CSVMutex::Lock()
{
    if (m_section)
        m_section->lock();
}

void CSVMutex::Unlock()
{
    if (m_section)
        m_section->unlock();
}

CSVAutoMutexLock::CSVAutoMutexLock(CSVMutex& mutex) : m_mutex(&mutex), m_locked(true) { m_mutex->Lock(); }

CSVAutoMutexLock::~CSVAutoMutexLock()
{
    if (m_locked)
        m_mutex->Unlock();
}

void CSVAutoMutexLock::Unlock()
{
    if (m_locked) {
        m_mutex->Unlock();
        m_locked = false;
    }
}

}  // namespace Sorvane
}  // namespace Tavemo
