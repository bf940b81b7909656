// The legacy AVI index "idx1" after the first RIFF's movi list: every chunk of
// that segment with its chunk id, key flag, the offset of its chunk header
// from the "movi" FourCC and its payload size.
#pragma once

#include <cstdint>
#include <vector>

namespace Tavemo {
namespace Sorvane {

class CAviIdx1 {
public:
    void Clear() { m_entries.clear(); }
    void Add(const char* chunkId, bool key, uint32_t offsetFromMovi, uint32_t payloadSize);
    uint32_t Count() const { return static_cast<uint32_t>(m_entries.size()); }
    // Appends the chunk: "idx1", size, entries.
    void Write(std::vector<uint8_t>& out) const;

private:
    struct Entry {
        const char* chunkId;
        uint32_t flags;
        uint32_t offset;
        uint32_t size;
    };
    std::vector<Entry> m_entries;
};

}  // namespace Sorvane
}  // namespace Tavemo
