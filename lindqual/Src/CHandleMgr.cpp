/*
 * Maps handle numbers to engines and counts their users. Register starts the count at 1, each
 * Acquire adds one and needs a matching Release, and Close gives up the handle's own reference.
 * Register, Acquire, Close, Release runs 1, 2, 1, 0, and the engine dies at the Release.
 */
#include "CHandleMgr.h"

namespace Tavemo {
namespace Lindqual {

CHandleMgr& CHandleMgr::Instance()
{
    static CHandleMgr table;
    return table;
}

CHandleMgr::~CHandleMgr()
{
    for (Slot& slot : m_slots) {
        delete slot.engine;
        slot.engine = nullptr;
    }
}

uint32_t CHandleMgr::Register(IGetError* engine, HandleKind kind)
{
    if (engine == nullptr) {
        return 0;
    }
    for (uint32_t handle = 1; handle < kSlotCount; ++handle) {
        Slot& slot = m_slots[handle];
        CLQAutoMutexLock lock(slot.lock);
        // A closed slot with calls in progress still holds its engine, so it is not reused yet.
        if (slot.engine == nullptr) {
            slot.engine = engine;
            slot.kind = kind;
            slot.useCount = 1;
            slot.closed = false;
            return handle;
        }
    }
    return 0;
}

IGetError* CHandleMgr::Acquire(uint32_t handle, HandleKind kind)
{
    if (!InRange(handle)) {
        return nullptr;
    }
    Slot& slot = m_slots[handle];
    CLQAutoMutexLock lock(slot.lock);
    if (slot.engine == nullptr || slot.closed || slot.kind != kind) {
        return nullptr;
    }
    ++slot.useCount;
    return slot.engine;
}

// Shared by Release and Close; handleReference tells which reference goes.
bool CHandleMgr::Unreference(uint32_t handle, bool handleReference)
{
    if (!InRange(handle)) {
        return false;
    }
    Slot& slot = m_slots[handle];
    IGetError* dead = nullptr;
    {
        CLQAutoMutexLock lock(slot.lock);
        // Refusing a second Close keeps it from dropping a reference that belongs to a running
        // call.
        if (slot.engine == nullptr || (handleReference && slot.closed)) {
            return false;
        }
        if (handleReference) {
            slot.closed = true;
        }
        // The slot is emptied under the lock, so a later Acquire finds nothing while the engine is
        // being destroyed.
        if (--slot.useCount < 1) {
            dead = slot.engine;
            slot.engine = nullptr;
            slot.kind = HANDLE_KIND_FREE;
            slot.useCount = -1;
            slot.closed = false;
        }
    }
    // Nobody can reach the engine any more: it goes outside the lock.
    delete dead;
    return true;
}

bool CHandleMgr::Release(uint32_t handle)
{
    return Unreference(handle, false);
}

bool CHandleMgr::Close(uint32_t handle)
{
    return Unreference(handle, true);
}

bool CHandleMgr::GetLastError(uint32_t handle, int* code)
{
    if (!InRange(handle)) {
        return false;
    }
    Slot& slot = m_slots[handle];
    CLQAutoMutexLock lock(slot.lock);
    if (slot.engine == nullptr || slot.closed) {
        return false;
    }
    *code = slot.engine->GetLastError();
    return true;
}

}  // namespace Lindqual
}  // namespace Tavemo
