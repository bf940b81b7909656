// The process-wide packet manager behind CPacketManager: the configuration in
// force when it was built, the operations chosen by the policy, and the buddy
// pool for the pool policies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "Memory/CBuddyPool.h"
#include "Memory/CPacketManager.h"

namespace Tavemo {
namespace Memory {

class PacketManagerInternal {
public:
    // Built on first use with the configuration then in force; after that
    // the configuration is frozen. Never destroyed: packets held by static
    // objects of other libraries may be released during process exit.
    static PacketManagerInternal* instance();

    static void config(CPacketManager::Policy policy, const CPacketManager::MemoryOperator* memop,
                       const CPacketManager::PoolParameter* param);
    static void defaultMemoryOperator(CPacketManager::MemoryOperator* op);

    PacketManagerInternal(const PacketManagerInternal&) = delete;
    PacketManagerInternal& operator=(const PacketManagerInternal&) = delete;

    // The allocation operation: may raise *size to the bytes granted.
    void* allocate(size_t* size);
    void free(void* ptr);
    void* copy(void* dst, const void* src, size_t n);
    // Gives a pool run back.
    void Pool_Free(void* ptr);

    int32_t policy() const { return m_policy; }
    size_t alignment() const { return m_alignment; }
    size_t poolSize() const;
    size_t poolFreeSize() const;
    void dumpState() const;

private:
    PacketManagerInternal(int32_t policy, const CPacketManager::MemoryOperator& memop,
                          const CPacketManager::PoolParameter& param);
    ~PacketManagerInternal() = default;

    bool usesPool() const { return m_policy == CPacketManager::POLICY_POOL || m_policy == CPacketManager::POLICY_POOL_DATA; }
    void* poolAllocate(size_t* size);
    void* poolCopy(void* dst, const void* src, size_t n);

    int32_t m_policy;
    CPacketManager::MemoryOperator m_memop;
    CPacketManager::PoolParameter m_param;
    // The block obtained for the pool; the pool starts at its first chunk boundary.
    void* m_pOriginBuffer = nullptr;
    std::unique_ptr<CBuddyPool> m_pool;
    size_t m_alignment;
};

}  // namespace Memory
}  // namespace Tavemo
