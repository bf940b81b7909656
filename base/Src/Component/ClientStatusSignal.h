// The status procedures of one client: up to 8 slots, called outside the
// lock, with detaching that can wait for a call in progress.
#pragma once

#include "Baskel3/CSectionMutex.h"
#include "Component/IClient.h"

#include <cstdint>

namespace Tavemo {
namespace Component {
namespace Detail {

class ClientStatusSignal {
public:
    static const int kSlots = 8;

    // Where attach puts a procedure.
    enum Mode {
        attachFirstFree = 0,
        attachLast = 1,    // in the last free slot, then moved behind every attached one
        attachFirst = 2,   // in the first free slot, then moved before every attached one
    };

    // The number attached afterwards; -4 for an empty procedure, -5 for a
    // wildcard one, -2 when an equal one is attached, -3 when all slots are taken.
    int attach(const IClient::StatusProc& proc, int mode);
    // The number attached afterwards, -1 when nothing matched, -4 for an
    // empty procedure. A wildcard procedure detaches every equal one, any
    // other the first. With wait, a call of it in progress on another thread
    // is waited for (a procedure may detach itself while it runs).
    int detach(const IClient::StatusProc& proc, bool wait);
    // Calls every attached procedure in slot order.
    void fire(void* data, ClassID classId, const TComPtr<IClient>& client, IClient::Status status, int reason);

    // The procedure in a slot (empty when free), for inspection.
    IClient::StatusProc slot(int index);

private:
    struct Slot {
        IClient::StatusProc proc;
        bool attached = false;
        int calls = 0;        // calls in progress
        uint64_t id = 0;      // follows the procedure when slots move
    };

    int indexOf(uint64_t id) const;

    Slot m_slots[kSlots];
    int m_count = 0;
    uint64_t m_nextId = 1;
    int m_firingThread = 0;
    Baskel::CSectionMutex m_lock;
};

}  // namespace Detail
}  // namespace Component
}  // namespace Tavemo
