#include "Component/ComponentMap.h"

#include "Baskel3/Assertion.h"
#include "Baskel3/CSectionMutex.h"
#include "Baskel3/ModuleLoader.h"
#include "Component/IUnknown.h"
#include "Component/ServerInfo.h"
#include "ComponentLog.h"
#include "UnknownState.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace Tavemo {
namespace Component {

namespace {

// Module and function names are formatted into 32 bytes.
const size_t kMaxSymbolText = 31;

// The server a shared instance was made for: the fields that tell servers apart.
struct ServerKey {
    std::string host;
    int32_t port = 0;
    std::string userName;
    std::string password;
    uint8_t field6 = 0;
    uint8_t field7 = 0;

    static ServerKey of(const ServerInfo& info)
    {
        ServerKey key;
        key.host = info.host ? info.host : "";
        key.port = info.port;
        key.userName = info.userName ? info.userName : "";
        key.password = info.password ? info.password : "";
        key.field6 = info.field6;
        key.field7 = info.field7;
        return key;
    }
    bool operator==(const ServerKey& o) const
    {
        return host == o.host && port == o.port && userName == o.userName && password == o.password &&
               field6 == o.field6 && field7 == o.field7;
    }
};

struct InstanceRecord {
    IUnknown* object = nullptr;
    bool hasServerInfo = false;
    ServerKey server;
};

struct ComponentEntry {
    ComponentCreator creator = nullptr;
    std::vector<InstanceRecord> instances;
    void* module = nullptr;   // never unloaded: its objects may outlive any release
};

struct ComponentMapState {
    Baskel::CSectionMutex lock;
    std::map<std::string, ComponentEntry> entries;
};

// Never destroyed: objects made here may be released during static destruction.
ComponentMapState& componentMap()
{
    static ComponentMapState* state = new ComponentMapState;
    return *state;
}

const bool g_componentMapMade = (componentMap(), true);

// Modules are loaded from the running program's folder only.
using Baskel::programFolder;

// A component name becomes part of a file name and a symbol name: it must not
// reach outside the program's folder.
bool usableModuleName(const char* name)
{
    if (name == nullptr || *name == '\0')
        return false;
    for (const char* p = name; *p; ++p) {
        if (*p == '/')
            return false;
    }
    return true;
}

// Keeps the lock while it looks up, so callers may hold it already (re-entrant).
ComponentCreator creatorOf(const char* name)
{
    ComponentMapState& state = componentMap();
    Baskel::CSectionGuard guard(state.lock);
    auto entry = state.entries.find(name);
    if (entry != state.entries.end() && entry->second.creator)
        return entry->second.creator;
    return getDynamicCreator(name);
}

// Takes a reference unless the count already reached 0: such an object is on
// its way through destroyComponent and must not be handed out again.
bool retainIfAlive(IUnknown* object)
{
    Detail::UnknownState* state = Detail::UnknownAccess::state(object);
    if (state == nullptr)
        return false;
    int32_t count = state->refCount.load();
    while (count > 0) {
        if (state->refCount.compare_exchange_weak(count, count + 1)) {
            state->instance.exchange(1);
            return true;
        }
    }
    return false;
}

}  // namespace

bool registerComponent(const char* name, ComponentCreator creator)
{
    if (name == nullptr)
        return true;
    ComponentMapState& state = componentMap();
    Baskel::CSectionGuard guard(state.lock);
    auto existing = state.entries.find(name);
    if (existing != state.entries.end()) {
        BASKEL_LOG_WARN("Unknown", "registerComponentCreator creator for '%s' already exist!\n", name);
        existing->second.creator = creator;
        return true;
    }
    state.entries[name].creator = creator;
    return true;
}

ComponentCreator getDynamicCreator(const char* name)
{
    if (!usableModuleName(name))
        return nullptr;
    ComponentMapState& state = componentMap();
    Baskel::CSectionGuard guard(state.lock);
    ComponentEntry& entry = state.entries[name];
    if (entry.module == nullptr) {
        // A name that does not fit is refused rather than cut into another module's name.
        char file[kMaxSymbolText + 1];
        int n = std::snprintf(file, sizeof file, "lib%s.so", name);
        if (n < 0 || static_cast<size_t>(n) > kMaxSymbolText)
            return nullptr;
        std::string folder = programFolder();
        if (folder.empty())
            return nullptr;
        std::string path = folder + "/" + file;
        void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr)
            return nullptr;
        entry.module = module;
    }
    char proc[kMaxSymbolText + 1];
    int n = std::snprintf(proc, sizeof proc, "create%sObject", name);
    void* symbol = nullptr;
    if (n >= 0 && static_cast<size_t>(n) <= kMaxSymbolText)
        symbol = ::dlsym(entry.module, proc);
    if (symbol == nullptr) {
        COMPONENT_LOG(Baskel::LOG_ERROR, "getDynamicCreator get proc '%s' failed!\n", proc);
        return nullptr;
    }
    return reinterpret_cast<ComponentCreator>(symbol);
}

IUnknown* getComponentInstance(const char* name, const ServerInfo* info)
{
    if (name == nullptr)
        return nullptr;
    ComponentMapState& state = componentMap();
    const ServerKey wanted = info ? ServerKey::of(*info) : ServerKey();
    ComponentCreator creator = nullptr;
    {
        Baskel::CSectionGuard guard(state.lock);
        auto entry = state.entries.find(name);
        if (entry != state.entries.end()) {
            for (const InstanceRecord& record : entry->second.instances) {
                bool same = info ? (record.hasServerInfo && record.server == wanted) : !record.hasServerInfo;
                if (same && retainIfAlive(record.object))
                    return record.object;
            }
        }
        creator = creatorOf(name);
        if (creator == nullptr)
            return nullptr;
    }
    // The creator may take long (a module's start-up, a connection): it runs unlocked.
    IUnknown* object = creator(info);
    if (object == nullptr)
        return nullptr;
    Baskel::CSectionGuard guard(state.lock);
    InstanceRecord record;
    record.object = object;
    record.hasServerInfo = info != nullptr;
    record.server = wanted;
    state.entries[name].instances.push_back(record);
    Detail::UnknownState* objectState = Detail::UnknownAccess::state(object);
    if (objectState) {
        objectState->registered = true;
        objectState->componentName = name;
    }
    return object;
}

IUnknown* createComponentObject(const char* name, const ServerInfo* info)
{
    if (name == nullptr)
        return nullptr;
    ComponentCreator creator = creatorOf(name);
    if (creator == nullptr)
        return nullptr;
    IUnknown* object = creator(info);
    if (object == nullptr)
        return nullptr;
    Detail::UnknownState* objectState = Detail::UnknownAccess::state(object);
    if (objectState)
        objectState->componentName = name;
    return object;
}

bool destroyComponent(IUnknown* object, const char* name, bool registered)
{
    if (object == nullptr)
        return true;
    if (registered && name != nullptr) {
        ComponentMapState& state = componentMap();
        Baskel::CSectionGuard guard(state.lock);
        auto pi = state.entries.find(name);
        BASKEL_ASSERT(pi != state.entries.end());
        std::vector<InstanceRecord>& instances = pi->second.instances;
        auto pj = instances.begin();
        while (pj != instances.end() && pj->object != object)
            ++pj;
        BASKEL_ASSERT(pj != instances.end());
        instances.erase(pj);
    }
    object->dispose();
    return true;
}

}  // namespace Component
}  // namespace Tavemo
