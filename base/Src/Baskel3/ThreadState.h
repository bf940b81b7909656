// Per-thread bookkeeping of a CThread, shared with the thread list.
#pragma once

#include "Baskel3/CThread.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Tavemo {
namespace Baskel {

class ThreadManagerInternal;

struct ThreadState {
    ThreadState(CThread* owner, ThreadManagerInternal* manager) : manager(manager), owner(owner) {}

    // The started thread's entry; arg is the ThreadState.
    static void* body(void* arg);
    void setName(const char* text);

    // Fields below up to `lock` are guarded by `lock`.
    pthread_t handle{};
    bool hasHandle = false;        // a joinable thread not yet joined
    int running = 0;               // 1 while the body runs
    int policy = 0;
    int priority = 64;
    int stackSize = 0;
    int threadId = -1;
    char name[CThread::kMaxNameLength + 1] = {};
    bool loop = false;             // threadProc runs while set
    bool destroying = false;       // destroyThread was called since the last createThread
    bool orphaned = false;         // the CThread was deleted by its own body; the body frees this
    // Monotonic milliseconds after which the thread counts as timed out; 0 none.
    // Atomic because the thread table reads it under the list lock only.
    std::atomic<uint64_t> deadline{0};

    // Links of the thread list, guarded by the list lock.
    ThreadState* next = nullptr;
    ThreadState* prev = nullptr;

    ThreadManagerInternal* const manager;
    CThread* const owner;

    mutable std::mutex lock;
    std::condition_variable ended; // signalled when `running` drops to 0
};

}  // namespace Baskel
}  // namespace Tavemo
