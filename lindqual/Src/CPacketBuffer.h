// Packet buffer of CLogicData: queues the caller's packets (sharing their
// memory) and presents them as one logical byte range. The bytes are never
// contiguous here, so GetData answers null; parsers read with GetByte and take
// ranges as copies (GetPacket) or as windows that share the packets
// (GetPacketList), which they must not write into.
#pragma once

#include <cstdint>
#include <deque>

#include "IBufferBase.h"

namespace Tavemo {
namespace Lindqual {

class CPacketBuffer : public IBufferBase {
public:
    CPacketBuffer() = default;
    CPacketBuffer(const CPacketBuffer&) = delete;
    CPacketBuffer& operator=(const CPacketBuffer&) = delete;

    int Init(int size) override;  // 0
    // Queues a sharing copy: 0; 13 when the queue cannot grow; an empty
    // packet is ignored (0).
    int InputPacket(const Memory::CPacket& packet) override;
    int InputData(const uint8_t* data, int length) override;  // -1
    // A new packet of `length` bytes holding a copy of the range; -1 for an
    // invalid range; 13 when no packet can be made.
    int GetPacket(int pos, int length, Memory::CPacket* out) override;
    uint8_t* GetData(int pos, int length) override;  // null
    int GetPacketList(int pos, int length, std::deque<Memory::CPacket>* out) override;
    int GetSize() const override;
    int GetCapacity() const override;
    uint8_t GetByte(int pos) override;
    int Clear() override;
    int CommitTail() override;  // -1
    // Drops the bytes before pos: 0; 6 outside 0 .. size or with an empty queue.
    int Consume(int pos) override;
    bool IsValidPos(int pos) const override;
    bool IsValidEnd(int pos) const override;
    bool IsValidRange(int pos, int length) const override;
    int GetRemainData(uint8_t** data, int* length) override;  // -1
    int SetFramePos(int bodyPos, int framePos) override;      // 0, nothing kept
    int GetFramePos(int64_t* bodyFilePos, int64_t* frameFilePos) override;  // 0, nothing written

private:
    // Index of the packet that holds pos and that packet's first position;
    // false past the end.
    bool Locate(int pos, size_t* index, int64_t* first);

    std::deque<Memory::CPacket> m_packets;
    int64_t m_total = 0;
    // The packet that answered the last GetByte.
    const uint8_t* m_cacheData = nullptr;
    int64_t m_cacheFirst = 0;
    int64_t m_cacheLength = 0;
};

}  // namespace Lindqual
}  // namespace Tavemo
