/*
 * Creates packet storage in four ways: with memory from the packet manager, as a window on another
 * packet's bytes, around a caller's buffer, or as a capacity whose buffer arrives later. Each way
 * checks its arguments, obtains memory, places an OldPacketInternal record and fills in its
 * fields. The origin and home given to the record must match how the memory was obtained, since
 * destroy() frees by them. A failed check or allocation gives back what was already taken and
 * returns null; on success the caller owns the first reference.
 */
#include "Memory/PacketInternal.h"

#include <cstdint>
#include <cstdlib>
#include <new>

#include "Baskel3/Log.h"
#include "Memory/CPacket.h"
#include "Memory/CPacketManager.h"
#include "MemoryLog.h"
#include "OldPacketInternal.h"

namespace Tavemo {
namespace Memory {

namespace {

const size_t kRecordSize = sizeof(OldPacketInternal);
const size_t kRecordAlign = alignof(OldPacketInternal);

// x rounded up to a multiple of the power of two a; false on overflow.
bool roundUp(size_t x, size_t a, size_t* out)
{
    // Checks that x + a - 1 fits. For x = 100 and a = 16 the sum is 115, and clearing the low four
    // bits gives 112.
    if (x > SIZE_MAX - (a - 1))
        return false;
    *out = (x + a - 1) & ~(a - 1);
    return true;
}

// Bytes for the extension area and the record behind it, with room to put the
// record at its natural alignment at the end (the packet manager's alignment
// may be smaller). The extension size is at most 255, so nothing overflows
// unless the alignment is absurd.
bool trailerSize(size_t extSize, size_t alignment, size_t* out)
{
    // The extra kRecordAlign - 1 bytes let placeRecord move the record down to an aligned address.
    // If the record took 200 bytes at alignment 8, an extension of 10 with a manager alignment of
    // 16 would need 217 bytes, rounded up to 224.
    return roundUp(extSize + kRecordSize + kRecordAlign - 1, alignment, out);
}

// Builds the record in the last bytes before `end`, aligned for it.
OldPacketInternal* placeRecord(uint8_t* end, OldPacketInternal::Origin origin, OldPacketInternal::Home home,
                               void* block)
{
    // Rounding down costs at most kRecordAlign - 1 bytes, which trailerSize has set aside, so the
    // record cannot run into the extension area before it.
    const uintptr_t at = (reinterpret_cast<uintptr_t>(end) - kRecordSize) & ~(uintptr_t(kRecordAlign) - 1);
    return new (reinterpret_cast<void*>(at)) OldPacketInternal(origin, home, block);
}

// The record keeps the extension size in one byte, where 256 would turn into 0, so larger sizes
// are refused before any memory is taken.
bool extensionSizeValid(size_t extSize)
{
    if (extSize <= PacketInternal::kMaxExtSize)
        return true;
    Baskel::printWarn("[%s:%d] tid:%d, PacketInternal::create() extension size(%zu) is invalid!! at most %zu\n",
                      MEMORY_LOG_WHERE, extSize, PacketInternal::kMaxExtSize);
    return false;
}

PacketInternal* createFromManager(size_t size, size_t extSize)
{
    CPacketManager* manager = CPacketManager::instance();
    size_t trailer = 0;
    switch (manager->policy()) {
    case CPacketManager::POLICY_SYSTEM:
    case CPacketManager::POLICY_POOL: {
        size_t dataBytes = 0;
        void* block = nullptr;
        size_t granted = 0;
        // Each sum is checked before it is used. If one would overflow, block stays null and the
        // request fails just like one that finds no memory.
        if (trailerSize(extSize, manager->alignment(), &trailer) && roundUp(size, manager->alignment(), &dataBytes) &&
            dataBytes <= SIZE_MAX - trailer) {
            granted = dataBytes + trailer;
            block = manager->allocateGranted(&granted);
        }
        if (block == nullptr) {
            Baskel::printInfo("PacketInternal::create(): NO enough, need size(%zu) ext(%zu)\n", size, extSize);
            return nullptr;
        }
        uint8_t* start = static_cast<uint8_t*>(block);
        // The record goes to the end of what was granted, not of what was asked for, so the
        // surplus becomes data capacity. With a trailer of 224 bytes, a request for 1000 at
        // alignment 16 asks for 1232; if 2048 are granted, the capacity is 1824.
        OldPacketInternal* record = placeRecord(start + granted, OldPacketInternal::ORIGIN_MANAGER,
                                                OldPacketInternal::HOME_MANAGER_BLOCK, block);
        record->m_data = start;
        record->m_size = size;
        record->m_capacity = granted - trailer;
        record->m_ext = start + granted - trailer;
        record->m_extSize = uint8_t(extSize);
        return record;
    }
    // Only the data comes from the manager here, so the trailer takes nothing from the data's
    // grant. For size 0 the manager is not asked at all: data stays null, the capacity is 0 and
    // putBuffer accepts nothing.
    case CPacketManager::POLICY_POOL_DATA: {
        if (!trailerSize(extSize, manager->alignment(), &trailer)) {
            Baskel::printInfo("PacketInternal::create(): NO enough, need size(%zu) ext(%zu)\n", size, extSize);
            return nullptr;
        }
        void* data = nullptr;
        size_t granted = 0;
        if (size > 0) {
            granted = size;
            data = manager->allocateGranted(&granted);
            if (data == nullptr) {
                Baskel::printInfo("PacketInternal::create(): 2 NO enough, need size(%zu) ext(%zu)\n", size, extSize);
                return nullptr;
            }
        }
        void* block = std::malloc(trailer);
        if (block == nullptr) {
            // No record exists yet to own the data, so it has to be given back here.
            manager->free(data);
            Baskel::printError("[%s:%d] tid:%d, PacketInternal::create(): malloc failured! size(%zu)\n",
                               MEMORY_LOG_WHERE, trailer);
            return nullptr;
        }
        OldPacketInternal* record = placeRecord(static_cast<uint8_t*>(block) + trailer,
                                                OldPacketInternal::ORIGIN_MANAGER,
                                                OldPacketInternal::HOME_RUNTIME_BLOCK, block);
        record->m_data = static_cast<uint8_t*>(data);
        record->m_size = size;
        record->m_capacity = granted;
        record->m_ext = static_cast<uint8_t*>(block);
        record->m_extSize = uint8_t(extSize);
        return record;
    }
    default:
        Baskel::printDebug("tracepoint:\n");
        return nullptr;
    }
}

// A C-runtime block of extSize bytes, or null for none; false when it could not be had.
bool allocateExtension(size_t extSize, uint8_t** ext)
{
    *ext = nullptr;
    if (extSize == 0)
        return true;
    *ext = static_cast<uint8_t*>(std::malloc(extSize));
    if (*ext != nullptr)
        return true;
    Baskel::printError("[%s:%d] tid:%d, PacketInternal::create(): malloc failured! size(%zu)\n", MEMORY_LOG_WHERE,
                       extSize);
    return false;
}

// Makes a record for storage that does not come from the manager. m_data stays null for the caller
// to fill in, and destroy() frees the extension separately from the record.
OldPacketInternal* newRecordWithExtension(OldPacketInternal::Origin origin, size_t extSize)
{
    uint8_t* ext = nullptr;
    if (!allocateExtension(extSize, &ext))
        return nullptr;
    OldPacketInternal* record = new (std::nothrow) OldPacketInternal(origin, OldPacketInternal::HOME_OWN, nullptr);
    if (record == nullptr) {
        // The extension was allocated first and would leak if the record cannot be had.
        std::free(ext);
        Baskel::printError("[%s:%d] tid:%d, PacketInternal::create(): malloc failured! size(%zu)\n", MEMORY_LOG_WHERE,
                           kRecordSize);
        return nullptr;
    }
    record->m_ext = ext;
    record->m_extSize = uint8_t(extSize);
    return record;
}

}  // namespace

PacketInternal* PacketInternal::create(size_t size, size_t extSize)
{
    if (!extensionSizeValid(extSize))
        return nullptr;
    try {
        return createFromManager(size, extSize);
    } catch (const std::bad_alloc&) {
        // Building the manager on first use can run out of memory.
        Baskel::printError("[%s:%d] tid:%d, PacketInternal::create(): malloc failured! size(%zu)\n", MEMORY_LOG_WHERE,
                           size);
        return nullptr;
    }
}

PacketInternal* PacketInternal::create(const CPacket& parent, size_t offset, size_t size, size_t extSize)
{
    PacketInternal* source = parent.m_internal;
    // A window must lie within the parent's size at this moment, not its capacity. With a parent
    // size of 100, offset 60 allows at most 40 bytes, and offset 100 is refused even for size 0. A
    // later resize of the parent leaves the window as it is.
    const size_t parentSize = source ? source->size() : 0;
    // Written so that no sum can wrap: offset + size <= parentSize.
    if (source == nullptr || offset >= parentSize || size > parentSize - offset || source->getBuffer() == nullptr) {
        Baskel::printWarn(
            "[%s:%d] tid:%d, PacketInternal::create() offset or size is invalid!! huge_size(%zu), offset(%zu), "
            "size(%zu)\n",
            MEMORY_LOG_WHERE, parentSize, offset, size);
        return nullptr;
    }
    if (!extensionSizeValid(extSize))
        return nullptr;

    size_t trailer = 0;
    void* block = nullptr;
    try {
        if (trailerSize(extSize, CPacketManager::instance()->alignment(), &trailer))
            block = std::malloc(trailer);
    } catch (const std::bad_alloc&) {
        // Building the manager on first use can run out of memory.
        block = nullptr;
    }
    // Reached both when malloc fails and when the trailer size would overflow; in the second case
    // the log shows size 0.
    if (block == nullptr) {
        Baskel::printError("[%s:%d] tid:%d, PacketInternal::create(): malloc failured! size(%zu)\n", MEMORY_LOG_WHERE,
                           trailer);
        return nullptr;
    }
    OldPacketInternal* record = placeRecord(static_cast<uint8_t*>(block) + trailer, OldPacketInternal::ORIGIN_WINDOW,
                                            OldPacketInternal::HOME_RUNTIME_BLOCK, block);
    // The offset counts from the direct parent, so the address is taken before source may be
    // replaced below. Offset 10 in a window that starts at byte 100 of its storage points to byte
    // 110.
    record->m_data = source->getBuffer() + offset;
    record->m_size = size;
    // Capacity equal to size keeps putBuffer and resize from reaching the parent's bytes behind
    // the window.
    record->m_capacity = size;
    record->m_ext = static_cast<uint8_t*>(block);
    record->m_extSize = uint8_t(extSize);

    // A window of a window holds the storage that owns the bytes, so that
    // chains of windows never nest their releases.
    OldPacketInternal* sourceRecord = dynamic_cast<OldPacketInternal*>(source);
    // One step up is enough: windows are made here, so the parent of a window is itself not a
    // window.
    if (sourceRecord != nullptr && sourceRecord->m_origin == OldPacketInternal::ORIGIN_WINDOW)
        source = sourceRecord->m_parent;
    // Taken after the last point of failure, so no error path has to return this reference.
    source->addRef();
    record->m_parent = source;
    return record;
}

// Wraps the buffer without copying it, so it must stay valid until the release callback runs. When
// null is returned the callback has not been called, and the buffer is still the caller's to free.
PacketInternal* PacketInternal::create(void* data, size_t size, size_t extSize, const PacketReleaseProc& release)
{
    // A null pointer is accepted with size 0, which gives a packet without data.
    if (data == nullptr && size > 0) {
        Baskel::printWarn("[%s:%d] tid:%d, PacketInternal::create() null buffer of size(%zu)!!\n", MEMORY_LOG_WHERE,
                          size);
        return nullptr;
    }
    if (!extensionSizeValid(extSize))
        return nullptr;
    OldPacketInternal* record = newRecordWithExtension(OldPacketInternal::ORIGIN_CALLER, extSize);
    if (record == nullptr)
        return nullptr;
    record->m_data = static_cast<uint8_t*>(data);
    record->m_size = size;
    record->m_capacity = size;
    record->m_release = release;
    return record;
}

PacketInternal* PacketInternal::create(size_t capacity, const PacketAdoptReleaseProc& release, void* userArg,
                                       size_t extSize)
{
    if (!extensionSizeValid(extSize))
        return nullptr;
    OldPacketInternal* record = newRecordWithExtension(OldPacketInternal::ORIGIN_CALLER, extSize);
    if (record == nullptr)
        return nullptr;
    // This flag makes putBuffer take over a pointer instead of copying, and makes destroy() use
    // m_adoptRelease.
    record->m_adopt = 1;
    // The size starts at the promised capacity; the putBuffer that brings the buffer sets it to
    // the length supplied, cut to the capacity.
    record->m_size = capacity;
    record->m_capacity = capacity;
    record->m_adoptRelease = release;
    record->m_userArg = userArg;
    return record;
}

}  // namespace Memory
}  // namespace Tavemo
