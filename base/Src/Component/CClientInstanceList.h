// The clients of this process, reused by lookups for the same server and
// dropped by the "ClientCheck" timer once idle.
#pragma once

#include "Baskel3/CReentrantMutex.h"
#include "Baskel3/CTimer.h"
#include "Component/ClassID.h"
#include "Component/ServerInfo.h"

#include <cstdint>
#include <list>

namespace Tavemo {
namespace Component {

class IClient;

namespace Detail {

class CClientInstanceList {
public:
    // Idle clients are looked for once a minute.
    static const uint32_t kCheckPeriodMs = 60000;
    static const uint32_t kCheckTimeoutMs = 60000;

    // Made on first use; starts the "ClientCheck" timer. Its memory stays to
    // the end of the process (clients may be released during exit); at exit
    // the timer stops.
    static CClientInstanceList& instance();
    // The list when it was made already, else null.
    static CClientInstanceList* existing();

    // The first listed client of the class id with this call context; no reference.
    IClient* find(const ClassID& clsid, int id);
    // The first listed client for (clsid, info), broken ones included, with a
    // reference for the caller (completeInstance); null when none.
    IClient* getAndMake(const ClassID& clsid, const ServerInfo& info);
    IClient* getAndMake(const ClassID& clsid, int id);
    // A listed client for (classId, info) that did not break, with a
    // reference added; null when none.
    IClient* retainUsable(const char* classId, const ServerInfo& info);
    bool contains(const char* classId, const ServerInfo& info);
    void insert(IClient* client);
    // Gives back one reference; at 0 the client leaves the list, logs out and
    // is disposed of. Answers the references left.
    int releaseClientInstance(IClient* client);
    // Drops each idle client that nobody but the list holds.
    void removeIdleClientInstance(uint32_t parameter);

    void stopChecking();

private:
    CClientInstanceList();

    Baskel::CReentrantMutex m_lock;
    std::list<IClient*> m_clients;
    Baskel::CTimer m_timer;
};

}  // namespace Detail
}  // namespace Component
}  // namespace Tavemo
