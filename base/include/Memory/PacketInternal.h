// Storage interface behind CPacket, and the functions that create storage of
// each origin. Storage is reference counted: it is created with count 1 and
// frees itself (and its memory, according to its origin) when release()
// brings the count to 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Baskel3/TFunction.h"

namespace Tavemo {
namespace Memory {

class CPacket;

// Called with (data, size) when a wrapped caller's buffer is no longer used.
typedef Baskel::TFunction2<void, void*, size_t> PacketReleaseProc;
// Called with (user argument, capacity) when adopted storage is freed.
typedef Baskel::TFunction2<void, void*, size_t> PacketAdoptReleaseProc;

class PacketInternal {
public:
    static const size_t kMaxExtSize = 255;

    // Frees the record and its memory; run when the count reaches 0.
    virtual void destroy() = 0;
    // Atomic increment; answers the new count.
    virtual int32_t addRef() = 0;
    // Atomic decrement, destroy() at 0; answers the new count.
    virtual int32_t release() = 0;
    virtual size_t putBuffer(const void* data, size_t length) = 0;
    virtual uint8_t* getBuffer() = 0;
    virtual size_t size() = 0;
    virtual bool resize(size_t n) = 0;
    virtual size_t capacity() = 0;
    // Null when the extension size is 0.
    virtual uint8_t* getExtBuffer() = 0;
    virtual size_t getExtSize() = 0;

    // Each answers new storage with count 1, or null after one log line.
    // Storage from the packet manager.
    static PacketInternal* create(size_t size, size_t extSize);
    // Window into the parent's data; holds a reference on the parent's storage.
    static PacketInternal* create(const CPacket& parent, size_t offset, size_t size, size_t extSize);
    // A caller's buffer with a release callback.
    static PacketInternal* create(void* data, size_t size, size_t extSize, const PacketReleaseProc& release);
    // Adopting storage: the data pointer arrives later through putBuffer.
    static PacketInternal* create(size_t capacity, const PacketAdoptReleaseProc& release, void* userArg,
                                  size_t extSize);

protected:
    PacketInternal() = default;
    virtual ~PacketInternal() = default;
    PacketInternal(const PacketInternal&) = delete;
    PacketInternal& operator=(const PacketInternal&) = delete;
};

}  // namespace Memory
}  // namespace Tavemo
