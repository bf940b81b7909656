// The Simple Index Object that ends an ASF file: for every second of video
// the packet where the last key frame before it starts and its packet count.
#pragma once

#include <cstdint>
#include <vector>

namespace Tavemo {
namespace Sorvane {

class CAsfSimpleIndex {
public:
    void Clear() { m_entries.clear(); }
    void Add(uint32_t packetNumber, uint16_t packetCount) { m_entries.push_back({packetNumber, packetCount}); }
    uint32_t Count() const { return static_cast<uint32_t>(m_entries.size()); }
    // Appends the whole object (56 + 6 x entries bytes).
    void Write(std::vector<uint8_t>& out) const;

private:
    struct Entry {
        uint32_t packetNumber;
        uint16_t packetCount;
    };
    std::vector<Entry> m_entries;
};

}  // namespace Sorvane
}  // namespace Tavemo
