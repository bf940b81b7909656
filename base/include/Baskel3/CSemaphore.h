// Counting semaphore. Every operation answers 0 on success and -1 otherwise.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Tavemo {
namespace Baskel {

class CSemaphore {
public:
    static const int32_t kMaxCount = 0x7fffffff;

    // An initial count outside 0..kMaxCount is a fault that ends the process.
    explicit CSemaphore(int initialCount);
    ~CSemaphore();
    CSemaphore(const CSemaphore&) = delete;
    CSemaphore& operator=(const CSemaphore&) = delete;

    // Waits without limit for a count.
    int pend();
    // Waits at most `milliseconds`; -1 when no count came.
    int pend(unsigned milliseconds);
    // Does not wait; -1 when the count is 0.
    int tryPend();
    // Releases one count; -1 when that would exceed kMaxCount.
    int post();

private:
    std::mutex m_mutex;
    std::condition_variable m_available;
    int32_t m_count;
};

}  // namespace Baskel
}  // namespace Tavemo
