// A message loop: two task queues drained on one thread, woken by its control.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "OrvalenBase/CKQMessageControl.h"
#include "OrvalenBase/CKQTaskQueue.h"

namespace OrvalenBase {

// The thread a loop runs on, shared between the thread object and its loop.
class CThreadHandle {
public:
    CThreadHandle() = default;
    ~CThreadHandle();
    CThreadHandle(const CThreadHandle&) = delete;
    CThreadHandle& operator=(const CThreadHandle&) = delete;

    void Set(std::thread thread);
    // Waits for the thread to end (not when called on that thread itself).
    void Join();

private:
    std::mutex m_mutex;
    std::thread m_thread;
};

class CKQMessageLoop : public CKQMessageControl::CDelegate, public std::enable_shared_from_this<CKQMessageLoop> {
public:
    CKQMessageLoop() = default;
    ~CKQMessageLoop() override;

    int ProcessTask() override { return m_mainQueue.ExecuteNext(); }
    int ProcessReserved() override { return 0; }
    int ProcessSecondaryTask() override { return m_secondaryQueue.ExecuteNext(); }
    bool IsIdle() override { return m_mainQueue.IsEmpty() && m_secondaryQueue.IsEmpty(); }

    // Any thread; a null task is ignored.
    void PostTask(std::shared_ptr<CKQTask> task);
    void PostSecondaryTask(std::shared_ptr<CKQTask> task);
    // Runs the control on the calling thread.
    void Run();
    // Tells the control to quit, then waits for the loop's thread when one is known.
    void QuitAndWait();

    void SetThreadId(std::thread::id id);
    std::thread::id GetThreadId() const;
    void SetThreadHandle(std::shared_ptr<CThreadHandle> handle);
    std::shared_ptr<CKQMessageControl> GetControl() const { return m_control; }
    void SetControl(std::shared_ptr<CKQMessageControl> control) { m_control = std::move(control); }

private:
    CKQTaskQueue m_mainQueue;
    CKQTaskQueue m_secondaryQueue;
    std::shared_ptr<CKQMessageControl> m_control;
    mutable std::mutex m_threadMutex;
    std::thread::id m_threadId;
    std::shared_ptr<CThreadHandle> m_threadHandle;
};

// Kind 0: the Qt control (make it on the GUI thread); kind 1: the default
// control. Any other kind answers null.
std::shared_ptr<CKQMessageLoop> CreateMessageLoop(int kind);

// The process-wide registry of loops by id.
class CKQMessageLoopManager {
public:
    static std::shared_ptr<CKQMessageLoopManager> GetInstance();

    // Replaces any loop registered under the id.
    void RegisterLoop(std::shared_ptr<CKQMessageLoop> loop, int id);
    // The loop registered under the id, or null.
    std::shared_ptr<CKQMessageLoop> GetLoop(int id);
    bool IsLoopThread(int id);
    // Releases every registered loop; called once the event loop has ended,
    // so that no loop outlives the Qt application object.
    void ClearAll();

private:
    std::map<int, std::shared_ptr<CKQMessageLoop>> m_loops;
    std::mutex m_mutex;
};

}  // namespace OrvalenBase
