// Packet storage record. Where it lives depends on its origin:
// - packet-manager block, system and pool policies: one block holds the data
//   area, then the extension area, then the record at its end;
// - packet-manager data, pool-for-data policy, and windows: a C-runtime block
//   holds the extension area followed by the record;
// - a caller's buffer and adopting storage: the record on its own and a
//   separate C-runtime block for the extension area.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "Memory/PacketInternal.h"

namespace Tavemo {
namespace Memory {

class OldPacketInternal final : public PacketInternal {
public:
    enum Origin : uint8_t {
        ORIGIN_MANAGER = 0,   // block from the packet manager
        ORIGIN_WINDOW = 1,    // range of a parent packet's data
        ORIGIN_CALLER = 2,    // caller's buffer with a release callback
    };

    // Where the record and the extension area live, which decides how
    // destroy() gives them back.
    enum Home : uint8_t {
        HOME_MANAGER_BLOCK,   // inside the manager's block with the data
        HOME_RUNTIME_BLOCK,   // at the end of a C-runtime block, after the extension
        HOME_OWN,             // allocated on its own; the extension separately
    };

    OldPacketInternal(Origin origin, Home home, void* block);

    void destroy() override;
    int32_t addRef() override;
    int32_t release() override;
    size_t putBuffer(const void* data, size_t length) override;
    uint8_t* getBuffer() override { return m_data; }
    size_t size() override { return m_size; }
    bool resize(size_t n) override;
    size_t capacity() override { return m_capacity; }
    uint8_t* getExtBuffer() override { return m_extSize ? m_ext : nullptr; }
    size_t getExtSize() override { return m_extSize; }

    // The fields are set by the creation functions.
    std::atomic<int32_t> m_refCount{1};
    uint8_t* m_data = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
    uint8_t* m_ext = nullptr;
    uint8_t m_extSize = 0;
    uint8_t m_origin;
    // Origin 1: the storage whose data the window shows; one reference held.
    PacketInternal* m_parent = nullptr;
    // Origin 2: called with (data, wrapped length) when the storage is freed.
    PacketReleaseProc m_release;
    // Adopting storage: the data pointer arrives through putBuffer.
    uint8_t m_adopt = 0;
    PacketAdoptReleaseProc m_adoptRelease;
    void* m_userArg = nullptr;

    uint8_t m_home;
    // The manager's block (HOME_MANAGER_BLOCK) or the C-runtime block
    // (HOME_RUNTIME_BLOCK) that holds this record.
    void* m_block;

private:
    ~OldPacketInternal() override = default;
};

}  // namespace Memory
}  // namespace Tavemo
