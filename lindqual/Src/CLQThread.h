// One thread of the parsing library: Start runs ThreadProc once on a new
// thread, Join waits for it to end.
//
// A derived class must Join in its own destructor: by the time this base's
// destructor joins, the derived part that ThreadProc uses is already gone.
#pragma once

#include <pthread.h>

#include <atomic>

namespace Tavemo {
namespace Lindqual {

class CLQThread {
public:
    CLQThread() = default;
    virtual ~CLQThread();
    CLQThread(const CLQThread&) = delete;
    CLQThread& operator=(const CLQThread&) = delete;

    // False when the thread cannot be created or one is started already.
    bool Start();
    // True from a successful Start until Join (also once ThreadProc returned).
    bool IsRunning() const;
    // 0 when not started or after the thread ended; otherwise the failure
    // code of the wait (for example when a thread joins itself).
    int Join();

protected:
    virtual void ThreadProc() = 0;

private:
    static void* Entry(void* self);

    std::atomic<bool> m_started{false};
    std::atomic<bool> m_running{false};
    pthread_t m_thread{};
};

}  // namespace Lindqual
}  // namespace Tavemo
