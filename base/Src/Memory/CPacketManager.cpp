/*
 * Gives the packet code one process-wide manager and passes allocation, copying and queries on to
 * PacketManagerInternal. The static helpers offer operator new, operator delete and memcpy as
 * plain functions for allocating, freeing and copying.
 */
#include "Memory/CPacketManager.h"

#include <cstring>
#include <new>

#include "PacketManagerInternal.h"

namespace Tavemo {
namespace Memory {

// If building the manager throws, the static stays uninitialised and the next call tries again.
CPacketManager* CPacketManager::instance()
{
    // Lives to the end of the process, like the manager behind it.
    static CPacketManager* const manager = new CPacketManager(PacketManagerInternal::instance());
    return manager;
}

void CPacketManager::config(Policy policy, const MemoryOperator* memop, const PoolParameter* param)
{
    PacketManagerInternal::config(policy, memop, param);
}

void CPacketManager::getDefaultMemoryOperator(MemoryOperator* op)
{
    if (op)
        PacketManagerInternal::defaultMemoryOperator(op);
}

void* CPacketManager::globalNewAllocate(size_t size)
{
    // Gives null when memory runs out and does not throw. Pair it with globalDeleteFree.
    return ::operator new(size, std::nothrow);
}

void CPacketManager::globalDeleteFree(void* ptr)
{
    ::operator delete(ptr);
}

void* CPacketManager::runtimeCopy(void* dst, const void* src, size_t n)
{
    // With n == 0 the pointers are not touched and may be null.
    return n ? std::memcpy(dst, src, n) : dst;
}

void* CPacketManager::allocate(size_t size)
{
    // Passes the address of the local copy, so a larger granted size is lost to the caller;
    // allocateGranted reports it.
    return m_internal->allocate(&size);
}

void* CPacketManager::allocateGranted(size_t* size)
{
    return m_internal->allocate(size);
}

void CPacketManager::free(void* ptr)
{
    m_internal->free(ptr);
}

void* CPacketManager::copy(void* dst, const void* src, size_t n)
{
    return m_internal->copy(dst, src, n);
}

int32_t CPacketManager::policy() const
{
    return m_internal->policy();
}

size_t CPacketManager::alignment() const
{
    return m_internal->alignment();
}

size_t CPacketManager::poolSize() const
{
    return m_internal->poolSize();
}

size_t CPacketManager::poolFreeSize() const
{
    return m_internal->poolFreeSize();
}

void CPacketManager::dumpState() const
{
    m_internal->dumpState();
}

}  // namespace Memory
}  // namespace Tavemo
