#include "OrvalenBase/CKQTaskQueue.h"

namespace OrvalenBase {

CKQTaskQueue::~CKQTaskQueue()
{
    Clear();
}

void CKQTaskQueue::Push(std::shared_ptr<CKQTask> task)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_incoming.push_back(std::move(task));
}

int CKQTaskQueue::ExecuteNext()
{
    if (m_executing.empty()) {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_incoming.empty())
            return 0;
        m_executing.swap(m_incoming);
    }
    std::shared_ptr<CKQTask> task = m_executing.front();
    if (task)
        task->Execute();
    if (!m_executing.empty())
        m_executing.pop_front();
    return 1;
}

bool CKQTaskQueue::IsEmpty()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_incoming.empty();
}

void CKQTaskQueue::Clear()
{
    std::deque<std::shared_ptr<CKQTask>> incoming;
    std::deque<std::shared_ptr<CKQTask>> executing;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        incoming.swap(m_incoming);
        executing.swap(m_executing);
    }
    // The tasks are released outside the lock: a target's destructor may post.
}

}  // namespace OrvalenBase
