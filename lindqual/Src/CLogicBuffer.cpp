#include "CLogicBuffer.h"

#include <algorithm>
#include <climits>
#include <new>

#include "LQErrorCode.h"

namespace Tavemo {
namespace Lindqual {

int CLogicBuffer::Init(int /*size*/)
{
    try {
        m_store.reserve(0x4000);
    } catch (const std::bad_alloc&) {
        return LQ_OUT_OF_MEMORY;
    }
    return LQ_SUCCESS;
}

int CLogicBuffer::InputPacket(const Memory::CPacket& /*packet*/)
{
    return -1;
}

int CLogicBuffer::CommitTail()
{
    m_consumedTotal += static_cast<uint64_t>(m_keepFrom);
    m_begin += static_cast<size_t>(m_keepFrom);
    m_keepFrom = 0;
    const size_t kept = m_store.size() - m_begin;
    if (kept == 0) {
        m_store.clear();
        m_begin = 0;
    } else if (m_begin >= kept) {
        // Moving costs no more than the bytes just dropped, so compaction
        // stays linear in the input however the blocks are cut.
        m_store.erase(m_store.begin(), m_store.begin() + static_cast<std::ptrdiff_t>(m_begin));
        m_begin = 0;
    }
    return LQ_SUCCESS;
}

int CLogicBuffer::InputData(const uint8_t* data, int length)
{
    if (data == nullptr) {
        return LQ_OUT_OF_MEMORY;
    }
    if (length < 0) {
        return LQ_BAD_PARAMETER;
    }
    const uintptr_t from = reinterpret_cast<uintptr_t>(data);
    const uintptr_t storeBegin = reinterpret_cast<uintptr_t>(m_store.data());
    if (length > 0 && from >= storeBegin && from < storeBegin + m_store.capacity()) {
        // The block lies in our own store (a caller handing back what
        // GetRemainData showed): copy it out before the store changes.
        try {
            const std::vector<uint8_t> own(data, data + length);
            return CommitAndAppend(own.data(), length);
        } catch (const std::bad_alloc&) {
            return LQ_OUT_OF_MEMORY;
        }
    }
    return CommitAndAppend(data, length);
}

int CLogicBuffer::CommitAndAppend(const uint8_t* data, int length)
{
    CommitTail();
    const size_t kept = m_store.size() - m_begin;
    if (static_cast<uint64_t>(kept) + static_cast<uint64_t>(length) > static_cast<uint64_t>(INT_MAX)) {
        return LQ_BUFFER_OVERFLOW;
    }
    try {
        if (m_begin > 0 && m_store.size() + static_cast<size_t>(length) > m_store.capacity()) {
            // The store must move anyway: leave the dropped bytes behind.
            m_store.erase(m_store.begin(), m_store.begin() + static_cast<std::ptrdiff_t>(m_begin));
            m_begin = 0;
        }
        m_store.insert(m_store.end(), data, data + length);
    } catch (const std::bad_alloc&) {
        return LQ_OUT_OF_MEMORY;
    }
    m_hasInput = true;
    return LQ_SUCCESS;
}

int CLogicBuffer::GetPacket(int /*pos*/, int /*length*/, Memory::CPacket* /*out*/)
{
    return 0;
}

uint8_t* CLogicBuffer::GetData(int pos, int length)
{
    if (!m_hasInput || !IsValidRange(pos, length)) {
        return nullptr;
    }
    return m_store.data() + m_begin + pos;
}

int CLogicBuffer::GetPacketList(int /*pos*/, int /*length*/, std::deque<Memory::CPacket>* /*out*/)
{
    return -1;
}

int CLogicBuffer::GetSize() const
{
    return static_cast<int>(m_store.size() - m_begin);
}

int CLogicBuffer::GetCapacity() const
{
    return static_cast<int>(std::min<size_t>(m_store.capacity() - m_begin, INT_MAX));
}

uint8_t CLogicBuffer::GetByte(int pos)
{
    if (!IsValidPos(pos)) {
        return 0;
    }
    return m_store[m_begin + static_cast<size_t>(pos)];
}

int CLogicBuffer::Clear()
{
    m_store.clear();
    m_begin = 0;
    m_keepFrom = 0;
    m_hasInput = false;
    m_bodyPos = 0;
    m_framePos = 0;
    m_consumedTotal = 0;
    return LQ_SUCCESS;
}

int CLogicBuffer::Consume(int pos)
{
    if (!m_hasInput) {
        return LQ_OUT_OF_MEMORY;
    }
    if (pos < 0 || pos > GetSize()) {
        return LQ_BAD_PARAMETER;
    }
    m_keepFrom = pos;
    return LQ_SUCCESS;
}

bool CLogicBuffer::IsValidPos(int pos) const
{
    return pos >= 0 && pos < GetSize();
}

bool CLogicBuffer::IsValidEnd(int pos) const
{
    return pos >= 0 && pos <= GetSize();
}

bool CLogicBuffer::IsValidRange(int pos, int length) const
{
    return IsValidPos(pos) && IsValidEnd(length) &&
           static_cast<int64_t>(pos) + length <= GetSize();
}

int CLogicBuffer::GetRemainData(uint8_t** data, int* length)
{
    if (data == nullptr || length == nullptr) {
        return LQ_BAD_PARAMETER;
    }
    const int remain = GetSize() - m_keepFrom;
    *data = remain > 0 ? m_store.data() + m_begin + m_keepFrom : nullptr;
    *length = remain;
    return LQ_SUCCESS;
}

int CLogicBuffer::SetFramePos(int bodyPos, int framePos)
{
    m_bodyPos = bodyPos;
    m_framePos = framePos;
    return LQ_SUCCESS;
}

int CLogicBuffer::GetFramePos(int64_t* bodyFilePos, int64_t* frameFilePos)
{
    if (bodyFilePos != nullptr) {
        *bodyFilePos = m_bodyPos + static_cast<int64_t>(m_consumedTotal);
    }
    if (frameFilePos != nullptr) {
        *frameFilePos = m_framePos + static_cast<int64_t>(m_consumedTotal);
    }
    return LQ_SUCCESS;
}

}  // namespace Lindqual
}  // namespace Tavemo
