// Named operating-system thread with a priority, a scheduling policy and a
// stack size. A subclass implements threadProc, which loops while looping()
// is true:
//
//   class CWorker : public CThread {
//   public:
//       CWorker() : CThread("Worker", 64, 0, 0) {}
//       ~CWorker() { destroyThread(); }   // stop before the subclass is gone
//   private:
//       void threadProc() override { while (looping()) { ... } }
//   };
//
// A subclass must stop its thread in its own destructor: by the time
// ~CThread runs, threadProc no longer exists.
#pragma once

#include <cstdint>

namespace Tavemo {
namespace Baskel {

struct ThreadState;

class CThread {
public:
    // Longest name kept; longer names are cut.
    static const int kMaxNameLength = 31;

    // name: null gives "Nonamed". priority: 1 (highest) to 127 (lowest).
    // policy: 1 runs the thread at the highest level whatever its priority.
    // stackSize: bytes, 0 for the system default. No thread is started.
    CThread(const char* name, int priority, int policy, int stackSize);
    virtual ~CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // Starts the body. False (with a log line) when the thread still runs or
    // cannot be started. A priority the system refuses is a warning only.
    bool createThread();
    // Clears the loop flag and waits until threadProc has returned; from the
    // thread itself it returns at once. False when already stopping or stopped.
    bool destroyThread();
    // destroyThread; threads are never killed, so this only ever stops a
    // thread cooperatively. False when no thread was ever started.
    bool terminateThread();
    // Clears the loop flag without waiting; false when it was not set.
    bool cancelThread();
    // threadProc runs while this is true.
    bool looping() const;
    // True when the body does not run and the loop flag is clear.
    bool isThreadFinished() const;

    void setName(const char* name);
    const char* name() const;
    // The system id of the thread, -1 until its body has started.
    int threadId() const;
    int priority() const;
    int policy() const;

    // Watchdog: the thread counts as timed out once the monotonic millisecond
    // clock passes now + milliseconds. 0 clears the deadline.
    void setTimeout(unsigned milliseconds);
    void setTimeoutFrom(unsigned milliseconds, uint64_t now);
    bool hasTimedOut() const;

    // Accepts 1..100 and does nothing else; other values write an error line.
    void load(int percent);

    static void sleepMs(int milliseconds);
    // The system id of the calling thread.
    static int currentThreadId();
    // Sets the calling thread's deadline as setTimeout does; false when the
    // caller is not a running CThread.
    static bool setCurrentTimeout(unsigned milliseconds);

    // System level for a priority and policy: 15 time critical, 2 highest,
    // 1 above normal, 0 normal, -1 below normal, -2 lowest, -15 idle.
    static int platformPriority(int priority, int policy);

protected:
    // The thread's work.
    virtual void threadProc() = 0;

private:
    friend struct ThreadState;
    ThreadState* m_state;
};

}  // namespace Baskel
}  // namespace Tavemo
