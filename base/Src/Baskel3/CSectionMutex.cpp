/*
 * Wraps a mutex as enter, tryEnter and leave; only tryEnter can return false, and each success
 * needs one leave.
 */
#include "Baskel3/CSectionMutex.h"

namespace Tavemo {
namespace Baskel {

CSectionMutex::CSectionMutex() {}

CSectionMutex::~CSectionMutex() {}

bool CSectionMutex::enter()
{
    m_mutex.lock();
    return true;
}

bool CSectionMutex::tryEnter()
{
    return m_mutex.try_lock();
}

bool CSectionMutex::leave()
{
    m_mutex.unlock();
    return true;
}

}  // namespace Baskel
}  // namespace Tavemo
