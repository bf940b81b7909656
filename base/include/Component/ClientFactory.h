// The client side of component lookups: client factories in their wrapped
// form, finding or making the client for a server, and giving clients back.
#pragma once

#include "Component/ClassID.h"
#include "Component/ServerInfo.h"

namespace Tavemo {
namespace Component {

class IClient;
class IClientFactoryWrap;
class IFactoryUnknown;

namespace ClientFactory {

// The one wrapper of a published client factory (made on first use); null
// for a null factory or one that is not an IClient::IFactory.
IClientFactoryWrap* wrapClientFactory(IFactoryUnknown* factory);

// A listed client for the class id and server (broken ones included), with a
// reference for the caller; null when none is listed.
IClient* getAndMakeClientInstance(const ClassID& clsid, const ServerInfo& info);
// The same for the client whose call context is id.
IClient* getAndMakeClientInstance(const ClassID& clsid, int id);

// Gives back one reference to a client; the last one logs it out and
// disposes of it. Answers the references left. A null client ends the process.
int releaseClientObject(IClient* client);

// The logged-in client through which a lookup of iid reaches (clsid, info):
// a listed one (logged in again when broken or never logged in) or a new one
// from the "Client" factory of clsid's first part. Null, with the last error
// 0x10030002 (no client factory) or 0x10030003 (no client made) or that of
// the failed login, when there is none; the caller then holds nothing.
IClient* clientForLookup(const char* iid, const ClassID& clsid, const ServerInfo& info);
// The same for a listed client found by its call context.
IClient* clientForLookup(const char* iid, const ClassID& clsid, int id);

}  // namespace ClientFactory
}  // namespace Component
}  // namespace Tavemo
