// The older registry of named components: a creator per name, registered in
// the process or found in a module lib<name>.so beside the program (exported
// as create<name>Object), and the shared instances made through it.
#pragma once

namespace Tavemo {
namespace Component {

class IUnknown;
struct ServerInfo;

// Makes one object; info is null for this process.
typedef IUnknown* (*ComponentCreator)(const ServerInfo* info);

// Sets the creator of name (replacing one registered before, with a warning). True.
bool registerComponent(const char* name, ComponentCreator creator);
// The create<name>Object function of lib<name>.so in the program's own folder,
// loaded on first use; null when the module or the function is missing.
ComponentCreator getDynamicCreator(const char* name);
// The shared instance of name for info (one per server description, one for
// this process), with a reference for the caller; made on first use. Null
// when name has no creator or the creator fails.
IUnknown* getComponentInstance(const char* name, const ServerInfo* info);
// A new object of name that is not shared; null as above.
IUnknown* createComponentObject(const char* name, const ServerInfo* info);
// Unlists a shared instance (registered true) and disposes the object. True.
// Called by IUnknown::releaseReference for objects made here.
bool destroyComponent(IUnknown* object, const char* name, bool registered);

}  // namespace Component
}  // namespace Tavemo
