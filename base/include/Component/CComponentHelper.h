// Lookup of published factories and the reference bookkeeping around the
// objects they make:
//
//   IClient* client = nullptr;
//   IFactoryUnknown* f = CComponentHelper::getComponentFactory("StreamToStream", localClassID,
//                                                              defaultServerInfo, client);
//   IStreamToStream::IFactory* factory = dynamic_cast<IStreamToStream::IFactory*>(f);
//   TComPtr<IStreamToStream> conv(dynamic_cast<IStreamToStream*>(
//       CComponentHelper::completeObject(factory->create("UNKNOWN", "MP464"))), client);
#pragma once

#include "Component/ClassID.h"
#include "Component/ServerInfo.h"

namespace Tavemo {
namespace Component {

class IClient;
class IFactoryUnknown;
class IUnknown;

class CComponentHelper {
public:
    // The factory published under iid and clsid, or null with the thread's
    // last error: 0x10030000 unknown interface, 0x10030001 unknown or withdrawn
    // class id, 0x10030002 no client factory for a remote server, 0x10030003
    // no client made, or the error of a failed login. client is set to the
    // logged-in client that reaches a remote server, which the caller then
    // holds (see IClient.h); null for this process (info being
    // defaultServerInfo itself). For iid "Client" the answer is the
    // IClientFactoryWrap of the client factory published for clsid.
    static IFactoryUnknown* getComponentFactory(const char* iid, const ClassID& clsid, const ServerInfo& info,
                                                IClient*& client);
    // The same with a client id instead of the server description; -1 is this process.
    static IFactoryUnknown* getComponentFactory(const char* iid, const ClassID& clsid, int clientId,
                                                IClient*& client);

    // Hands a factory's new object to its first holder. Null answers null with
    // 0x1003000d as the last error (the factory's create failed).
    static IUnknown* completeObject(IUnknown* object);
    // Like completeObject, but a shared instance already handed out gets a
    // reference of its own. Null answers null with 0x1003000e.
    static IUnknown* completeInstance(IUnknown* object);

    // Both answer the new count, 0 for null.
    static int retainComponent(IUnknown* object);
    static int releaseComponent(IUnknown* object);

    // Publishes the client's call context on the calling thread; false for null.
    static bool applyClientContext(IClient* client);
    // The context last applied on the calling thread, 0 when none was.
    static int getClientContext();
};

}  // namespace Component
}  // namespace Tavemo
