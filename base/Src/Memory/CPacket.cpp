/*
 * A handle to packet storage that is shared by reference count. Constructors take the storage from
 * PacketInternal::create, copies add a reference, and assignment, clear and destruction give one
 * back. Copies see the same bytes and the same size, so a resize through one handle shows in the
 * others. An empty handle is valid: its accessors answer 0, null or false.
 */
#include "Memory/CPacket.h"

namespace Tavemo {
namespace Memory {

CPacket::CPacket() : m_internal(nullptr) {}

// If the storage cannot be had, the handle is simply empty.
CPacket::CPacket(size_t size, size_t extSize) : m_internal(PacketInternal::create(size, extSize)) {}

CPacket::CPacket(const CPacket& parent, size_t offset, size_t size, size_t extSize)
    : m_internal(PacketInternal::create(parent, offset, size, extSize))
{
}

CPacket::CPacket(void* data, size_t size, const PacketReleaseProc& release)
    : m_internal(PacketInternal::create(data, size, 0, release))
{
}

CPacket::CPacket(void* data, size_t size, size_t extSize, const PacketReleaseProc& release)
    : m_internal(PacketInternal::create(data, size, extSize, release))
{
}

// The first putBuffer supplies the data pointer. Until then getBuffer gives null although size
// already reports the capacity.
CPacket::CPacket(size_t capacity, const PacketAdoptReleaseProc& release, void* userArg, size_t extSize)
    : m_internal(PacketInternal::create(capacity, release, userArg, extSize))
{
}

CPacket::CPacket(const CPacket& other) : m_internal(other.m_internal)
{
    if (m_internal)
        m_internal->addRef();
}

CPacket& CPacket::operator=(const CPacket& other)
{
    // Handles to the same storage, self-assignment included, leave the count alone. Otherwise the
    // new storage is in place before the old is released, because that release may run a caller's
    // callback.
    if (m_internal != other.m_internal) {
        PacketInternal* old = m_internal;
        m_internal = other.m_internal;
        if (m_internal)
            m_internal->addRef();
        if (old)
            old->release();
    }
    return *this;
}

CPacket::~CPacket()
{
    if (m_internal)
        m_internal->release();
}

size_t CPacket::size() const
{
    return m_internal ? m_internal->size() : 0;
}

size_t CPacket::capacity() const
{
    return m_internal ? m_internal->capacity() : 0;
}

uint8_t* CPacket::getBuffer() const
{
    return m_internal ? m_internal->getBuffer() : nullptr;
}

size_t CPacket::putBuffer(const void* data, size_t length)
{
    return m_internal ? m_internal->putBuffer(data, length) : 0;
}

bool CPacket::resize(size_t n)
{
    return m_internal ? m_internal->resize(n) : false;
}

uint8_t* CPacket::getExtBuffer() const
{
    return m_internal ? m_internal->getExtBuffer() : nullptr;
}

size_t CPacket::getExtSize() const
{
    return m_internal ? m_internal->getExtSize() : 0;
}

void CPacket::clear()
{
    // Emptied first, so a release callback that reaches this handle finds no dying storage.
    PacketInternal* old = m_internal;
    m_internal = nullptr;
    if (old)
        old->release();
}

}  // namespace Memory
}  // namespace Tavemo
