// Writer of clusters: the Cluster ID, the head of a cluster (its 8-byte size
// and Timecode) and one SimpleBlock at a time. It keeps the content length of
// the cluster being filled.
#pragma once

#include "mkvpacket/CBasicatom.h"

namespace Tavemo {
namespace Sorvane {

class CClusters : public CBasicatom {
public:
    // Cluster ID, 8-byte size (of the content so far) and Timecode in ms;
    // the content from then on counts the Timecode element.
    uint64_t WriteHead(std::vector<uint8_t>& out, uint64_t timeMs);
    // The value of the cluster's size field: Timecode and every block accumulated.
    uint64_t GetSize() const override { return m_length; }
    void SetBlockInfo(uint32_t trackNumber, const MkvBlockInfo& block) override;
    uint64_t WriteId(std::vector<uint8_t>& out) override;
    // One SimpleBlock from the block set last.
    uint64_t WriteBody(std::vector<uint8_t>& out) override;
    // The SimpleBlock of the block set last up to its payload, which the
    // caller hands out itself; the block counts as written.
    uint64_t WriteBlockHead(std::vector<uint8_t>& out);
    // Bytes of a SimpleBlock with `payload` bytes.
    static uint64_t BlockLength(uint64_t payload);

private:
    uint32_t m_track = 0;
    MkvBlockInfo m_block;
};

}  // namespace Sorvane
}  // namespace Tavemo
