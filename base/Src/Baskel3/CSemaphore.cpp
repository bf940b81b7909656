#include "Baskel3/CSemaphore.h"

#include "Baskel3/Assertion.h"

#include <chrono>

namespace Tavemo {
namespace Baskel {

CSemaphore::CSemaphore(int initialCount) : m_count(initialCount)
{
    // The system semaphore refuses such a count and gives no handle.
    BASKEL_ASSERT_MSG(initialCount >= 0 && initialCount <= kMaxCount, "m_internal->m_handle");
}

CSemaphore::~CSemaphore() {}

int CSemaphore::pend()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_available.wait(lock, [this] { return m_count > 0; });
    --m_count;
    return 0;
}

int CSemaphore::pend(unsigned milliseconds)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // steady_clock: a change of the wall clock neither shortens nor stretches the wait.
    if (!m_available.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_count > 0; }))
        return -1;
    --m_count;
    return 0;
}

int CSemaphore::tryPend()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_count <= 0)
        return -1;
    --m_count;
    return 0;
}

int CSemaphore::post()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_count >= kMaxCount)
            return -1;
        ++m_count;
    }
    m_available.notify_one();
    return 0;
}

}  // namespace Baskel
}  // namespace Tavemo
