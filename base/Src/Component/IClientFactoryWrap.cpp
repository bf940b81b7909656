#include "Component/IClientFactoryWrap.h"

#include "Baskel3/Assertion.h"
#include "Baskel3/CReentrantMutex.h"
#include "CClientInstanceList.h"
#include "ClientRecord.h"
#include "Component/CComponentHelper.h"
#include "ComponentLog.h"

#include <cstring>

namespace Tavemo {
namespace Component {

namespace {

// One client is made at a time, so that two lookups for the same server do
// not both make one. Never destroyed; made before main.
Baskel::CReentrantMutex& creationLock()
{
    static Baskel::CReentrantMutex* lock = new Baskel::CReentrantMutex;
    return *lock;
}

const bool g_creationLockMade = (creationLock(), true);

}  // namespace

IClientFactoryWrap::IClientFactoryWrap(IFactoryUnknown* original)
    : m_original(dynamic_cast<IClient::IFactory*>(original))
{
    BASKEL_ASSERT(m_original != NULL);
}

const char* IClientFactoryWrap::getClassID() const
{
    return m_original->getClassID();
}

IClient* IClientFactoryWrap::create(const ServerInfo& info)
{
    return make(info, true);
}

IClient* IClientFactoryWrap::createAndMake(const ServerInfo& info)
{
    return make(info, false);
}

IClient* IClientFactoryWrap::findClient(int id)
{
    const char* classId = getClassID();
    return Detail::CClientInstanceList::instance().find(ClassID{classId ? classId : ""}, id);
}

IClient* IClientFactoryWrap::make(const ServerInfo& info, bool byCreate)
{
    Baskel::CReentrantGuard guard(creationLock());
    const char* classId = getClassID();
    if (!classId)
        classId = "";
    const bool local = std::strcmp(classId, "Local") == 0;
    Detail::CClientInstanceList& list = Detail::CClientInstanceList::instance();
    if (!local) {
        if (IClient* listed = list.retainUsable(classId, info))
            return listed;
    }
    IClient* client = m_original->create(info);
    if (!client)
        return nullptr;
    Detail::clientCreateInternal(client, classId, info, byCreate);
    // The caller holds the creation reference from here on, so that a lookup
    // finding the client adds a reference of its own.
    CComponentHelper::completeObject(client);
    if (byCreate)
        Detail::clientGetAndMarkUsing(client);
    else
        CComponentHelper::retainComponent(client);   // the lookup's own, dropped when it marks the client used
    if (!local && list.contains(classId, info))
        BASKEL_LOG(Baskel::LOG_ERROR, "Unknown",
                   "[%s:%d] this:%p tid:%d, remote client instance %p has been in CClientInstanceList already.\n",
                   Detail::sourceName(__FILE__), __LINE__, static_cast<void*>(this),
                   Baskel::CThread::currentThreadId(), static_cast<void*>(client));
    list.insert(client);
    CComponentHelper::applyClientContext(client);
    return client;
}

}  // namespace Component
}  // namespace Tavemo
