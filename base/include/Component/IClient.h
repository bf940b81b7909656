// A logged-in connection to a remote server through which remote objects are
// made. The registry holds clients beside the objects they made (TComPtr) and
// releases them; connecting, the client list and status procedures belong to
// the client side.
#pragma once

#include "Component/IFactoryUnknown.h"
#include "Component/IUnknown.h"
#include "Component/ServerInfo.h"

namespace Tavemo {
namespace Component {

class IClient : public IUnknown {
public:
    class IFactory : public IFactoryUnknown {
    public:
        virtual IClient* create(const ServerInfo& info) = 0;
    };

    // True when the connection broke.
    virtual bool checkBroken() = 0;
    virtual bool login() = 0;
    virtual bool logout() = 0;
    // The context to publish on the calling thread before calls through a
    // TComPtr (context is preset to -1 by the caller).
    virtual bool getCallContext(int& context) = 0;
};

}  // namespace Component
}  // namespace Tavemo
