// The queue a message loop drains: posters append to the incoming queue under
// a mutex; the owning thread takes everything posted so far in one exchange and
// runs it one task per call, outside the mutex.
#pragma once

#include <deque>
#include <memory>
#include <mutex>

#include "OrvalenBase/CKQTask.h"

namespace OrvalenBase {

class CKQTaskQueue {
public:
    CKQTaskQueue() = default;
    virtual ~CKQTaskQueue();
    CKQTaskQueue(const CKQTaskQueue&) = delete;
    CKQTaskQueue& operator=(const CKQTaskQueue&) = delete;

    // Any thread.
    void Push(std::shared_ptr<CKQTask> task);
    // Owning thread only: runs the next task; 0 when none was waiting.
    virtual int ExecuteNext();
    // Whether the incoming queue is empty (tasks already exchanged are not counted).
    bool IsEmpty();
    void Clear();

private:
    std::deque<std::shared_ptr<CKQTask>> m_incoming;
    std::deque<std::shared_ptr<CKQTask>> m_executing;
    std::mutex m_mutex;
};

}  // namespace OrvalenBase
