// The OpenDML super index of one stream ("indx" inside its strl list): one
// entry per standard index chunk, that is one per RIFF segment the stream has
// chunks in. It is reserved at a fixed 1024 bytes in the header list, which
// holds 62 entries; the writer stops before a file would need more.
#pragma once

#include <cstdint>
#include <vector>

namespace Tavemo {
namespace Sorvane {

class CSVByteSink;

class CAviSuperIndex {
public:
    static constexpr uint32_t kMaxEntries = 62;
    static constexpr uint32_t kChunkLength = 8 + 1024;

    explicit CAviSuperIndex(const char* chunkId) : m_chunkId(chunkId) {}

    void Clear() { m_entries.clear(); }
    // One standard index chunk at the absolute `position`; false when full.
    bool Add(uint64_t position, uint32_t chunkLength, uint32_t entryCount);
    bool Full() const { return m_entries.size() >= kMaxEntries; }
    uint32_t Count() const { return static_cast<uint32_t>(m_entries.size()); }
    // Appends the 1032-byte chunk: "JUNK" until it has an entry, then "indx".
    void Write(CSVByteSink& s) const;

private:
    struct Entry {
        uint64_t position;
        uint32_t length;
        uint32_t entries;
    };
    const char* m_chunkId;
    std::vector<Entry> m_entries;
};

}  // namespace Sorvane
}  // namespace Tavemo
