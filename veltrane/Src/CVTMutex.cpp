/*
 * Forwards locking to a recursive mutex, so one thread may lock again if it unlocks as often; the
 * guard locks on construction, and m_locked keeps an early unlock from being repeated at scope
 * end.
 */
#include "CVTMutex.h"

#include <new>

namespace Tavemo {
namespace Veltrane {

CVTMutex::CVTMutex() : m_section(new (std::nothrow) std::recursive_mutex) {}

CVTMutex::~CVTMutex() = default;

void CVTMutex::lock()
{
    if (m_section)
        m_section->lock();
}

void CVTMutex::unlock()
{
    if (m_section)
        m_section->unlock();
}

CVTAutoMutexLock::CVTAutoMutexLock(CVTMutex& mutex) : m_mutex(&mutex), m_locked(true)
{
    m_mutex->lock();
}

CVTAutoMutexLock::~CVTAutoMutexLock()
{
    if (m_locked)
        m_mutex->unlock();
}

void CVTAutoMutexLock::unlock()
{
    if (m_locked) {
        m_locked = false;
        m_mutex->unlock();
    }
}

}  // namespace Veltrane
}  // namespace Tavemo
