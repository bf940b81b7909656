/*
 * Keeps a shared table that leads from an interface name and a class name to the factory published
 * under them. Publishing writes this factory into the table over whatever stood there; withdrawing
 * clears the entry if it still holds this factory. Both change the table under the registry's lock
 * and return true on each path, so the result does not tell a caller whether anything changed.
 * Publishing also sees to it that the component error texts are registered.
 */
#include "Component/IFactoryUnknown.h"

#include "Baskel3/Error.h"
#include "Component/ComponentError.h"
#include "ComponentLog.h"
#include "FactoryRegistry.h"

#include <mutex>

namespace Tavemo {
namespace Component {

namespace {

struct ErrorText {
    int code;
    const char* text;
};

// In ascending order; 0x10030010 (reserved slots) has no text.
const ErrorText kErrorTexts[] = {
    {componentInterfaceNotFound, "Component error: interface not found!"},
    {componentClassNotFound, "Component error: class not found!"},
    {componentClientNotFound, "Component error: client not found!"},
    {componentClientNotExist, "Component error: client not exist!"},
    {componentNotLogin, "Component error: not login yet!"},
    {componentTryingLogin, "Component error: tring login!"},
    {componentUserNameNotValid, "Component error: user's name not valid!"},
    {componentPasswordNotValid, "Component error: password not valid!"},
    {componentPeerBlocked, "Component error: peer has been blocked!"},
    {componentPeerInBlacklist, "Component error: peer in blacklist!"},
    {componentUserNameUsed, "Component error: user's name has been used!"},
    {componentTooManyConnections, "Component error: too many connections!"},
    {componentNoAuthority, "Component error: no authority!"},
    {componentCreateObjectFailed, "Component error: creating object failed!"},
    {componentGetInstanceFailed, "Component error: getting instance failed!"},
    {componentLoginChallenge, "Component error: login challenge!"},
    {componentUserOrPasswordNotValid, "Component error: User or password not valid!"},
};

// Once per process: a library that registers its own text for one of these
// codes later keeps it.
void registerErrorTexts()
{
    // Threads that publish at the same time wait here until the first has registered the texts.
    static std::once_flag once;
    std::call_once(once, [] {
        for (const ErrorText& e : kErrorTexts)
            Baskel::registerErrorText(e.code, e.text);
    });
}

}  // namespace

bool IFactoryUnknown::publishFactory(const char* iid)
{
    // Comes before the null check, so a call without an interface name still registers the texts.
    registerErrorTexts();
    if (iid == nullptr) {
        COMPONENT_LOG(Baskel::LOG_ERROR, "publishFactory without an interface name\n");
        return true;
    }
    const char* clsid = getClassID();
    Detail::FactoryRegistry& registry = Detail::FactoryRegistry::instance();
    Baskel::CReentrantGuard guard(registry.lock);
    // A null class name is filed under the empty string, the same key withdrawFactory looks up.
    // Missing levels of the table are created here.
    registry.factories[iid][clsid ? clsid : ""] = this;
    return true;
}

bool IFactoryUnknown::withdrawFactory(const char* iid)
{
    if (iid == nullptr)
        return true;
    const char* clsid = getClassID();
    Detail::FactoryRegistry& registry = Detail::FactoryRegistry::instance();
    Baskel::CReentrantGuard guard(registry.lock);
    // Only this factory's own listing goes: a factory published later under
    // the same names has replaced it and stays.
    auto byName = registry.factories.find(iid);
    if (byName == registry.factories.end())
        return true;
    auto byClass = byName->second.find(clsid ? clsid : "");
    // The entry is set to null and not erased, so code that reads the table must expect a known
    // name with a null factory.
    if (byClass != byName->second.end() && byClass->second == this)
        byClass->second = nullptr;
    return true;
}

}  // namespace Component
}  // namespace Tavemo
