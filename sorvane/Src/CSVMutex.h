// The packaging library's re-entrant lock and its scope guard.
#pragma once

#include "Baskel3/CReentrantMutex.h"

namespace Tavemo {
namespace Sorvane {

class CSVMutex : public Baskel::CReentrantMutex {
public:
    void Lock() { enter(); }
    void Unlock() { leave(); }
};

class CSVAutoMutexLock : public Baskel::CReentrantGuard {
public:
    explicit CSVAutoMutexLock(CSVMutex& mutex) : CReentrantGuard(mutex) {}

    // Unlocks before the end of the scope.
    void Unlock() { leave(); }
};

}  // namespace Sorvane
}  // namespace Tavemo
