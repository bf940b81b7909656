// The memory behind packets: an allocation, a free and a copy operation,
// chosen by a process-wide policy. The default policy hands every packet one
// allocation of the configured memory operations (the C runtime's by
// default); the pool policies serve packets from one pre-allocated region
// managed as a binary buddy system (see CBuddyPool).
//
// Configuration happens once, before the first packet is made or the first
// instance() call; later config() calls log a warning and change nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Baskel3/TFunction.h"

namespace Tavemo {
namespace Memory {

class PacketManagerInternal;

class CPacketManager {
public:
    enum Policy : int32_t {
        // Keep the current policy (config only).
        POLICY_KEEP = 0,
        // Every allocation goes to the memory operator.
        POLICY_SYSTEM = 1,
        // Whole packets (data, extension and record) come from the pool.
        POLICY_POOL = 2,
        // Data areas come from the pool; records and extensions from the C runtime.
        POLICY_POOL_DATA = 3,
        // Nothing is set up; packet creation fails.
        POLICY_NONE = 4,
    };

    struct MemoryOperator {
        Baskel::TFunction1<void*, size_t> malloc;
        Baskel::TFunction1<void, void*> free;
        Baskel::TFunction3<void*, void*, const void*, size_t> memcpy;
    };

    struct PoolParameter {
        uint32_t totalSize;   // bytes of the pool, a multiple of chunkSize
        uint32_t chunkSize;   // bytes of the smallest run, a power of two >= 1024
        uint32_t alignSize;   // alignment of packet areas, >= 4
    };

    // Defaults: policy 1, pool 2097152 bytes in 1024-byte chunks, alignment 4,
    // the C runtime's malloc, free and memcpy.
    static const uint32_t kDefaultTotalSize = 2097152;
    static const uint32_t kDefaultChunkSize = 1024;
    static const uint32_t kDefaultAlignSize = 4;

    // The process-wide manager, built on first use with the configuration
    // then in force. Never null.
    static CPacketManager* instance();

    // Any argument may be 0/null to keep the current value. Invalid pool
    // parameters or a memory operator with an empty callback end the process.
    static void config(Policy policy, const MemoryOperator* memop, const PoolParameter* param);

    // Fills `op` with the C runtime's malloc, free and memcpy.
    static void getDefaultMemoryOperator(MemoryOperator* op);

    // The global allocation and deallocation operators and the runtime's
    // copy, with the signatures of the three memory operations (allocation
    // failure answers null).
    static void* globalNewAllocate(size_t size);
    static void globalDeleteFree(void* ptr);
    static void* runtimeCopy(void* dst, const void* src, size_t n);

    // Allocation operation; null when nothing was granted.
    void* allocate(size_t size);
    // Allocation operation used by packets: may raise *size to the bytes granted.
    void* allocateGranted(size_t* size);
    void free(void* ptr);
    void* copy(void* dst, const void* src, size_t n);

    int32_t policy() const;
    // Alignment of packet areas: alignSize rounded down to a power of two.
    size_t alignment() const;
    // Pool size and free pool bytes for policies 2 and 3, else 0.
    size_t poolSize() const;
    size_t poolFreeSize() const;
    // Writes the manager's state at info level.
    void dumpState() const;

    CPacketManager(const CPacketManager&) = delete;
    CPacketManager& operator=(const CPacketManager&) = delete;

private:
    explicit CPacketManager(PacketManagerInternal* internal) : m_internal(internal) {}
    ~CPacketManager() = default;

    PacketManagerInternal* m_internal;
};

}  // namespace Memory
}  // namespace Tavemo
