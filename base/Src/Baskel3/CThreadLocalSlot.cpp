/*
 * Wraps one pthread key, so each thread stores and fetches its own pointer; without a key both
 * calls return false.
 */
#include "Baskel3/CThreadLocalSlot.h"

namespace Tavemo {
namespace Baskel {

CThreadLocalSlot::CThreadLocalSlot()
{
    // No destructor is given, so stored values are not freed at thread end.
    m_valid = pthread_key_create(&m_key, nullptr) == 0;
}

CThreadLocalSlot::~CThreadLocalSlot()
{
    if (m_valid)
        pthread_key_delete(m_key);
}

bool CThreadLocalSlot::store(void* value)
{
    if (!m_valid)
        return false;
    return pthread_setspecific(m_key, value) == 0;
}

bool CThreadLocalSlot::fetch(void*& value) const
{
    if (!m_valid)
        return false;
    value = pthread_getspecific(m_key);
    return true;
}

}  // namespace Baskel
}  // namespace Tavemo
