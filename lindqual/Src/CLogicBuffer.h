// Byte-block buffer of CLogicData.
//
// Every block is copied into one contiguous store that the buffer owns, behind
// the bytes the previous scan kept. Parsers may therefore write into the bytes
// they get (decryption in place, marker bytes) without touching the caller's
// memory, and any range of the logical input is contiguous: GetData never
// copies or moves anything. The store is compacted or grown only inside
// InputData, which is exactly when earlier pointers stop being valid.
//
// A caller that reads its blocks from a file or a socket can read them
// straight into the store instead (InputSpace, then CommitInput), so that
// the bytes are not copied a second time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "IBufferBase.h"

namespace Tavemo {
namespace Lindqual {

class CLogicBuffer : public IBufferBase {
public:
    CLogicBuffer() = default;
    CLogicBuffer(const CLogicBuffer&) = delete;
    CLogicBuffer& operator=(const CLogicBuffer&) = delete;

    // Reserves the store (the size is ignored); 0 or 13.
    int Init(int size) override;
    int InputPacket(const Memory::CPacket& packet) override;  // -1
    // Drops what the last Consume released, then appends a copy of the block:
    // 0; 13 null data or out of memory; 6 negative length; 12 when the
    // logical range would pass 2^31 - 1 bytes.
    int InputData(const uint8_t* data, int length) override;
    // Drops what the last Consume released and lends `length` writable bytes
    // behind the kept ones, valid until the next call on the buffer; null
    // for a length <= 0, past 2^31 - 1 logical bytes, or when memory fails.
    uint8_t* InputSpace(int length) override;
    // The first `length` bytes of the lent space become input, as InputData
    // of them would: 0; 6 without lent space or for a length outside
    // 0 .. the lent length (nothing is taken then).
    int CommitInput(int length) override;
    int GetPacket(int pos, int length, Memory::CPacket* out) override;  // 0, nothing
    uint8_t* GetData(int pos, int length) override;
    int GetPacketList(int pos, int length, std::deque<Memory::CPacket>* out) override;  // -1
    int GetSize() const override;
    int GetCapacity() const override;
    uint8_t GetByte(int pos) override;
    int Clear() override;
    // Applies the last Consume: the released bytes leave the store and count
    // into the consumed total. 0.
    int CommitTail() override;
    // Keeps pos .. size-1 for the next scan (the last call of a scan wins;
    // without any call everything is kept). Nothing moves before the next
    // InputData. 0; 13 before the first input; 6 outside 0 .. size.
    int Consume(int pos) override;
    bool IsValidPos(int pos) const override;
    bool IsValidEnd(int pos) const override;
    bool IsValidRange(int pos, int length) const override;
    // The bytes that the next input keeps; 6 for null pointers.
    int GetRemainData(uint8_t** data, int* length) override;
    int SetFramePos(int bodyPos, int framePos) override;
    // Remembered positions plus the bytes dropped since the first input.
    int GetFramePos(int64_t* bodyFilePos, int64_t* frameFilePos) override;

private:
    int CommitAndAppend(const uint8_t* data, int length);
    // Room for `length` more bytes behind m_end, moving the kept bytes to the
    // front or into a larger block when they do not fit: 0 or 13.
    int MakeRoom(size_t length);
    // Forgets space lent and never committed.
    void DropLent() { m_lent = 0; }

    // Logical position p is m_store[m_begin + p], up to m_end; the block is
    // not zero-filled, only bytes below m_end were ever written.
    std::unique_ptr<uint8_t[]> m_store;
    size_t m_capacity = 0;
    size_t m_begin = 0;
    size_t m_end = 0;
    size_t m_lent = 0;             // bytes lent behind m_end by InputSpace
    int m_keepFrom = 0;            // last Consume position of this scan
    bool m_hasInput = false;
    int64_t m_bodyPos = 0;
    int64_t m_framePos = 0;
    uint64_t m_consumedTotal = 0;
};

}  // namespace Lindqual
}  // namespace Tavemo
