// A logged-in connection to a remote server through which remote objects are
// made. A lookup with a server description other than defaultServerInfo
// finds or makes the client for that server through the factory published
// under "Client" with the first part of the class id (up to its first "."),
// logs it in, and hands it out beside the factory; the registry holds clients
// beside the objects they made (TComPtr) and releases them. A client is reused
// only for a server description equal in every field, credentials included.
#pragma once

#include "Baskel3/TFunction.h"
#include "Component/ClassID.h"
#include "Component/IFactoryUnknown.h"
#include "Component/IUnknown.h"
#include "Component/ServerInfo.h"

#include <cstdint>

namespace Tavemo {
namespace Baskel {
class CTime;
}

namespace Component {

template <class T>
class TComPtr;

namespace Detail {
struct ClientRecord;
struct ClientAccess;
}  // namespace Detail

class IClient : public IUnknown {
public:
    class IFactory : public IFactoryUnknown {
    public:
        virtual IClient* create(const ServerInfo& info) = 0;
    };

    // What status procedures are told.
    enum Status : int32_t {
        statusAbort = 2,   // abort() was called; the reason follows
    };

    // Called with the client's custom data, its class id, the client, the
    // status and a reason.
    typedef Baskel::TFunction5<void, void*, ClassID, const TComPtr<IClient>&, Status, int> StatusProc;

    IClient();
    ~IClient() override;

    // True when the connection broke.
    virtual bool checkBroken() = 0;
    virtual bool login() = 0;
    virtual bool logout() = 0;
    // The context to publish on the calling thread before calls through a
    // TComPtr (context is preset to -1 by the caller).
    virtual bool getCallContext(int& context) = 0;

    // Reserved for later versions: leave 0x10030010 as the last error and
    // answer false.
    virtual bool reserved1(void* argument);
    virtual bool reserved2(void* argument1, void* argument2);
    virtual bool reserved3(void* argument);
    virtual bool reserved4(void* argument);
    virtual bool reserved5();
    virtual bool reserved6(void* argument);

    // At most 8 procedures; false when the procedure is empty, attached
    // already or the table is full.
    virtual bool attachStatusProc(const StatusProc& proc);
    // False when no equal procedure was attached.
    virtual bool detachStatusProc(const StatusProc& proc);

    // The members below need a client made through the client factory; on any
    // other client they end the process.
    // The server description the client was made for; its texts point into
    // the client and live as long as it.
    bool getServerInfo(ServerInfo& info);
    // Sets the user name once; later calls keep the first. True.
    bool setUserName(const char* userName);
    bool getLoginTime(Baskel::CTime& time);
    void setCustomData(void* data);
    void* getCustomData();
    // Tells the status procedures (statusAbort, reason), then logs out;
    // answers logout().
    bool abort(int reason);

private:
    friend struct Detail::ClientAccess;
    Detail::ClientRecord* m_internal;
};

}  // namespace Component
}  // namespace Tavemo
