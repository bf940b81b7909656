/*
 * Collects a segment's chunks as 32-bit offsets from a base and writes them as one index chunk;
 * Start must set the base before Add subtracts it.
 */
#include "avipacket/CAviStdIndex.h"

#include "SVByteSink.h"

namespace Tavemo {
namespace Sorvane {

namespace {
constexpr uint32_t kNotKeyFrame = 0x80000000u;
// Counted in 32-bit values: the offset and the size of an entry.
constexpr uint32_t kLongsPerEntry = 2;
constexpr uint32_t kIndexOfChunks = 1;
}  // namespace

CAviStdIndex::CAviStdIndex(const char* fourcc, const char* chunkId) : m_fourcc(fourcc), m_chunkId(chunkId) {}

void CAviStdIndex::Start(uint64_t baseOffset)
{
    m_base = baseOffset;
    m_entries.clear();
}

void CAviStdIndex::Add(uint64_t dataPosition, uint32_t payloadSize, bool key)
{
    // A segment stays below 4 GiB from its base, and payloads below 2 GiB.
    m_entries.push_back({static_cast<uint32_t>(dataPosition - m_base), payloadSize | (key ? 0 : kNotKeyFrame)});
}

void CAviStdIndex::Write(std::vector<uint8_t>& out) const
{
    CSVByteSink s(out);
    s.FourCC(m_fourcc);
    // The size field leaves out the 8-byte chunk header: three entries give 32 + 24 - 8 = 48.
    s.LE32(ChunkLength() - 8);
    s.LE16(kLongsPerEntry);
    s.U8(0);  // index sub-type
    s.U8(kIndexOfChunks);
    s.LE32(Count());
    s.FourCC(m_chunkId);
    s.LE64(m_base);
    s.LE32(0);
    for (const Entry& e : m_entries) {
        s.LE32(e.offset);
        s.LE32(e.size);
    }
}

}  // namespace Sorvane
}  // namespace Tavemo
