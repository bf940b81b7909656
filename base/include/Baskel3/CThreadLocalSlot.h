// One pointer-sized value per thread. A slot for which the system had no key
// left stays invalid: stores fail and fetches answer false.
#pragma once

#include <pthread.h>

namespace Tavemo {
namespace Baskel {

class CThreadLocalSlot {
public:
    CThreadLocalSlot();
    ~CThreadLocalSlot();
    CThreadLocalSlot(const CThreadLocalSlot&) = delete;
    CThreadLocalSlot& operator=(const CThreadLocalSlot&) = delete;

    bool valid() const { return m_valid; }
    // Stores the calling thread's value; false when the slot is invalid or the system refused.
    bool store(void* value);
    // False (value untouched) when the slot is invalid; otherwise the calling
    // thread's value, null when this thread never stored one, and true.
    bool fetch(void*& value) const;

private:
    pthread_key_t m_key{};
    bool m_valid = false;
};

}  // namespace Baskel
}  // namespace Tavemo
