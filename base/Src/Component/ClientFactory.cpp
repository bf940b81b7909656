#include "Component/ClientFactory.h"

#include "Baskel3/Assertion.h"
#include "Baskel3/CSectionMutex.h"
#include "Baskel3/Error.h"
#include "CClientInstanceList.h"
#include "ClientRecord.h"
#include "Component/CComponentHelper.h"
#include "Component/ComponentError.h"
#include "Component/IClient.h"
#include "Component/IClientFactoryWrap.h"
#include "ComponentLog.h"
#include "UnknownState.h"

#include <map>
#include <memory>

namespace Tavemo {
namespace Component {
namespace ClientFactory {

namespace {

struct WrapperMap {
    Baskel::CSectionMutex lock;
    std::map<IFactoryUnknown*, std::unique_ptr<IClientFactoryWrap>> wrappers;
};

// Never destroyed: wrappers handed out may be used during exit.
WrapperMap& wrapperMap()
{
    static WrapperMap& map = *new WrapperMap;
    return map;
}

// The new client for a lookup: made by the "Client" factory published for
// the first part of the class id.
IClient* makeClient(const ClassID& clsid, const ServerInfo& info)
{
    const std::string clientClass = Detail::clientClassOf(clsid);
    IClient* none = nullptr;
    IFactoryUnknown* factory =
        CComponentHelper::getComponentFactory("Client", ClassID{clientClass.c_str()}, defaultServerInfo, none);
    IClientFactoryWrap* wrapper = dynamic_cast<IClientFactoryWrap*>(factory);
    if (!wrapper) {
        Baskel::setThreadError(componentClientNotFound);
        return nullptr;
    }
    IClient* client = wrapper->createAndMake(info);
    if (!client)
        Baskel::setThreadError(componentClientNotExist);
    return client;
}

// Logs in a client found or made for a lookup, unless it is logged in and
// still usable. failText is the debug line when the login fails.
IClient* loggedIn(IClient* client, const char* failText)
{
    if (!Detail::clientLogin(client)) {
        releaseClientObject(client);
        COMPONENT_LOG(Baskel::LOG_DEBUG, "%s", failText);
        return nullptr;
    }
    return client;
}

IClient* useListed(IClient* client, const char* iid)
{
    char text[256];
    switch (Detail::ClientAccess::record(client)->state.load()) {
    case Detail::clientCreated:
    case Detail::clientBroken:
        std::snprintf(text, sizeof text, "iid=%s could not been got because log failed.\n", iid);
        return loggedIn(client, text);
    case Detail::clientLogined:
        if (Detail::clientUpdateBroken(client))
            return client;
        std::snprintf(text, sizeof text, "iid=%s could not been got because re-log failed.\n", iid);
        return loggedIn(client, text);
    default:
        COMPONENT_LOG(Baskel::LOG_ERROR, "Baskel.getComponentFactory(): client state is unknown!\n");
        releaseClientObject(client);
        return nullptr;
    }
}

void reportNoClient(const char* iid)
{
    COMPONENT_LOG(Baskel::LOG_ERROR, "iid (%s) could not been got because clientInstance could not be created.\n",
                  iid);
}

}  // namespace

IClientFactoryWrap* wrapClientFactory(IFactoryUnknown* factory)
{
    if (!factory || !dynamic_cast<IClient::IFactory*>(factory))
        return nullptr;
    WrapperMap& map = wrapperMap();
    Baskel::CSectionGuard guard(map.lock);
    std::unique_ptr<IClientFactoryWrap>& wrapper = map.wrappers[factory];
    if (!wrapper)
        wrapper.reset(new IClientFactoryWrap(factory));
    return wrapper.get();
}

IClient* getAndMakeClientInstance(const ClassID& clsid, const ServerInfo& info)
{
    return Detail::CClientInstanceList::instance().getAndMake(clsid, info);
}

IClient* getAndMakeClientInstance(const ClassID& clsid, int id)
{
    return Detail::CClientInstanceList::instance().getAndMake(clsid, id);
}

int releaseClientObject(IClient* client)
{
    BASKEL_ASSERT(client != NULL);
    if (Detail::CClientInstanceList* list = Detail::CClientInstanceList::existing())
        return list->releaseClientInstance(client);
    // No list yet: the client cannot be listed.
    const int count = decreaseRefCount(client);
    if (count == 0) {
        client->logout();
        client->dispose();
    }
    return count;
}

IClient* clientForLookup(const char* iid, const ClassID& clsid, const ServerInfo& info)
{
    if (IClient* listed = getAndMakeClientInstance(clsid, info))
        return useListed(listed, iid);
    IClient* client = makeClient(clsid, info);
    if (!client) {
        reportNoClient(iid);
        return nullptr;
    }
    char text[256];
    std::snprintf(text, sizeof text, "iid=%s could not been generated because log failed.\n", iid);
    return loggedIn(client, text);
}

IClient* clientForLookup(const char* iid, const ClassID& clsid, int id)
{
    if (IClient* listed = getAndMakeClientInstance(clsid, id))
        return useListed(listed, iid);
    // A client is found by its id only: without a server description none can be made.
    Baskel::setThreadError(componentClientNotFound);
    reportNoClient(iid);
    return nullptr;
}

}  // namespace ClientFactory
}  // namespace Component
}  // namespace Tavemo
