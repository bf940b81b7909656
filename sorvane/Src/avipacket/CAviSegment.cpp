/*
 * Appends the chunks of both streams one behind the other at m_end and notes each in its stream's
 * standard index. A derived segment calls Begin first, which ties both indexes to its "movi"
 * FourCC, and may write the indexes behind the last chunk when it closes. What was written there
 * stays readable in m_written.
 */
#include "avipacket/CAviSegment.h"

#include <cstring>

#include "SVByteOrder.h"
#include "SVByteSink.h"

namespace Tavemo {
namespace Sorvane {

namespace {
// Chunks up to this size leave as one block; larger payloads leave straight
// from the caller's memory behind their own chunk header block.
constexpr uint32_t kAssembleLimit = 1 << 20;
}  // namespace

const char* AviChunkId(AviStream stream) { return stream == kAviVideo ? "00dc" : "01wb"; }

CAviSegment::CAviSegment(IAviOutput& output)
    : m_output(output), m_index{CAviStdIndex("ix00", "00dc"), CAviStdIndex("ix01", "01wb")}
{
}

void CAviSegment::Begin(uint64_t start, uint64_t moviFourcc, uint64_t firstChunk)
{
    m_start = start;
    m_moviFourcc = moviFourcc;
    m_end = firstChunk;
    for (int i = 0; i < 2; ++i) {
        m_index[i].Start(moviFourcc);
        m_written[i] = WrittenIndex();
    }
}

void CAviSegment::Emit(const std::vector<uint8_t>& bytes, uint64_t offset)
{
    m_output.EmitAt(bytes.data(), static_cast<uint32_t>(bytes.size()), offset);
}

void CAviSegment::WriteChunk(AviStream stream, const uint8_t* payload, uint32_t length, bool key)
{
    const uint64_t position = m_end;
    // The length field leaves the pad byte out: a payload of 5 bytes takes 8 + 5 + 1 = 14 in the
    // file.
    const uint32_t pad = length & 1;
    // Null, for a large payload or when no memory is lent, leads to the branch that uses m_chunk.
    uint8_t* area = length <= kAssembleLimit ? m_output.AreaFor(8 + length + pad) : nullptr;
    if (area) {
        // Put together in the receiver's memory: the payload is copied once.
        std::memcpy(area, AviChunkId(stream), 4);
        WriteLE32(area + 4, length);
        std::memcpy(area + 8, payload, length);
        if (pad)
            area[8 + length] = 0;
        m_output.EmitAt(area, 8 + length + pad, position);
    } else {
        m_chunk.clear();
        CSVByteSink s(m_chunk);
        s.FourCC(AviChunkId(stream));
        s.LE32(length);
        if (length <= kAssembleLimit) {
            s.Bytes(payload, length);
            s.Zeros(pad);
            Emit(m_chunk, position);
        } else {
            static const uint8_t kPad = 0;
            Emit(m_chunk, position);
            m_output.EmitAt(payload, length, position + 8);
            if (pad)
                m_output.EmitAt(&kPad, 1, position + 8 + length);
        }
    }
    // The standard index points at the payload, 8 bytes past the chunk header, while OnChunk gets
    // the header's position.
    m_index[stream].Add(position + 8, length, key);
    OnChunk(stream, position, length, key);
    m_end = position + 8 + length + pad;
}

void CAviSegment::AppendStandardIndexes()
{
    for (int i = 0; i < 2; ++i) {
        // Cleared first, so a stream without chunks in this segment reports no index.
        m_written[i] = WrittenIndex();
        if (m_index[i].Empty())
            continue;
        m_chunk.clear();
        m_index[i].Write(m_chunk);
        // Noted before m_end moves on, so the position is that of the index chunk's own header.
        m_written[i] = {true, m_end, m_index[i].ChunkLength(), m_index[i].Count()};
        Emit(m_chunk, m_end);
        m_end += m_chunk.size();
    }
}

}  // namespace Sorvane
}  // namespace Tavemo
