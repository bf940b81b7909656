// Packet handle of the media libraries: a small value object that refers to
// reference-counted packet storage, so that a block of stream data can be
// handed between the parsing, conversion and packaging libraries and queued
// without copying. Copies share the storage; the last handle frees it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Memory/PacketInternal.h"

namespace Tavemo {
namespace Memory {

class CPacket {
public:
    // Largest extension area a packet can carry (its size is kept in 8 bits).
    static const size_t kMaxExtSize = PacketInternal::kMaxExtSize;

    // Empty packet: valid() is false.
    CPacket();

    // Storage from the packet manager. The packet's size is `size` (bytes not
    // initialised) and its capacity at least `size`; a caller that fills it
    // with putBuffer first calls resize(0).
    CPacket(size_t size, size_t extSize);

    // Window of `size` bytes starting `offset` bytes into the parent's data.
    // The window shares the parent's bytes and keeps them alive; it is empty
    // unless offset < parent.size() and size <= parent.size() - offset.
    CPacket(const CPacket& parent, size_t offset, size_t size, size_t extSize);

    // Wraps a caller's buffer of `size` bytes. When the last handle goes,
    // `release` (unless empty) is called once with (data, size). When the
    // packet cannot be made (it stays empty) the callback is never called and
    // the buffer stays the caller's.
    CPacket(void* data, size_t size, const PacketReleaseProc& release);
    CPacket(void* data, size_t size, size_t extSize, const PacketReleaseProc& release);

    // Adopting storage: no data until putBuffer supplies a buffer of at least
    // `capacity` bytes; size and capacity start at `capacity`. When the last
    // handle goes and a buffer was supplied, `release` (unless empty) is
    // called once with (userArg, capacity).
    CPacket(size_t capacity, const PacketAdoptReleaseProc& release, void* userArg, size_t extSize);

    CPacket(const CPacket& other);
    CPacket& operator=(const CPacket& other);
    virtual ~CPacket();

    bool valid() const { return m_internal != nullptr; }
    size_t size() const;
    size_t capacity() const;
    uint8_t* getBuffer() const;
    // Copies at most capacity() - size() bytes behind the used ones; answers
    // how many it took (0 for an empty packet).
    size_t putBuffer(const void* data, size_t length);
    // Sets the size; false (size unchanged) when n exceeds the capacity.
    bool resize(size_t n);
    uint8_t* getExtBuffer() const;
    size_t getExtSize() const;
    // Releases the storage; the packet becomes empty.
    void clear();

private:
    // Windows take a reference on their parent's storage.
    friend class PacketInternal;

    PacketInternal* m_internal;
};

}  // namespace Memory
}  // namespace Tavemo
