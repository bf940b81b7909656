#include "OrvalenBase/CKQMessageLoop.h"

#include "OrvalenBase/CKQMessageControl_Default.h"
#include "OrvalenBase/CKQMessageControl_Qt.h"

namespace OrvalenBase {

CThreadHandle::~CThreadHandle()
{
    // A thread that nobody waited for ends with the process.
    if (m_thread.joinable())
        m_thread.detach();
}

void CThreadHandle::Set(std::thread thread)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_thread.joinable())
        m_thread.detach();
    m_thread = std::move(thread);
}

void CThreadHandle::Join()
{
    std::thread thread;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (!m_thread.joinable() || m_thread.get_id() == std::this_thread::get_id())
            return;
        thread = std::move(m_thread);
    }
    thread.join();
}

CKQMessageLoop::~CKQMessageLoop() = default;

void CKQMessageLoop::PostTask(std::shared_ptr<CKQTask> task)
{
    if (!task)
        return;
    m_mainQueue.Push(std::move(task));
    if (m_control)
        m_control->WakeUp();
}

void CKQMessageLoop::PostSecondaryTask(std::shared_ptr<CKQTask> task)
{
    if (!task)
        return;
    m_secondaryQueue.Push(std::move(task));
    if (m_control)
        m_control->WakeUp();
}

void CKQMessageLoop::Run()
{
    if (m_control)
        m_control->Run();
}

void CKQMessageLoop::QuitAndWait()
{
    if (m_control)
        m_control->Quit();
    std::shared_ptr<CThreadHandle> handle;
    {
        std::lock_guard<std::mutex> guard(m_threadMutex);
        handle = m_threadHandle;
    }
    if (handle)
        handle->Join();
}

void CKQMessageLoop::SetThreadId(std::thread::id id)
{
    std::lock_guard<std::mutex> guard(m_threadMutex);
    m_threadId = id;
}

std::thread::id CKQMessageLoop::GetThreadId() const
{
    std::lock_guard<std::mutex> guard(m_threadMutex);
    return m_threadId;
}

void CKQMessageLoop::SetThreadHandle(std::shared_ptr<CThreadHandle> handle)
{
    std::lock_guard<std::mutex> guard(m_threadMutex);
    m_threadHandle = std::move(handle);
}

std::shared_ptr<CKQMessageLoop> CreateMessageLoop(int kind)
{
    if (kind != 0 && kind != 1)
        return nullptr;
    auto loop = std::make_shared<CKQMessageLoop>();
    std::weak_ptr<CKQMessageControl::CDelegate> delegate = loop;
    if (kind == 0)
        loop->SetControl(std::make_shared<CKQMessageControl_Qt>(delegate));
    else
        loop->SetControl(std::make_shared<CKQMessageControl_Default>(delegate));
    return loop;
}

std::shared_ptr<CKQMessageLoopManager> CKQMessageLoopManager::GetInstance()
{
    static const std::shared_ptr<CKQMessageLoopManager> instance(new CKQMessageLoopManager());
    return instance;
}

void CKQMessageLoopManager::RegisterLoop(std::shared_ptr<CKQMessageLoop> loop, int id)
{
    std::shared_ptr<CKQMessageLoop> previous;
    std::lock_guard<std::mutex> guard(m_mutex);
    auto found = m_loops.find(id);
    if (found != m_loops.end()) {
        previous = std::move(found->second);
        m_loops.erase(found);
    }
    m_loops[id] = std::move(loop);
}

std::shared_ptr<CKQMessageLoop> CKQMessageLoopManager::GetLoop(int id)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const auto found = m_loops.find(id);
    return found != m_loops.end() ? found->second : nullptr;
}

bool CKQMessageLoopManager::IsLoopThread(int id)
{
    const std::shared_ptr<CKQMessageLoop> loop = GetLoop(id);
    return loop && loop->GetThreadId() == std::this_thread::get_id();
}

void CKQMessageLoopManager::ClearAll()
{
    std::map<int, std::shared_ptr<CKQMessageLoop>> loops;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        loops.swap(m_loops);
    }
}

}  // namespace OrvalenBase
