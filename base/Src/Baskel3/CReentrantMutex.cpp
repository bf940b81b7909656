#include "Baskel3/CReentrantMutex.h"

#include "Baskel3/CThread.h"
#include "Baskel3/Log.h"

namespace Tavemo {
namespace Baskel {

CReentrantMutex::CReentrantMutex() {}

CReentrantMutex::~CReentrantMutex() {}

bool CReentrantMutex::enter()
{
    const int32_t self = CThread::currentThreadId();
    // Only the owner itself can have stored its own id, so this comparison
    // needs no lock; the exchange below keeps other threads from reading a
    // half-written id.
    if (m_owner.load(std::memory_order_acquire) == self) {
        ++m_depth;
        return true;
    }
    m_mutex.lock();
    m_owner.exchange(self, std::memory_order_acq_rel);
    m_depth = 1;
    return true;
}

bool CReentrantMutex::leave()
{
    const int32_t self = CThread::currentThreadId();
    if (m_owner.load(std::memory_order_acquire) != self) {
        // Unlocking a mutex another thread holds would break it for everyone.
        printError("CReentrantMutex %p left by thread %d, which does not own it\n", static_cast<void*>(this),
                   static_cast<int>(self));
        return false;
    }
    if (--m_depth == 0) {
        m_owner.exchange(0, std::memory_order_acq_rel);
        m_mutex.unlock();
    }
    return true;
}

}  // namespace Baskel
}  // namespace Tavemo
