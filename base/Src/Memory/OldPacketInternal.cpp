/*
 * Runs a packet's storage from its first reference to its last: it counts holders, appends data,
 * sets the size and gives the memory back. The release that brings the count to zero calls
 * destroy(), which picks the way back by adoption, then origin, then home. The record may lie
 * inside the block to be freed, so what is still needed is copied out before the record ends. The
 * count is atomic but data and size are not, so threads that write to one packet must take turns.
 */
#include "OldPacketInternal.h"

#include <cstdlib>

#include "Baskel3/Assertion.h"
#include "Memory/CPacketManager.h"

namespace Tavemo {
namespace Memory {

OldPacketInternal::OldPacketInternal(Origin origin, Home home, void* block)
    : m_origin(origin), m_home(home), m_block(block)
{
}

int32_t OldPacketInternal::addRef()
{
    // Relaxed order is enough because the caller already holds a reference.
    return m_refCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

int32_t OldPacketInternal::release()
{
    // acq_rel: every write through any handle happens before the storage is freed.
    const int32_t count = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0)
        destroy();
    return count;
}

size_t OldPacketInternal::putBuffer(const void* data, size_t length)
{
    if (m_adopt) {
        // The first buffer supplied is the storage; the size never exceeds
        // the capacity it was promised to hold.
        if (m_data != nullptr || data == nullptr)
            return 0;
        m_data = static_cast<uint8_t*>(const_cast<void*>(data));
        m_size = length < m_capacity ? length : m_capacity;
        return m_size;
    }
    if (data == nullptr || m_data == nullptr)
        return 0;
    // Appends behind the current size and cuts off what does not fit: with capacity 100 and size
    // 90, 25 bytes are cut to 10. Storage from the manager starts with its size at the requested
    // length, so resize(0) is needed before filling it from the start.
    const size_t room = m_capacity - m_size;
    const size_t n = length < room ? length : room;
    if (n > 0) {
        CPacketManager::instance()->copy(m_data + m_size, data, n);
        m_size += n;
    }
    return n;
}

bool OldPacketInternal::resize(size_t n)
{
    if (n > m_capacity)
        return false;
    // Nothing is moved or cleared; growing shows whatever the bytes held before.
    m_size = n;
    return true;
}

void OldPacketInternal::destroy()
{
    // Adopting storage also has ORIGIN_CALLER, so it must be told apart before the switch. Its
    // callback gets the user argument and the capacity, and is skipped if no buffer arrived.
    if (m_adopt) {
        std::free(m_ext);
        if (m_data != nullptr && !m_adoptRelease.empty())
            m_adoptRelease(m_userArg, m_capacity);
        delete this;
        return;
    }
    switch (m_origin) {
    case ORIGIN_WINDOW: {
        // Both pointers are read before the destructor ends the record that holds them.
        PacketInternal* parent = m_parent;
        void* block = m_block;
        this->~OldPacketInternal();
        std::free(block);
        if (parent != nullptr)
            parent->release();
        return;
    }
    case ORIGIN_CALLER: {
        // The wrapped length, which a resize does not change.
        if (!m_release.empty())
            m_release(m_data, m_capacity);
        uint8_t* ext = m_ext;
        delete this;
        std::free(ext);
        return;
    }
    case ORIGIN_MANAGER: {
        CPacketManager* manager = CPacketManager::instance();
        void* block = m_block;
        // Here data, extension and record share one block and go with one free. In the other case
        // the data is the manager's and the rest is a C-runtime block; a packet of size 0 has no
        // data to return.
        if (m_home == HOME_MANAGER_BLOCK) {
            this->~OldPacketInternal();
            manager->free(block);
        } else {
            uint8_t* data = m_data;
            this->~OldPacketInternal();
            if (data != nullptr)
                manager->free(data);
            std::free(block);
        }
        return;
    }
    default:
        Baskel::assertionFailedWithMessage("false", "PacketInternal::destroy(): unreachable!\n", __PRETTY_FUNCTION__,
                                           __FILE__, __LINE__);
    }
}

}  // namespace Memory
}  // namespace Tavemo
