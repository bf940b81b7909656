/*
 * Builds a cluster in pieces. WriteHead starts one; each block then takes SetBlockInfo,
 * WriteBlockHead or WriteBody, and Accumulate, after which GetSize gives the new value for the
 * size field.
 */
#include "mkvpacket/CClusters.h"

#include "SVByteSink.h"
#include "mkvpacket/EbmlWriter.h"
#include "mkvpacket/MkvIds.h"

namespace Tavemo {
namespace Sorvane {

namespace {

// Track number (1-byte vint), relative time (i16) and flags before the payload.
constexpr uint64_t kBlockHeaderLength = 4;

}  // namespace

uint64_t CClusters::WriteId(std::vector<uint8_t>& out)
{
    CSVByteSink s(out);
    Ebml::Id(s, MkvId::kCluster);
    return 4;
}

uint64_t CClusters::WriteHead(std::vector<uint8_t>& out, uint64_t timeMs)
{
    std::vector<uint8_t> timecode;
    CSVByteSink t(timecode);
    Ebml::Uint(t, MkvId::kTimecode, timeMs, 4);
    // Assigning, not adding, drops the previous cluster's blocks from the count.
    m_length = timecode.size();

    const size_t before = out.size();
    WriteId(out);
    CSVByteSink o(out);
    Ebml::Size8(o, m_length);
    o.Bytes(timecode.data(), timecode.size());
    return out.size() - before;
}

void CClusters::SetBlockInfo(uint32_t trackNumber, const MkvBlockInfo& block)
{
    m_track = trackNumber;
    // Only the pointer is copied; the payload must stay valid until WriteBody.
    m_block = block;
}

uint64_t CClusters::BlockLength(uint64_t payload)
{
    const uint64_t body = payload + kBlockHeaderLength;
    return 1 + Ebml::SizeLength(body) + body;
}

uint64_t CClusters::WriteBlockHead(std::vector<uint8_t>& out)
{
    const size_t before = out.size();
    CSVByteSink s(out);
    Ebml::Id(s, MkvId::kSimpleBlock);
    Ebml::Size(s, m_block.length + kBlockHeaderLength);
    // The track number uses the same variable-length coding as a size, so 2 becomes 0x82.
    Ebml::Size(s, m_track);
    s.BE16(static_cast<uint16_t>(m_block.relativeTime));
    s.U8(m_block.flags);
    // Includes the payload even when the caller has yet to write it, so Accumulate counts the
    // whole block.
    m_lastBody = out.size() - before + m_block.length;
    return out.size() - before;
}

uint64_t CClusters::WriteBody(std::vector<uint8_t>& out)
{
    WriteBlockHead(out);
    CSVByteSink(out).Bytes(m_block.data, m_block.length);
    return m_lastBody;
}

}  // namespace Sorvane
}  // namespace Tavemo
