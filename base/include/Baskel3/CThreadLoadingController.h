// Time-critical thread that keeps, per key, two running counts in the ratio
// of two shares. Started with the first key and stopped with the last.
#pragma once

#include "Baskel3/CSectionMutex.h"
#include "Baskel3/CThread.h"

#include <cstdint>
#include <map>

namespace Tavemo {
namespace Baskel {

class CThreadLoadingController : public CThread {
public:
    static CThreadLoadingController& instance();

    // Stores {shareA, shareB, 0, 0} under key and starts the thread when it is
    // neither running nor looping.
    void addThread(int32_t key, int32_t shareA, int32_t shareB);
    // Erases key; stops the thread when the map became empty.
    void removeThread(int32_t key);

private:
    struct Entry {
        int32_t shareA;
        int32_t shareB;
        int32_t countA;
        int32_t countB;
    };

    CThreadLoadingController();
    ~CThreadLoadingController() override;
    void threadProc() override;

    CSectionMutex m_lock;
    std::map<int32_t, Entry> m_entries;
};

}  // namespace Baskel
}  // namespace Tavemo
