/*
 * Gathers entries in call order, then appends them as one chunk.
 */
#include "avipacket/CAviIdx1.h"

#include "SVByteSink.h"

namespace Tavemo {
namespace Sorvane {

namespace {
constexpr uint32_t kKeyFrameFlag = 0x10;  // AVIIF_KEYFRAME
}

void CAviIdx1::Add(const char* chunkId, bool key, uint32_t offsetFromMovi, uint32_t payloadSize)
{
    // Only the pointer is kept, so chunkId must outlive the entry.
    m_entries.push_back({chunkId, key ? kKeyFrameFlag : 0, offsetFromMovi, payloadSize});
}

void CAviIdx1::Write(std::vector<uint8_t>& out) const
{
    CSVByteSink s(out);
    s.FourCC("idx1");
    // Leaves out the 8-byte chunk header: 3 entries give 48.
    s.LE32(16 * Count());
    for (const Entry& e : m_entries) {
        s.FourCC(e.chunkId);
        s.LE32(e.flags);
        s.LE32(e.offset);
        s.LE32(e.size);
    }
}

}  // namespace Sorvane
}  // namespace Tavemo
