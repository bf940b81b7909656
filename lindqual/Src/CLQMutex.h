// The parsing library's own lock and its scope guard. The thread that holds
// the lock may take it again; each Lock then needs its own Unlock.
#pragma once

#include "Baskel3/CReentrantMutex.h"

namespace Tavemo {
namespace Lindqual {

class CLQMutex : public Baskel::CReentrantMutex {
public:
    void Lock() { enter(); }
    void Unlock() { leave(); }
};

// Locks at construction; unlocks at destruction unless Unlock came first.
class CLQAutoMutexLock : public Baskel::CReentrantGuard {
public:
    explicit CLQAutoMutexLock(CLQMutex& mutex) : CReentrantGuard(mutex) {}

    void Unlock() { leave(); }
};

}  // namespace Lindqual
}  // namespace Tavemo
