#include "CPacketBuffer.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "LQErrorCode.h"

namespace Tavemo {
namespace Lindqual {

int CPacketBuffer::Init(int /*size*/)
{
    return LQ_SUCCESS;
}

int CPacketBuffer::InputPacket(const Memory::CPacket& packet)
{
    if (!packet.valid() || packet.size() == 0) {
        return LQ_SUCCESS;
    }
    // Positions are ints: the queue never holds more than 2^31 - 1 bytes.
    if (m_total + static_cast<int64_t>(packet.size()) > INT_MAX) {
        return LQ_BUFFER_OVERFLOW;
    }
    try {
        m_packets.push_back(packet);
    } catch (const std::bad_alloc&) {
        return LQ_OUT_OF_MEMORY;
    }
    m_total += static_cast<int64_t>(packet.size());
    return LQ_SUCCESS;
}

int CPacketBuffer::InputData(const uint8_t* /*data*/, int /*length*/)
{
    return -1;
}

bool CPacketBuffer::Locate(int pos, size_t* index, int64_t* first)
{
    if (pos < 0) {
        return false;
    }
    int64_t start = 0;
    for (size_t i = 0; i < m_packets.size(); ++i) {
        const int64_t length = static_cast<int64_t>(m_packets[i].size());
        if (pos < start + length) {
            *index = i;
            *first = start;
            return true;
        }
        start += length;
    }
    return false;
}

int CPacketBuffer::GetPacket(int pos, int length, Memory::CPacket* out)
{
    if (out == nullptr || !IsValidRange(pos, length)) {
        return -1;
    }
    Memory::CPacket copy(static_cast<size_t>(length), 0);
    if (!copy.valid() || copy.size() < static_cast<size_t>(length)) {
        return LQ_OUT_OF_MEMORY;
    }
    uint8_t* dst = copy.getBuffer();
    size_t index = 0;
    int64_t first = 0;
    int64_t done = 0;
    if (length > 0 && Locate(pos, &index, &first)) {
        int64_t offset = pos - first;
        for (; index < m_packets.size() && done < length; ++index, offset = 0) {
            const int64_t avail = static_cast<int64_t>(m_packets[index].size()) - offset;
            const int64_t take = std::min<int64_t>(avail, length - done);
            std::memcpy(dst + done, m_packets[index].getBuffer() + offset, static_cast<size_t>(take));
            done += take;
        }
    }
    *out = copy;
    return LQ_SUCCESS;
}

uint8_t* CPacketBuffer::GetData(int /*pos*/, int /*length*/)
{
    return nullptr;
}

int CPacketBuffer::GetPacketList(int pos, int length, std::deque<Memory::CPacket>* out)
{
    if (out == nullptr || !IsValidRange(pos, length)) {
        return -1;
    }
    size_t index = 0;
    int64_t first = 0;
    if (length == 0 || !Locate(pos, &index, &first)) {
        return LQ_SUCCESS;
    }
    int64_t offset = pos - first;
    int64_t done = 0;
    try {
        for (; index < m_packets.size() && done < length; ++index, offset = 0) {
            const Memory::CPacket& packet = m_packets[index];
            const int64_t avail = static_cast<int64_t>(packet.size()) - offset;
            const int64_t take = std::min<int64_t>(avail, length - done);
            out->push_back(Memory::CPacket(packet, static_cast<size_t>(offset), static_cast<size_t>(take), 0));
            done += take;
        }
    } catch (const std::bad_alloc&) {
        return LQ_OUT_OF_MEMORY;
    }
    return LQ_SUCCESS;
}

int CPacketBuffer::GetSize() const
{
    return static_cast<int>(m_total);
}

int CPacketBuffer::GetCapacity() const
{
    return GetSize();
}

uint8_t CPacketBuffer::GetByte(int pos)
{
    if (m_cacheData != nullptr && pos >= m_cacheFirst && pos < m_cacheFirst + m_cacheLength) {
        return m_cacheData[pos - m_cacheFirst];
    }
    size_t index = 0;
    int64_t first = 0;
    if (!Locate(pos, &index, &first)) {
        return 0;
    }
    m_cacheData = m_packets[index].getBuffer();
    m_cacheFirst = first;
    m_cacheLength = static_cast<int64_t>(m_packets[index].size());
    return m_cacheData[pos - first];
}

int CPacketBuffer::Clear()
{
    m_packets.clear();
    m_total = 0;
    m_cacheData = nullptr;
    m_cacheLength = 0;
    return LQ_SUCCESS;
}

int CPacketBuffer::CommitTail()
{
    return -1;
}

int CPacketBuffer::Consume(int pos)
{
    if (pos < 0 || pos > m_total || m_packets.empty()) {
        return LQ_BAD_PARAMETER;
    }
    if (pos == 0) {
        return LQ_SUCCESS;
    }
    m_cacheData = nullptr;
    m_cacheLength = 0;
    int64_t drop = pos;
    while (!m_packets.empty() && static_cast<int64_t>(m_packets.front().size()) <= drop) {
        const int64_t length = static_cast<int64_t>(m_packets.front().size());
        drop -= length;
        m_total -= length;
        m_packets.pop_front();
    }
    if (drop > 0) {
        Memory::CPacket& head = m_packets.front();
        const size_t rest = head.size() - static_cast<size_t>(drop);
        Memory::CPacket window(head, static_cast<size_t>(drop), rest, 0);
        if (!window.valid()) {
            return LQ_OUT_OF_MEMORY;
        }
        head = window;
        m_total -= drop;
    }
    // Consuming everything is a success: the caller needs none of the bytes.
    return LQ_SUCCESS;
}

bool CPacketBuffer::IsValidPos(int pos) const
{
    return pos >= 0 && pos <= m_total;
}

bool CPacketBuffer::IsValidEnd(int pos) const
{
    return pos <= m_total;
}

bool CPacketBuffer::IsValidRange(int pos, int length) const
{
    return IsValidPos(pos) && IsValidEnd(length) && length >= 0 &&
           static_cast<int64_t>(pos) + length <= m_total;
}

int CPacketBuffer::GetRemainData(uint8_t** /*data*/, int* /*length*/)
{
    return -1;
}

int CPacketBuffer::SetFramePos(int /*bodyPos*/, int /*framePos*/)
{
    return LQ_SUCCESS;
}

int CPacketBuffer::GetFramePos(int64_t* /*bodyFilePos*/, int64_t* /*frameFilePos*/)
{
    return LQ_SUCCESS;
}

}  // namespace Lindqual
}  // namespace Tavemo
