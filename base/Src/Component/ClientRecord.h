// What a client made through the client factory carries beside the concrete
// connection, and the functions of the client side that read and change it.
#pragma once

#include "Baskel3/CTime.h"
#include "ClientStatusSignal.h"
#include "Component/ClassID.h"
#include "Component/IClient.h"
#include "Component/ServerInfo.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace Tavemo {
namespace Component {
namespace Detail {

// A server description with its texts copied (a null text as "").
struct ServerInfoCopy {
    std::string host;
    int32_t port = 0;
    std::string userName;
    std::string password;
    std::string field5;
    uint8_t field6 = 0;
    uint8_t field7 = 0;
    std::string field8;
    std::string field9;
    std::string field10;
    std::string field11;
    int32_t field12 = 0;
    std::string field13;
    uint8_t field14 = 0;
    uint8_t field15 = 0;
    int32_t field16 = 0;
    int32_t field17 = 0;
    std::string field18;
    std::string field19;
    std::string field20;

    static ServerInfoCopy of(const ServerInfo& info);
    // Every field: any of them may carry credentials.
    bool sameAs(const ServerInfo& info) const;
    // Texts point into this copy.
    void fill(ServerInfo& info) const;
};

// Client states.
enum ClientState : int32_t { clientCreated = 0, clientLogined = 1, clientBroken = 2 };

struct ClientRecord {
    std::string classId;
    std::mutex lock;                       // guards info.userName, userNameSaved, loginTime
    ServerInfoCopy info;
    bool userNameSaved = false;
    std::atomic<int32_t> state{clientCreated};
    Baskel::CTime loginTime;
    std::atomic<uint64_t> checkTime{0};    // timer clock millisecond of the last login or broken check
    int32_t madeByCreate = 0;              // 1 made by create, 0 by createAndMake
    std::atomic<int32_t> inUse{0};
    std::atomic<void*> customData{nullptr};
    ClientStatusSignal signal;
};

struct ClientAccess {
    static ClientRecord* record(IClient* client) { return client->m_internal; }
    static void setRecord(IClient* client, ClientRecord* record) { client->m_internal = record; }
};

// Each of these ends the process for a client without a record.
bool clientLogin(IClient* client);
// Asks the connection whether it broke; true while it is usable.
bool clientUpdateBroken(IClient* client);
bool clientIsCreated(IClient* client);
bool clientIsLogined(IClient* client);
bool clientIsBroken(IClient* client);
// Never logged in, made for a lookup, and untouched for more than 5 minutes.
bool clientIsIdle(IClient* client);
// Marks the client as used by a lookup; answers the previous mark.
int32_t clientGetAndMarkUsing(IClient* client);
// Made for the class id (up to its first ".") and an equal server description.
bool clientIsSameAs(IClient* client, const ClassID& clsid, const ServerInfo& info);
// Made for the class id and answering id as its call context.
bool clientIsSameAs(IClient* client, const ClassID& clsid, int id);
// Gives a new client its record; a client that has one ends the process.
void clientCreateInternal(IClient* client, const char* classId, const ServerInfo& info, bool madeByCreate);

// The part of a class id that names the client factory: up to its first ".".
std::string clientClassOf(const ClassID& clsid);

}  // namespace Detail
}  // namespace Component
}  // namespace Tavemo
