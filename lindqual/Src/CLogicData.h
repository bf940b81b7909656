// The input of a stream parser: one logical byte range, addressed from 0,
// made of the bytes the previous scan kept and the newest input.
//
// Ownership of input bytes: InputData always copies the caller's block into
// the library's own buffer (CLogicBuffer); InputSpace lets a caller read its
// block into that buffer instead. Parsers may write into the bytes
// that GetData hands out (decryption in place, marker bytes); the caller's
// memory is never written and may be reused as soon as InputData returns.
// Pointers from GetData stay valid until the next InputData or Clear.
//
// Packet input (InputPacket) shares the caller's packets instead; in that
// mode GetData answers null and nothing writes into the packets.
//
// A scan tells with SetIndex the first position it still needs; everything
// from there on is kept for the next scan. A scan that never calls SetIndex
// keeps everything.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "IBufferBase.h"

namespace Tavemo {
namespace Lindqual {

class CLogicData {
public:
    CLogicData() = default;
    virtual ~CLogicData();
    CLogicData(const CLogicData&) = delete;
    CLogicData& operator=(const CLogicData&) = delete;

    // 0; the size has no effect (the buffers grow as needed).
    int Init(int size);
    // 13 for null data; -1 when the buffer cannot be set up or the input is
    // in packet mode; else the byte buffer's answer (0, 6, 12 or 13).
    int InputData(const uint8_t* data, int length);
    // The byte input read straight into the library's buffer: `length`
    // writable bytes, valid until the next call on this input; null for a
    // length <= 0, in packet mode or when memory fails. CommitInput then
    // takes the first bytes written there as InputData would take a copy of
    // them (6 for a length outside 0 .. the lent length, or without space
    // lent; -1 in packet mode).
    uint8_t* InputSpace(int length);
    int CommitInput(int length);
    // -1 when the buffer cannot be set up or the input is in byte mode; else
    // the packet buffer's answer.
    int InputPacket(const Memory::CPacket& packet);
    // 1 once the input is in packet mode.
    int IsPacketMode() const { return m_packetMode; }
    // Keep pos .. size-1 for the next scan: 0; 6 outside 0 .. size; 13
    // before any input.
    int SetIndex(int pos);
    // Byte input drops what a scan let go only when the next block comes. A
    // flush that scans again without adding bytes applies it first, so that
    // the positions the parser kept match the input; packet input drops at
    // once.
    void ApplyConsumed();

    int GetSize() const;
    int GetCapacity() const;
    // The byte at pos; 0 outside the range.
    uint8_t GetByte(int pos);
    // `length` contiguous bytes at pos, writable; null for an invalid range
    // and in packet mode.
    uint8_t* GetData(int pos, int length);
    int GetPacket(int pos, int length, Memory::CPacket* out);
    int GetPacketList(int pos, int length, std::deque<Memory::CPacket>* out);
    // Drops all data, positions and totals; 0.
    int Clear();
    // Clear, and gives the buffer's memory back: input after it starts a new
    // buffer (of either mode).
    void Release();
    // The bytes that the next input keeps.
    int GetRemainData(uint8_t** data, int* length);
    // Where the frame being delivered lies (logical positions of the current
    // scan), for GetFramePos.
    int SetFramePos(int bodyPos, int framePos);
    // Those positions as offsets from the first byte ever input.
    int GetFramePos(int64_t* bodyFilePos, int64_t* frameFilePos);
    // Big-endian 16-bit value at pos; false when the two bytes are not there.
    bool ReadU16BE(int pos, uint16_t* out);

private:
    int SetUp(bool packetMode);

    std::unique_ptr<IBufferBase> m_buffer;
    int m_packetMode = 0;
    bool m_initialised = false;
};

}  // namespace Lindqual
}  // namespace Tavemo
