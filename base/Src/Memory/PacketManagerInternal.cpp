/*
 * Serves packet memory either from a replaceable set of malloc, free and memcpy functions or from
 * a buddy pool, as the policy decides. Settings collect in one shared Configuration through
 * config(). The first instance() call copies them into the single manager and freezes them, so
 * config() has to run before that. Afterwards allocate, free and copy choose their route through
 * usesPool(), and the policy stays fixed, so a block returns to the place it came from.
 */
#include "PacketManagerInternal.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "Baskel3/Assertion.h"
#include "Baskel3/Log.h"
#include "MemoryLog.h"

namespace Tavemo {
namespace Memory {

namespace {

void* systemMalloc(size_t size) { return std::malloc(size); }
void systemFree(void* ptr) { std::free(ptr); }
// memcpy with null pointers is undefined even for zero bytes, so an empty copy skips the call.
void* systemMemcpy(void* dst, const void* src, size_t n) { return n ? std::memcpy(dst, src, n) : dst; }

// The configuration that the manager takes when it is built.
struct Configuration {
    int32_t policy = CPacketManager::POLICY_SYSTEM;
    CPacketManager::PoolParameter param{CPacketManager::kDefaultTotalSize, CPacketManager::kDefaultChunkSize,
                                        CPacketManager::kDefaultAlignSize};
    CPacketManager::MemoryOperator memop;
    // Guarded by configurationLock(); instance() clears it once and nothing sets it again.
    bool configurable = true;

    // Gives a manager built without a config() call working operations.
    Configuration() { PacketManagerInternal::defaultMemoryOperator(&memop); }
};

// A function-local static is built on first call, so static objects elsewhere may configure the
// manager whatever their construction order.
Configuration& configuration()
{
    static Configuration config;
    return config;
}

// Guards the configuration against a build on another thread.
std::mutex& configurationLock()
{
    static std::mutex lock;
    return lock;
}

// Largest power of two not above n: 24 takes p through 1, 2, 4, 8 to 16 and stops because 16 > 12.
// Comparing with n / 2 keeps the shift from overflowing. Zero gives 1.
size_t floorPowerOfTwo(size_t n)
{
    size_t p = 1;
    while (p <= n / 2)
        p <<= 1;
    return p;
}

}  // namespace

void PacketManagerInternal::defaultMemoryOperator(CPacketManager::MemoryOperator* op)
{
    op->malloc = Baskel::TFunction1<void*, size_t>(&systemMalloc);
    op->free = Baskel::TFunction1<void, void*>(&systemFree);
    op->memcpy = Baskel::TFunction3<void*, void*, const void*, size_t>(&systemMemcpy);
}

void PacketManagerInternal::config(CPacketManager::Policy policy, const CPacketManager::MemoryOperator* memop,
                                   const CPacketManager::PoolParameter* param)
{
    std::lock_guard<std::mutex> guard(configurationLock());
    Configuration& config = configuration();
    if (!config.configurable) {
        Baskel::printWarn(
            "[%s:%d] tid:%d, PacketManagerInternal::config() failured: Packet Manager has been configured!\n",
            MEMORY_LOG_WHERE);
        return;
    }
    // POLICY_KEEP lets a caller change the other settings and leave the policy alone.
    if (policy != CPacketManager::POLICY_KEEP)
        config.policy = policy;
    if (param) {
        BASKEL_ASSERT(param->chunkSize >= 1024 && param->chunkSize > 0 && param->totalSize % param->chunkSize == 0);
        BASKEL_ASSERT(param->alignSize >= 4);
        // Chunk indexes are found by shifting, and an empty pool has no order.
        BASKEL_ASSERT((param->chunkSize & (param->chunkSize - 1)) == 0 && param->totalSize >= param->chunkSize);
        config.param = *param;
    }
    if (memop) {
        // The manager calls these without checking them, so a partly filled set is refused here.
        BASKEL_ASSERT(!memop->malloc.empty() && !memop->free.empty() && !memop->memcpy.empty());
        config.memop = *memop;
    }
}

PacketManagerInternal* PacketManagerInternal::instance()
{
    // The static makes concurrent first callers wait for one build. The lock inside makes reading
    // the settings and freezing them one step as seen by config(). If the constructor throws, the
    // settings stay open and the next call tries again.
    static PacketManagerInternal* const manager = [] {
        std::lock_guard<std::mutex> guard(configurationLock());
        Configuration& config = configuration();
        PacketManagerInternal* built = new PacketManagerInternal(config.policy, config.memop, config.param);
        config.configurable = false;
        return built;
    }();
    return manager;
}

PacketManagerInternal::PacketManagerInternal(int32_t policy, const CPacketManager::MemoryOperator& memop,
                                             const CPacketManager::PoolParameter& param)
    : m_policy(policy), m_memop(memop), m_param(param), m_alignment(floorPowerOfTwo(param.alignSize))
{
    if (policy == CPacketManager::POLICY_SYSTEM) {
        Baskel::printInfo("CPacketManager: System Policy\n");
        return;
    }
    if (policy == CPacketManager::POLICY_NONE)
        return;

    const uint32_t blockCount = param.totalSize / param.chunkSize;
    const size_t chunkSize = param.chunkSize;
    // One chunk more than the pool, so that the pool can start on a chunk boundary.
    m_pOriginBuffer = m_memop.malloc((size_t(blockCount) + 1) * chunkSize);
    BASKEL_ASSERT(NULL != m_pOriginBuffer);
    const uintptr_t origin = reinterpret_cast<uintptr_t>(m_pOriginBuffer);
    // Distance to the next chunk boundary: with 4096-byte chunks and origin 4112, 4096 - 16 =
    // 4080, so the base is 8192. The outer modulo turns a full chunk into 0 for an origin already
    // aligned. The lead stays below one chunk, so the extra chunk covers it.
    const size_t lead = (chunkSize - origin % chunkSize) % chunkSize;
    uint8_t* base = static_cast<uint8_t*>(m_pOriginBuffer) + lead;
    try {
        m_pool.reset(new CBuddyPool(base, blockCount, chunkSize));
    } catch (...) {
        // The destructor does not run for a manager whose constructor throws, and the buffer is a
        // raw pointer, so it is released here.
        m_memop.free(m_pOriginBuffer);
        throw;
    }

    Baskel::printInfo("CPacketManager: malloc total(%zu) pagesize(%zu)blockCount (%d) ManagermentSize(%zu)\n",
                      size_t(param.totalSize), chunkSize, int(blockCount), m_pool->managementSize());
    Baskel::printInfo("                AddrRange(%p-%p)\n", static_cast<void*>(base),
                      static_cast<void*>(base + m_pool->totalSize()));
}

void* PacketManagerInternal::allocate(size_t* size)
{
    if (usesPool())
        return poolAllocate(size);
    // Here the size is only read; the pool route gets the pointer and can raise it.
    return m_memop.malloc(*size);
}

void PacketManagerInternal::free(void* ptr)
{
    if (usesPool())
        Pool_Free(ptr);
    else
        m_memop.free(ptr);
}

void* PacketManagerInternal::copy(void* dst, const void* src, size_t n)
{
    if (usesPool())
        return poolCopy(dst, src, n);
    return m_memop.memcpy(dst, src, n);
}

void* PacketManagerInternal::poolAllocate(size_t* size)
{
    return m_pool->allocate(size);
}

void PacketManagerInternal::Pool_Free(void* ptr)
{
    // Null is accepted before the pool is looked at, so it passes even where no pool exists.
    if (ptr == nullptr)
        return;
    BASKEL_ASSERT(m_pool != nullptr);
    m_pool->free(ptr);
}

void* PacketManagerInternal::poolCopy(void* dst, const void* src, size_t n)
{
    // The configured memcpy is used only when both start addresses lie in the pool; a copy
    // touching outside memory takes the standard one.
    if (m_pool->contains(dst) && m_pool->contains(src))
        return m_memop.memcpy(dst, src, n);
    return n ? std::memcpy(dst, src, n) : dst;
}

size_t PacketManagerInternal::poolSize() const
{
    // Without a pool policy m_pool is null, so the answer is 0 and the pointer is not followed.
    return usesPool() ? m_pool->totalSize() : 0;
}

size_t PacketManagerInternal::poolFreeSize() const
{
    return usesPool() ? m_pool->freeSize() : 0;
}

void PacketManagerInternal::dumpState() const
{
    if (m_policy == CPacketManager::POLICY_SYSTEM || m_policy == CPacketManager::POLICY_POOL_DATA) {
        Baskel::printInfo("CPacketManager dump: SYS Policy\n");
        return;
    }
    if (m_policy == CPacketManager::POLICY_NONE)
        return;
    Baskel::printInfo("CPacketManager: dump FreeList\n");
    if (m_pool)
        m_pool->dump();
}

}  // namespace Memory
}  // namespace Tavemo
