// The buffer behind CLogicData: one logical byte range addressed from 0 that
// spans the unparsed tail of earlier input and the newest input.
#pragma once

#include <cstdint>
#include <deque>

#include "Memory/CPacket.h"

namespace Tavemo {
namespace Lindqual {

class IBufferBase {
public:
    virtual ~IBufferBase() = default;

    virtual int Init(int size) = 0;
    virtual int InputPacket(const Memory::CPacket& packet) = 0;
    virtual int InputData(const uint8_t* data, int length) = 0;
    // Writable room for the next block, read straight into the buffer; null
    // where the buffer does not lend it (the caller uses InputData).
    virtual uint8_t* InputSpace(int /*length*/) { return nullptr; }
    // Takes the first `length` bytes of the room as the next block.
    virtual int CommitInput(int /*length*/) { return -1; }
    // A new packet holding a copy of the range.
    virtual int GetPacket(int pos, int length, Memory::CPacket* out) = 0;
    // Contiguous bytes of the range, or null.
    virtual uint8_t* GetData(int pos, int length) = 0;
    // Appends windows (sharing the memory) of the packets that cover the range.
    virtual int GetPacketList(int pos, int length, std::deque<Memory::CPacket>* out) = 0;
    virtual int GetSize() const = 0;
    virtual int GetCapacity() const = 0;
    // The byte at pos, 0 outside the range.
    virtual uint8_t GetByte(int pos) = 0;
    virtual int Clear() = 0;
    virtual int CommitTail() = 0;
    // Positions before pos are no longer needed.
    virtual int Consume(int pos) = 0;
    virtual bool IsValidPos(int pos) const = 0;
    virtual bool IsValidEnd(int pos) const = 0;
    virtual bool IsValidRange(int pos, int length) const = 0;
    virtual int GetRemainData(uint8_t** data, int* length) = 0;
    virtual int SetFramePos(int bodyPos, int framePos) = 0;
    virtual int GetFramePos(int64_t* bodyFilePos, int64_t* frameFilePos) = 0;
};

}  // namespace Lindqual
}  // namespace Tavemo
