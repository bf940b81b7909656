#include "ClientStatusSignal.h"

#include "Baskel3/CThread.h"
#include "Component/TComPtr.h"

#include <utility>
#include <vector>

namespace Tavemo {
namespace Component {
namespace Detail {

namespace {

// A member procedure bound with the wildcard tag matches every tag.
const int32_t kWildcardKind = -1;

}  // namespace

int ClientStatusSignal::indexOf(uint64_t id) const
{
    for (int i = 0; i < kSlots; ++i) {
        if (m_slots[i].attached && m_slots[i].id == id)
            return i;
    }
    return -1;
}

int ClientStatusSignal::attach(const IClient::StatusProc& proc, int mode)
{
    if (proc.empty())
        return -4;
    if (proc.kind() == kWildcardKind)
        return -5;
    Baskel::CSectionGuard guard(m_lock);
    int firstFree = -1;
    int lastFree = -1;
    for (int i = 0; i < kSlots; ++i) {
        if (m_slots[i].attached) {
            if (m_slots[i].proc == proc)
                return -2;
        } else {
            if (firstFree < 0)
                firstFree = i;
            lastFree = i;
        }
    }
    if (firstFree < 0)
        return -3;
    int at = firstFree;
    if (mode == attachLast) {
        for (int i = lastFree; i + 1 < kSlots; ++i)
            m_slots[i] = std::move(m_slots[i + 1]);
        at = kSlots - 1;
    } else if (mode == attachFirst) {
        for (int i = firstFree; i > 0; --i)
            m_slots[i] = std::move(m_slots[i - 1]);
        at = 0;
    }
    Slot& slot = m_slots[at];
    slot.proc = proc;
    slot.attached = true;
    slot.calls = 0;
    slot.id = m_nextId++;
    return ++m_count;
}

int ClientStatusSignal::detach(const IClient::StatusProc& proc, bool wait)
{
    if (proc.empty())
        return -4;
    const bool every = proc.kind() == kWildcardKind;
    const int self = Baskel::CThread::currentThreadId();
    Baskel::CSectionGuard guard(m_lock);
    bool matched = false;
    for (int i = 0; i < kSlots; ++i) {
        if (!m_slots[i].attached || !(m_slots[i].proc == proc))
            continue;
        const uint64_t id = m_slots[i].id;
        int at = i;
        while (wait && at >= 0 && m_slots[at].calls > 0 && m_firingThread != self) {
            m_lock.leave();
            Baskel::CThread::sleepMs(10);
            m_lock.enter();
            at = indexOf(id);   // slots may have moved meanwhile
        }
        if (at >= 0) {
            m_slots[at].attached = false;
            m_slots[at].proc = IClient::StatusProc();
            m_slots[at].calls = 0;
            --m_count;
            matched = true;
        }
        if (!every)
            break;
    }
    return matched ? m_count : -1;
}

void ClientStatusSignal::fire(void* data, ClassID classId, const TComPtr<IClient>& client, IClient::Status status,
                              int reason)
{
    Baskel::CSectionGuard guard(m_lock);
    m_firingThread = Baskel::CThread::currentThreadId();
    std::vector<uint64_t> ids;
    for (const Slot& slot : m_slots) {
        if (slot.attached)
            ids.push_back(slot.id);
    }
    for (uint64_t id : ids) {
        int at = indexOf(id);
        if (at < 0)
            continue;
        IClient::StatusProc proc = m_slots[at].proc;
        ++m_slots[at].calls;
        m_lock.leave();
        proc(data, classId, client, status, reason);
        m_lock.enter();
        at = indexOf(id);
        if (at >= 0)
            --m_slots[at].calls;
    }
    m_firingThread = 0;
}

IClient::StatusProc ClientStatusSignal::slot(int index)
{
    Baskel::CSectionGuard guard(m_lock);
    if (index < 0 || index >= kSlots || !m_slots[index].attached)
        return IClient::StatusProc();
    return m_slots[index].proc;
}

}  // namespace Detail
}  // namespace Component
}  // namespace Tavemo
