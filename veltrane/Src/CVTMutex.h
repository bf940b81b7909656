// Re-entrant lock of the conversion library and its scope guard.
#pragma once

#include "Baskel3/CReentrantMutex.h"

namespace Tavemo {
namespace Veltrane {

class CVTMutex : public Baskel::CReentrantMutex {
public:
    void lock() { enter(); }
    void unlock() { leave(); }
};

class CVTAutoMutexLock : public Baskel::CReentrantGuard {
public:
    explicit CVTAutoMutexLock(CVTMutex& mutex) : CReentrantGuard(mutex) {}

    // Leaves before the end of the scope.
    void unlock() { leave(); }
};

}  // namespace Veltrane
}  // namespace Tavemo
