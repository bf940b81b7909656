/*
 * Offers one shared manager object that keeps no data here and passes its calls on to
 * ThreadManagerInternal, the same instance that CThread bodies register with while they run.
 */
#include "Baskel3/CThreadManager.h"

#include "ThreadManagerInternal.h"

namespace Tavemo {
namespace Baskel {

CThreadManager& CThreadManager::instance()
{
    static CThreadManager manager;
    return manager;
}

void CThreadManager::dumpThreads()
{
    ThreadManagerInternal::instance().dumpThreads();
}

bool CThreadManager::getTimeoutThreads(flex_string& threads)
{
    return ThreadManagerInternal::instance().getTimeoutThreads(threads);
}

bool CThreadManager::getThreadName(int threadId, flex_string& name)
{
    return ThreadManagerInternal::instance().getThreadName(threadId, name);
}

void CThreadManager::registerMainThread()
{
    ThreadManagerInternal::instance().registerMainThread();
}

bool CThreadManager::hasThread(int threadId)
{
    // Callers get only a yes or no, not a pointer to a state that may be freed.
    return ThreadManagerInternal::instance().getThread(threadId) != nullptr;
}

}  // namespace Baskel
}  // namespace Tavemo
