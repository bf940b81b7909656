#include "Component/IClient.h"

#include "Baskel3/Assertion.h"
#include "Baskel3/CTimerManager.h"
#include "Baskel3/Error.h"
#include "ClientRecord.h"
#include "Component/CComponentHelper.h"
#include "Component/ComponentError.h"
#include "Component/TComPtr.h"
#include "ComponentLog.h"

#include <cstring>
#include <tuple>

namespace Tavemo {
namespace Component {

namespace Detail {

namespace {

std::string textOf(const char* text)
{
    return text ? text : "";
}

// Clients go by the timer clock, so that idle times follow it.
uint64_t nowMs()
{
    return Baskel::CTimerManager::currentMilliSecond();
}

ClientRecord& recordOf(IClient* client)
{
    BASKEL_ASSERT(client != NULL && ClientAccess::record(client) != NULL);
    return *ClientAccess::record(client);
}

}  // namespace

ServerInfoCopy ServerInfoCopy::of(const ServerInfo& info)
{
    ServerInfoCopy c;
    c.host = textOf(info.host);
    c.port = info.port;
    c.userName = textOf(info.userName);
    c.password = textOf(info.password);
    c.field5 = textOf(info.field5);
    c.field6 = info.field6;
    c.field7 = info.field7;
    c.field8 = textOf(info.field8);
    c.field9 = textOf(info.field9);
    c.field10 = textOf(info.field10);
    c.field11 = textOf(info.field11);
    c.field12 = info.field12;
    c.field13 = textOf(info.field13);
    c.field14 = info.field14;
    c.field15 = info.field15;
    c.field16 = info.field16;
    c.field17 = info.field17;
    c.field18 = textOf(info.field18);
    c.field19 = textOf(info.field19);
    c.field20 = textOf(info.field20);
    return c;
}

bool ServerInfoCopy::sameAs(const ServerInfo& info) const
{
    const ServerInfoCopy o = of(info);
    auto fields = [](const ServerInfoCopy& c) {
        return std::tie(c.host, c.port, c.userName, c.password, c.field5, c.field6, c.field7, c.field8, c.field9,
                        c.field10, c.field11, c.field12, c.field13, c.field14, c.field15, c.field16, c.field17,
                        c.field18, c.field19, c.field20);
    };
    return fields(*this) == fields(o);
}

void ServerInfoCopy::fill(ServerInfo& info) const
{
    info.host = host.c_str();
    info.port = port;
    info.userName = userName.c_str();
    info.password = password.c_str();
    info.field5 = field5.c_str();
    info.field6 = field6;
    info.field7 = field7;
    info.field8 = field8.c_str();
    info.field9 = field9.c_str();
    info.field10 = field10.c_str();
    info.field11 = field11.c_str();
    info.field12 = field12;
    info.field13 = field13.c_str();
    info.field14 = field14;
    info.field15 = field15 & 1;
    info.field16 = field16;
    info.field17 = field17;
    info.field18 = field18.c_str();
    info.field19 = field19.c_str();
    info.field20 = field20.c_str();
}

std::string clientClassOf(const ClassID& clsid)
{
    const char* text = clsid.text ? clsid.text : "";
    const char* dot = std::strchr(text, '.');
    return dot ? std::string(text, static_cast<std::size_t>(dot - text)) : std::string(text);
}

bool clientLogin(IClient* client)
{
    ClientRecord& r = recordOf(client);
    r.checkTime.store(nowMs());
    if (!client->login())
        return false;
    {
        std::lock_guard<std::mutex> guard(r.lock);
        Baskel::CTime::getCurrentTime(r.loginTime);
    }
    r.state.store(clientLogined);
    return true;
}

bool clientUpdateBroken(IClient* client)
{
    ClientRecord& r = recordOf(client);
    r.checkTime.store(nowMs());
    if (client->checkBroken()) {
        r.state.store(clientBroken);
        return false;
    }
    return true;
}

bool clientIsCreated(IClient* client)
{
    return recordOf(client).state.load() == clientCreated;
}

bool clientIsLogined(IClient* client)
{
    return recordOf(client).state.load() == clientLogined;
}

bool clientIsBroken(IClient* client)
{
    return recordOf(client).state.load() == clientBroken;
}

bool clientIsIdle(IClient* client)
{
    static const uint64_t kIdleMs = 300000;
    ClientRecord& r = recordOf(client);
    const uint64_t now = nowMs();
    const uint64_t checked = r.checkTime.load();
    return r.state.load() == clientCreated && r.madeByCreate == 0 && now > checked && now - checked > kIdleMs;
}

int32_t clientGetAndMarkUsing(IClient* client)
{
    return recordOf(client).inUse.exchange(1);
}

// The class is compared whole: a client of "NVRX" is no client of "NVR".
bool clientIsSameAs(IClient* client, const ClassID& clsid, const ServerInfo& info)
{
    ClientRecord& r = recordOf(client);
    if (r.classId != clientClassOf(clsid))
        return false;
    std::lock_guard<std::mutex> guard(r.lock);
    return r.info.sameAs(info);
}

bool clientIsSameAs(IClient* client, const ClassID& clsid, int id)
{
    ClientRecord& r = recordOf(client);
    if (r.classId != clientClassOf(clsid))
        return false;
    int context = -1;
    client->getCallContext(context);
    return context == id;
}

void clientCreateInternal(IClient* client, const char* classId, const ServerInfo& info, bool madeByCreate)
{
    BASKEL_ASSERT(client != NULL && ClientAccess::record(client) == NULL);
    ClientRecord* r = new ClientRecord;
    r->classId = classId ? classId : "";
    r->info = ServerInfoCopy::of(info);
    r->madeByCreate = madeByCreate ? 1 : 0;
    r->checkTime.store(nowMs());
    ClientAccess::setRecord(client, r);
}

}  // namespace Detail

using Detail::ClientAccess;
using Detail::ClientRecord;

namespace {

ClientRecord& recordOf(const IClient* client)
{
    ClientRecord* r = ClientAccess::record(const_cast<IClient*>(client));
    BASKEL_ASSERT(r != NULL && "m_internal");
    return *r;
}

}  // namespace

IClient::IClient() : m_internal(nullptr) {}

IClient::~IClient()
{
    delete m_internal;
    m_internal = nullptr;
}

bool IClient::reserved1(void*) { return notImplemented(); }
bool IClient::reserved2(void*, void*) { return notImplemented(); }
bool IClient::reserved3(void*) { return notImplemented(); }
bool IClient::reserved4(void*) { return notImplemented(); }
bool IClient::reserved5() { return notImplemented(); }
bool IClient::reserved6(void*) { return notImplemented(); }

bool IClient::attachStatusProc(const StatusProc& proc)
{
    return recordOf(this).signal.attach(proc, Detail::ClientStatusSignal::attachFirstFree) > 0;
}

bool IClient::detachStatusProc(const StatusProc& proc)
{
    return recordOf(this).signal.detach(proc, false) >= 0;
}

bool IClient::getServerInfo(ServerInfo& info)
{
    ClientRecord& r = recordOf(this);
    std::lock_guard<std::mutex> guard(r.lock);
    if (r.info.userName.empty())
        COMPONENT_LOG(Baskel::LOG_WARN, "userName of client is a null string!\n");
    r.info.fill(info);
    return true;
}

bool IClient::setUserName(const char* userName)
{
    ClientRecord& r = recordOf(this);
    std::lock_guard<std::mutex> guard(r.lock);
    if (r.userNameSaved) {
        COMPONENT_LOG(Baskel::LOG_WARN, "username of client has already saved.\n");
        return true;
    }
    r.info.userName = userName ? userName : "";
    r.userNameSaved = true;
    return true;
}

bool IClient::getLoginTime(Baskel::CTime& time)
{
    ClientRecord& r = recordOf(this);
    std::lock_guard<std::mutex> guard(r.lock);
    time = r.loginTime;
    return true;
}

void IClient::setCustomData(void* data)
{
    recordOf(this).customData.store(data);
}

void* IClient::getCustomData()
{
    return recordOf(this).customData.load();
}

bool IClient::abort(int reason)
{
    ClientRecord& r = recordOf(this);
    // The procedures get a holder of their own.
    CComponentHelper::retainComponent(this);
    {
        const TComPtr<IClient> self(this, nullptr);
        r.signal.fire(r.customData.load(), ClassID{r.classId.c_str()}, self, statusAbort, reason);
    }
    return logout();
}

}  // namespace Component
}  // namespace Tavemo
