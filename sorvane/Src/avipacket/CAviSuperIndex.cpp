/*
 * Gathers up to 62 entries and writes them as a chunk of constant length, so rewriting it never
 * shifts what follows.
 */
#include "avipacket/CAviSuperIndex.h"

#include "SVByteSink.h"

namespace Tavemo {
namespace Sorvane {

namespace {
constexpr uint32_t kLongsPerEntry = 4;
constexpr uint32_t kIndexOfIndexes = 0;
// Bytes between the chunk header and the first entry: 2 + 1 + 1 + 4 + 4 + 12.
constexpr uint32_t kHeaderLength = 24;
constexpr uint32_t kEntryLength = 16;
}  // namespace

bool CAviSuperIndex::Add(uint64_t position, uint32_t chunkLength, uint32_t entryCount)
{
    if (Full())
        return false;
    m_entries.push_back({position, chunkLength, entryCount});
    return true;
}

void CAviSuperIndex::Write(CSVByteSink& s) const
{
    s.FourCC(m_entries.empty() ? "JUNK" : "indx");
    s.LE32(kChunkLength - 8);
    s.LE16(kLongsPerEntry);
    s.U8(0);  // index sub-type
    s.U8(kIndexOfIndexes);
    s.LE32(Count());
    s.FourCC(m_chunkId);
    s.Zeros(12);
    for (const Entry& e : m_entries) {
        s.LE64(e.position);
        s.LE32(e.length);
        s.LE32(e.entries);
    }
    // Fills up to 1032 bytes; Add's bound keeps this from wrapping, as 62 entries still leave 8.
    s.Zeros(kChunkLength - 8 - kHeaderLength - kEntryLength * Count());
}

}  // namespace Sorvane
}  // namespace Tavemo
