/*
 * Looks up the factory published for an interface name and class id, and does the reference
 * counting around the objects involved. A lookup aimed at another server first gets a client from
 * ClientFactory, then searches the registry under its lock and notes the client's call context for
 * the calling thread. When a lookup fails, the factory and the client both come back null.
 */
#include "Component/CComponentHelper.h"

#include "Baskel3/CThreadLocalSlot.h"
#include "Baskel3/Error.h"
#include "ClientRecord.h"
#include "Component/ClientFactory.h"
#include "Component/ComponentError.h"
#include "Component/IClient.h"
#include "Component/IClientFactoryWrap.h"
#include "Component/IFactoryUnknown.h"
#include "ComponentLog.h"
#include "FactoryRegistry.h"
#include "UnknownState.h"

#include <cstdint>
#include <cstring>

namespace Tavemo {
namespace Component {

namespace {

// The call context of the client last used on each thread. Never destroyed,
// so that threads ending after static destruction still find it.
Baskel::CThreadLocalSlot& clientContextSlot()
{
    static Baskel::CThreadLocalSlot* slot = new Baskel::CThreadLocalSlot;
    return *slot;
}

// Makes the slot during static initialisation instead of on the first call that needs it.
const bool g_contextSlotMade = (clientContextSlot(), true);

bool isClientInterface(const char* iid) { return std::strcmp(iid, "Client") == 0; }

// Takes over the client's reference: a failed search gives it back and clears the pointer. Local
// lookups pass null, which releaseComponent ignores.
IFactoryUnknown* lookUp(const char* iid, const ClassID& clsid, IClient*& client)
{
    Detail::FactoryRegistry& registry = Detail::FactoryRegistry::instance();
    Baskel::CReentrantGuard guard(registry.lock);
    auto byName = registry.factories.find(iid);
    if (byName == registry.factories.end()) {
        CComponentHelper::releaseComponent(client);
        client = nullptr;
        Baskel::setThreadError(componentInterfaceNotFound);
        return nullptr;
    }
    auto byClass = byName->second.find(clsid.text ? clsid.text : "");
    if (byClass == byName->second.end()) {
        CComponentHelper::releaseComponent(client);
        client = nullptr;
        Baskel::setThreadError(componentClassNotFound);
        return nullptr;
    }
    // A withdrawn factory is as absent as one never published, and says so.
    if (byClass->second == nullptr) {
        CComponentHelper::releaseComponent(client);
        client = nullptr;
        Baskel::setThreadError(componentClassNotFound);
        return nullptr;
    }
    if (isClientInterface(iid)) {
        // Client factories are handed out wrapped by the client side.
        IClientFactoryWrap* wrapper = ClientFactory::wrapClientFactory(byClass->second);
        // Nothing has to be released here, as both callers leave client null for this interface.
        if (!wrapper)
            Baskel::setThreadError(componentClientNotFound);
        return wrapper;
    }
    if (client) {
        CComponentHelper::applyClientContext(client);
        // A client made for this lookup came with a reference of its own for
        // it; the caller's reference is the one returned with the factory.
        if (Detail::ClientAccess::record(client) && Detail::clientGetAndMarkUsing(client) == 0)
            decreaseRefCount(client);
    }
    return byClass->second;
}

}  // namespace

IFactoryUnknown* CComponentHelper::getComponentFactory(const char* iid, const ClassID& clsid, const ServerInfo& info,
                                                       IClient*& client)
{
    client = nullptr;
    if (iid == nullptr) {
        Baskel::setThreadError(componentInterfaceNotFound);
        return nullptr;
    }
    // Only the very object defaultServerInfo means this process.
    if (!isClientInterface(iid) && &info != &defaultServerInfo) {
        // To make a client, clientForLookup comes back to this method with the "Client" interface
        // and defaultServerInfo; that lookup needs no client, so the recursion stops there. A null
        // answer needs no clean-up, because a client that could not log in was already given back.
        client = ClientFactory::clientForLookup(iid, clsid, info);
        if (client == nullptr)
            return nullptr;
    }
    return lookUp(iid, clsid, client);
}

IFactoryUnknown* CComponentHelper::getComponentFactory(const char* iid, const ClassID& clsid, int clientId,
                                                       IClient*& client)
{
    client = nullptr;
    if (iid == nullptr) {
        Baskel::setThreadError(componentInterfaceNotFound);
        return nullptr;
    }
    // Here -1 stands for this process. Any other id can only match a client already listed, since
    // an id alone is not enough to make one.
    if (!isClientInterface(iid) && clientId != -1) {
        client = ClientFactory::clientForLookup(iid, clsid, clientId);
        if (client == nullptr)
            return nullptr;
    }
    return lookUp(iid, clsid, client);
}

IUnknown* CComponentHelper::completeObject(IUnknown* object)
{
    if (object == nullptr) {
        Baskel::setThreadError(componentCreateObjectFailed);
        return nullptr;
    }
    Detail::UnknownState* state = Detail::UnknownAccess::state(object);
    // Marks the object as handed out without changing its count, so a later completeInstance adds
    // a reference. Objects in a table are left alone.
    if (state && state->objectTable == nullptr)
        state->instance.store(1);
    return object;
}

IUnknown* CComponentHelper::completeInstance(IUnknown* object)
{
    if (object == nullptr) {
        Baskel::setThreadError(componentGetInstanceFailed);
        return nullptr;
    }
    Detail::UnknownState* state = Detail::UnknownAccess::state(object);
    // With instance 0 and a count of 1, the first call gets 0 back and leaves the count at 1; the
    // second gets 1 and raises it to 2. The exchange tests and marks in one step, so two threads
    // cannot both take the first reference.
    if (state && state->objectTable == nullptr && state->instance.exchange(1) == 1)
        state->refCount.fetch_add(1);
    return object;
}

int CComponentHelper::retainComponent(IUnknown* object)
{
    return object ? object->addReference() : 0;
}

int CComponentHelper::releaseComponent(IUnknown* object)
{
    if (object == nullptr)
        return 0;
    // Clients go through ClientFactory, which at 0 also unlists them and logs them out.
    if (IClient* client = dynamic_cast<IClient*>(object))
        return ClientFactory::releaseClientObject(client);
    return object->releaseReference();
}

bool CComponentHelper::applyClientContext(IClient* client)
{
    if (client == nullptr)
        return false;
    int context = -1;
    client->getCallContext(context);
    // The number itself is stored in the pointer, so there is no memory to free, and -1 survives
    // the way there and back. A null client leaves the earlier value in place.
    return clientContextSlot().store(reinterpret_cast<void*>(static_cast<intptr_t>(context)));
}

int CComponentHelper::getClientContext()
{
    // If fetch writes nothing, the answer is 0, not -1.
    void* value = nullptr;
    clientContextSlot().fetch(value);
    return static_cast<int>(reinterpret_cast<intptr_t>(value));
}

}  // namespace Component
}  // namespace Tavemo
