#include "OrvalenBase/CKQThreadEx_Qt.h"

#include <system_error>
#include <thread>

namespace OrvalenBase {

std::shared_ptr<CKQThreadEx_Qt> CKQThreadEx_Qt::Create(const CreationRecord& record)
{
    std::shared_ptr<CKQMessageLoop> loop = CreateMessageLoop(record.loopKind);
    if (!loop)
        return nullptr;
    std::shared_ptr<CKQThreadEx_Qt> thread(new CKQThreadEx_Qt());
    thread->m_handle = std::make_shared<CThreadHandle>();
    thread->m_data = std::make_shared<CKQThreadData>();
    thread->m_data->record = record;
    thread->m_loop = std::move(loop);
    return thread;
}

CKQThreadEx_Qt::~CKQThreadEx_Qt() = default;

int CKQThreadEx_Qt::Start()
{
    {
        std::lock_guard<std::mutex> guard(m_data->mutex);
        m_data->running = false;
    }
    // The thread holds its own reference for as long as it runs.
    std::shared_ptr<CKQThreadEx_Qt> self = shared_from_this();
    try {
        m_handle->Set(std::thread([self] { self->ThreadMain(); }));
    } catch (const std::system_error&) {
        return -1;
    }
    {
        std::unique_lock<std::mutex> lock(m_data->mutex);
        m_data->started.wait(lock, [this] { return m_data->running; });
    }
    m_loop->SetThreadHandle(m_handle);
    return 0;
}

void CKQThreadEx_Qt::Stop()
{
    m_loop->QuitAndWait();
}

void CKQThreadEx_Qt::ThreadMain()
{
    m_loop->SetThreadId(std::this_thread::get_id());
    {
        std::lock_guard<std::mutex> guard(m_data->mutex);
        m_data->running = true;
        m_data->started.notify_all();
    }
    m_loop->Run();
}

}  // namespace OrvalenBase
