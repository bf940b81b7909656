// A thread that runs a message loop of its own.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include "OrvalenBase/CKQMessageLoop.h"

namespace OrvalenBase {

class CKQThreadEx {
public:
    class CDelegate {
    public:
        virtual void ThreadMain() = 0;
        virtual ~CDelegate() {}
    };
};

class CKQThreadEx_Qt : public CKQThreadEx::CDelegate, public std::enable_shared_from_this<CKQThreadEx_Qt> {
public:
    struct CreationRecord {
        int loopKind = 1;  // 0 the Qt control, 1 the default control
        int reserved = 0;
    };

    // Makes the object and its loop; no thread runs yet. Null for a loop kind
    // other than 0 or 1.
    static std::shared_ptr<CKQThreadEx_Qt> Create(const CreationRecord& record);
    ~CKQThreadEx_Qt() override;

    // Starts the thread and returns once it runs its loop: 0, or -1 when the
    // thread cannot be made.
    int Start();
    std::shared_ptr<CKQMessageLoop> GetMessageLoop() const { return m_loop; }
    // Quits the loop and waits for the thread to end.
    void Stop();

    void ThreadMain() override;

private:
    struct CKQThreadData {
        std::mutex mutex;
        std::condition_variable started;
        bool running = false;
        CreationRecord record;
    };

    CKQThreadEx_Qt() = default;

    std::shared_ptr<CThreadHandle> m_handle;
    std::shared_ptr<CKQThreadData> m_data;
    std::shared_ptr<CKQMessageLoop> m_loop;
};

}  // namespace OrvalenBase
