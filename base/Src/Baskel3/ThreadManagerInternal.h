// The process-wide list of running CThreads, most recently started first.
#pragma once

#include "Baskel3/CSectionMutex.h"
#include "Baskel3/flex_string.h"

namespace Tavemo {
namespace Baskel {

struct ThreadState;

class ThreadManagerInternal {
public:
    // Never destroyed: threads and static CThread objects may outlive every
    // other static, and their bodies still unlink themselves at exit.
    static ThreadManagerInternal& instance();

    void addThread(ThreadState* state);
    void removeThread(ThreadState* state);
    // The state of the running thread with this id, null when none. The
    // pointer stays valid only while that thread runs (safe for the caller's own id).
    ThreadState* getThread(int threadId);
    void registerMainThread();
    void dumpThreads();
    bool getTimeoutThreads(flex_string& threads);
    bool getThreadName(int threadId, flex_string& name);

private:
    ThreadManagerInternal() = default;

    CSectionMutex m_lock;
    ThreadState* m_head = nullptr;
    int m_mainThreadId = -1;
};

}  // namespace Baskel
}  // namespace Tavemo
