/*
 * Keeps the clients of the process in one list under one lock, hands them out again to matching
 * lookups, and drops them when the last reference is given back or when the timer finds them idle.
 * The list counts on one reference for each client it holds. Clients are taken off the list under
 * the lock, but logout and dispose run after that guard is gone.
 */
#include "CClientInstanceList.h"

#include "ClientRecord.h"
#include "Component/CComponentHelper.h"
#include "Component/IClient.h"
#include "UnknownState.h"

#include <atomic>
#include <vector>

namespace Tavemo {
namespace Component {
namespace Detail {

namespace {

// Lets existing() look for the list without making it and starting its timer.
std::atomic<CClientInstanceList*> g_list{nullptr};

// Stops the idle check when the process ends; the list itself stays, as
// clients held by other statics are given back to it during exit.
struct ListCloser {
    CClientInstanceList& list;
    ~ListCloser() { list.stopChecking(); }
};

// An object without state counts as 0, which also passes the idle check's limit of 1.
int referencesOf(IUnknown* object)
{
    UnknownState* state = UnknownAccess::state(object);
    return state ? state->refCount.load() : 0;
}

void logoutAndDispose(IClient* client)
{
    client->logout();
    client->dispose();
}

}  // namespace

CClientInstanceList& CClientInstanceList::instance()
{
    static CClientInstanceList* list = [] {
        CClientInstanceList* made = new CClientInstanceList;
        g_list.store(made);
        return made;
    }();
    static ListCloser closer{*list};
    return *list;
}

CClientInstanceList* CClientInstanceList::existing()
{
    return g_list.load();
}

CClientInstanceList::CClientInstanceList() : m_timer("ClientCheck")
{
    // m_timer is the last member, so the lock and the list are already built when the first call
    // can come.
    m_timer.start(Baskel::CTimer::Proc(&CClientInstanceList::removeIdleClientInstance, this), 0, kCheckPeriodMs, 0,
                  kCheckTimeoutMs);
}

void CClientInstanceList::stopChecking()
{
    m_timer.stopAndWait();
}

IClient* CClientInstanceList::find(const ClassID& clsid, int id)
{
    Baskel::CReentrantGuard guard(m_lock);
    for (IClient* client : m_clients) {
        if (clientIsSameAs(client, clsid, id))
            return client;
    }
    return nullptr;
}

IClient* CClientInstanceList::getAndMake(const ClassID& clsid, const ServerInfo& info)
{
    Baskel::CReentrantGuard guard(m_lock);
    for (IClient* client : m_clients) {
        if (clientIsSameAs(client, clsid, info))
            return static_cast<IClient*>(CComponentHelper::completeInstance(client));
    }
    return nullptr;
}

IClient* CClientInstanceList::getAndMake(const ClassID& clsid, int id)
{
    Baskel::CReentrantGuard guard(m_lock);
    // find takes the lock again, so it has to be reentrant. Holding it over both steps keeps
    // releaseClientInstance from dropping the client before completeInstance has run.
    IClient* client = find(clsid, id);
    return client ? static_cast<IClient*>(CComponentHelper::completeInstance(client)) : nullptr;
}

IClient* CClientInstanceList::retainUsable(const char* classId, const ServerInfo& info)
{
    Baskel::CReentrantGuard guard(m_lock);
    for (IClient* client : m_clients) {
        if (!clientIsBroken(client) && clientIsSameAs(client, ClassID{classId}, info)) {
            client->addReference();
            return client;
        }
    }
    return nullptr;
}

bool CClientInstanceList::contains(const char* classId, const ServerInfo& info)
{
    Baskel::CReentrantGuard guard(m_lock);
    for (IClient* client : m_clients) {
        if (clientIsSameAs(client, ClassID{classId}, info))
            return true;
    }
    return false;
}

// Adds no reference and does not look for duplicates.
void CClientInstanceList::insert(IClient* client)
{
    Baskel::CReentrantGuard guard(m_lock);
    m_clients.push_back(client);
}

int CClientInstanceList::releaseClientInstance(IClient* client)
{
    int count;
    {
        Baskel::CReentrantGuard guard(m_lock);
        // Counting down and unlisting share one lock, so no lookup can pick up a client whose
        // count has just reached 0.
        count = decreaseRefCount(client);
        if (count == 0)
            m_clients.remove(client);
    }
    if (count == 0)
        logoutAndDispose(client);
    return count;
}

void CClientInstanceList::removeIdleClientInstance(uint32_t)
{
    std::vector<IClient*> idle;
    {
        Baskel::CReentrantGuard guard(m_lock);
        for (auto it = m_clients.begin(); it != m_clients.end();) {
            // The one reference allowed is the list's own. Erasing the client here hides it from
            // lookups before its count is touched.
            if (clientIsIdle(*it) && referencesOf(*it) <= 1) {
                idle.push_back(*it);
                it = m_clients.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (IClient* client : idle) {
        // If the count stays above 0, disposal is left to whoever holds the rest.
        if (decreaseRefCount(client) == 0)
            logoutAndDispose(client);
    }
}

}  // namespace Detail
}  // namespace Component
}  // namespace Tavemo
