/*
 * Forwards calls to one buffer, which the first input call creates through SetUp for either bytes
 * or packets; that choice stays until Release. In byte mode, data enters through InputData, or
 * through InputSpace followed by CommitInput. A parser reads it by position and calls SetIndex to
 * mark where the kept bytes begin, and the next input drops what lies before that mark.
 */
#include "CLogicData.h"

#include <new>

#include "CLogicBuffer.h"
#include "CPacketBuffer.h"
#include "LQErrorCode.h"

namespace Tavemo {
namespace Lindqual {

CLogicData::~CLogicData() = default;

int CLogicData::Init(int /*size*/)
{
    return LQ_SUCCESS;
}

int CLogicData::SetUp(bool packetMode)
{
    // Once a buffer exists, packetMode is ignored: a call for the other mode still succeeds and
    // keeps the buffer.
    if (!m_buffer) {
        if (packetMode) {
            m_buffer.reset(new (std::nothrow) CPacketBuffer());
        } else {
            m_buffer.reset(new (std::nothrow) CLogicBuffer());
        }
        if (!m_buffer) {
            return -1;
        }
        m_packetMode = packetMode ? 1 : 0;
    }
    if (!m_initialised) {
        // On failure the buffer stays and m_initialised stays false, so the next input call tries
        // Init again on the same object.
        if (m_buffer->Init(0) != LQ_SUCCESS) {
            return -1;
        }
        m_initialised = true;
    }
    return LQ_SUCCESS;
}

int CLogicData::InputData(const uint8_t* data, int length)
{
    if (data == nullptr) {
        return LQ_OUT_OF_MEMORY;
    }
    if (SetUp(false) != LQ_SUCCESS) {
        return -1;
    }
    return m_buffer->InputData(data, length);
}

uint8_t* CLogicData::InputSpace(int length)
{
    if (SetUp(false) != LQ_SUCCESS || m_packetMode) {
        return nullptr;
    }
    return m_buffer->InputSpace(length);
}

int CLogicData::CommitInput(int length)
{
    if (!m_buffer || m_packetMode) {
        return -1;
    }
    return m_buffer->CommitInput(length);
}

int CLogicData::InputPacket(const Memory::CPacket& packet)
{
    if (SetUp(true) != LQ_SUCCESS) {
        return -1;
    }
    return m_buffer->InputPacket(packet);
}

void CLogicData::ApplyConsumed()
{
    // The pointer must not be null, because InputData rejects null before it looks at the length.
    // With 100 bytes held and SetIndex(60), the empty input leaves 40, and old position 60 becomes
    // position 0.
    static const uint8_t kNoBytes[1] = {0};
    if (m_buffer && !m_packetMode) {
        InputData(kNoBytes, 0);
    }
}

int CLogicData::SetIndex(int pos)
{
    return m_buffer ? m_buffer->Consume(pos) : LQ_OUT_OF_MEMORY;
}

int CLogicData::GetSize() const
{
    return m_buffer ? m_buffer->GetSize() : 0;
}

int CLogicData::GetCapacity() const
{
    return m_buffer ? m_buffer->GetCapacity() : 0;
}

uint8_t CLogicData::GetByte(int pos)
{
    return m_buffer ? m_buffer->GetByte(pos) : 0;
}

uint8_t* CLogicData::GetData(int pos, int length)
{
    return m_buffer ? m_buffer->GetData(pos, length) : nullptr;
}

int CLogicData::GetPacket(int pos, int length, Memory::CPacket* out)
{
    return m_buffer ? m_buffer->GetPacket(pos, length, out) : -1;
}

int CLogicData::GetPacketList(int pos, int length, std::deque<Memory::CPacket>* out)
{
    return m_buffer ? m_buffer->GetPacketList(pos, length, out) : -1;
}

int CLogicData::Clear()
{
    return m_buffer ? m_buffer->Clear() : LQ_SUCCESS;
}

void CLogicData::Release()
{
    // Unlike Clear, which keeps the buffer and its mode, this lets the next input choose the mode
    // afresh.
    m_buffer.reset();
    m_initialised = false;
    m_packetMode = 0;
}

int CLogicData::GetRemainData(uint8_t** data, int* length)
{
    return m_buffer ? m_buffer->GetRemainData(data, length) : -1;
}

int CLogicData::SetFramePos(int bodyPos, int framePos)
{
    return m_buffer ? m_buffer->SetFramePos(bodyPos, framePos) : -1;
}

int CLogicData::GetFramePos(int64_t* bodyFilePos, int64_t* frameFilePos)
{
    return m_buffer ? m_buffer->GetFramePos(bodyFilePos, frameFilePos) : -1;
}

bool CLogicData::ReadU16BE(int pos, uint16_t* out)
{
    if (out == nullptr) {
        return false;
    }
    // Bytes 0x12 0x34 give 0x1234. When the two bytes are not available, *out keeps its old value.
    const uint8_t* p = GetData(pos, 2);
    if (p == nullptr) {
        return false;
    }
    *out = static_cast<uint16_t>((p[0] << 8) | p[1]);
    return true;
}

}  // namespace Lindqual
}  // namespace Tavemo
