/*
 * Serialises the collected entries as one little-endian Simple Index Object, appended after
 * whatever the caller's buffer already holds.
 */
#include "asfpacket/CAsfSimpleIndex.h"

#include "SVByteSink.h"
#include "asfpacket/AsfGuids.h"

namespace Tavemo {
namespace Sorvane {

namespace {
constexpr uint32_t kObjectHeaderLength = 56;
constexpr uint64_t kEntryInterval = 10000000;  // one second in 100-ns units
constexpr uint32_t kMaximumPacketCount = 41960;
}  // namespace

void CAsfSimpleIndex::Write(std::vector<uint8_t>& out) const
{
    CSVByteSink s(out);
    WriteGuid(s, kAsfSimpleIndexObject);
    // An entry takes 4 + 2 bytes, so 10 entries give 56 + 60 = 116.
    s.LE64(kObjectHeaderLength + 6ull * Count());
    WriteGuid(s, kAsfWriterFileId);
    s.LE64(kEntryInterval);
    s.LE32(kMaximumPacketCount);
    s.LE32(Count());
    for (const Entry& e : m_entries) {
        s.LE32(e.packetNumber);
        s.LE16(e.packetCount);
    }
}

}  // namespace Sorvane
}  // namespace Tavemo
