#include "CLogicBuffer.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

#include "LQErrorCode.h"

namespace Tavemo {
namespace Lindqual {

namespace {

constexpr size_t kFirstCapacity = 0x4000;
// Room the store keeps beyond what a call needs when it grows (up to three
// times that), so that the kept tail is moved to the front only now and
// then; beyond it the store grows by half.
constexpr size_t kSlack = 0x80000;

}  // namespace

int CLogicBuffer::Init(int /*size*/)
{
    if (m_capacity == 0) {
        m_store.reset(new (std::nothrow) uint8_t[kFirstCapacity]);
        if (!m_store) {
            return LQ_OUT_OF_MEMORY;
        }
        m_capacity = kFirstCapacity;
    }
    return LQ_SUCCESS;
}

int CLogicBuffer::MakeRoom(size_t length)
{
    if (m_capacity - m_end >= length) {
        return LQ_SUCCESS;
    }
    const size_t kept = m_end - m_begin;
    const size_t needed = kept + length;
    if (needed + kept / 2 <= m_capacity) {
        // After the move the store has room for at least half the kept bytes
        // beyond this call's, so the kept bytes move once per that much new
        // input at most: moving stays linear in the input (a few bytes moved
        // per byte taken) however the blocks are cut, and rare while the
        // kept tail is small. A store of half again the largest tail will do:
        // the tail of a frame of megabytes does not hold twice its size.
        std::memmove(m_store.get(), m_store.get() + m_begin, kept);
    } else {
        const size_t capacity = std::max(
            {needed + needed / 2, needed + std::min(needed * 3, kSlack), m_capacity + m_capacity / 2, kFirstCapacity});
        std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[capacity]);
        if (!block) {
            return LQ_OUT_OF_MEMORY;
        }
        if (kept > 0) {
            std::memcpy(block.get(), m_store.get() + m_begin, kept);
        }
        m_store = std::move(block);
        m_capacity = capacity;
    }
    m_begin = 0;
    m_end = kept;
    return LQ_SUCCESS;
}

int CLogicBuffer::InputPacket(const Memory::CPacket& /*packet*/)
{
    return -1;
}

int CLogicBuffer::CommitTail()
{
    DropLent();
    m_consumedTotal += static_cast<uint64_t>(m_keepFrom);
    m_begin += static_cast<size_t>(m_keepFrom);
    m_keepFrom = 0;
    if (m_begin == m_end) {
        m_begin = 0;
        m_end = 0;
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
    const uintptr_t storeBegin = reinterpret_cast<uintptr_t>(m_store.get());
    if (length > 0 && m_store && from >= storeBegin && from < storeBegin + m_capacity) {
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
    const size_t kept = m_end - m_begin;
    if (static_cast<uint64_t>(kept) + static_cast<uint64_t>(length) > static_cast<uint64_t>(INT_MAX)) {
        return LQ_BUFFER_OVERFLOW;
    }
    if (MakeRoom(static_cast<size_t>(length)) != LQ_SUCCESS) {
        return LQ_OUT_OF_MEMORY;
    }
    if (length > 0) {
        std::memcpy(m_store.get() + m_end, data, static_cast<size_t>(length));
        m_end += static_cast<size_t>(length);
    }
    m_hasInput = true;
    return LQ_SUCCESS;
}

uint8_t* CLogicBuffer::InputSpace(int length)
{
    CommitTail();
    if (length <= 0) {
        return nullptr;
    }
    const size_t kept = m_end - m_begin;
    if (static_cast<uint64_t>(kept) + static_cast<uint64_t>(length) > static_cast<uint64_t>(INT_MAX) ||
        MakeRoom(static_cast<size_t>(length)) != LQ_SUCCESS) {
        return nullptr;
    }
    m_lent = static_cast<size_t>(length);
    return m_store.get() + m_end;
}

int CLogicBuffer::CommitInput(int length)
{
    const size_t lent = m_lent;
    DropLent();
    if (length < 0 || static_cast<size_t>(length) > lent || lent == 0) {
        return LQ_BAD_PARAMETER;
    }
    m_end += static_cast<size_t>(length);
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
    return m_store.get() + m_begin + pos;
}

int CLogicBuffer::GetPacketList(int /*pos*/, int /*length*/, std::deque<Memory::CPacket>* /*out*/)
{
    return -1;
}

int CLogicBuffer::GetSize() const
{
    return static_cast<int>(m_end - m_begin);
}

int CLogicBuffer::GetCapacity() const
{
    return static_cast<int>(std::min<size_t>(m_capacity - m_begin, INT_MAX));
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
    m_begin = 0;
    m_end = 0;
    m_lent = 0;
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
    *data = remain > 0 ? m_store.get() + m_begin + m_keepFrom : nullptr;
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
