/*
 * Runs one background thread that, about once a millisecond, advances a pair of counters per
 * registered key in the ratio of its two shares; adding a key starts the thread if it has
 * finished, and removing the last key stops it.
 */
#include "Baskel3/CThreadLoadingController.h"

#include <cstdint>

namespace Tavemo {
namespace Baskel {

CThreadLoadingController& CThreadLoadingController::instance()
{
    static CThreadLoadingController controller;
    return controller;
}

CThreadLoadingController::CThreadLoadingController() : CThread("ThreadLoadingControl", 1, 1, 0) {}

CThreadLoadingController::~CThreadLoadingController()
{
    // Stopped here because threadProc uses m_lock and m_entries, which are gone by the time the
    // base destructor runs.
    if (looping())
        destroyThread();
}

void CThreadLoadingController::addThread(int32_t key, int32_t shareA, int32_t shareB)
{
    {
        CSectionGuard guard(m_lock);
        m_entries[key] = Entry{shareA, shareB, 0, 0};
    }
    if (isThreadFinished())
        createThread();
}

void CThreadLoadingController::removeThread(int32_t key)
{
    bool emptied;
    {
        CSectionGuard guard(m_lock);
        m_entries.erase(key);
        emptied = m_entries.empty();
    }
    // The lock is released by now: destroyThread waits for threadProc, which takes the same lock
    // on every pass.
    if (emptied && !isThreadFinished())
        destroyThread();
}

void CThreadLoadingController::threadProc()
{
    while (looping()) {
        {
            CSectionGuard guard(m_lock);
            for (auto& item : m_entries) {
                // Shares 1 and 2 step from 0:0 to 0:1, 1:1 and 1:2, then start over.
                Entry& e = item.second;
                // Keeps countA : countB in the ratio shareA : shareB.
                if (int64_t(e.shareB) * e.countA < int64_t(e.shareA) * e.countB)
                    ++e.countA;
                else
                    ++e.countB;
                // Shares that the counts can never meet (such as 0) would
                // otherwise let them run over.
                if ((e.countA == e.shareA && e.countB == e.shareB) || e.countA == INT32_MAX ||
                    e.countB == INT32_MAX) {
                    e.countA = 0;
                    e.countB = 0;
                }
            }
        }
        sleepMs(1);
    }
}

}  // namespace Baskel
}  // namespace Tavemo
