// An OpenDML standard index ("ix00" for video, "ix01" for audio): the chunks
// of one stream in one RIFF segment, each as the offset of its data from the
// segment's "movi" FourCC and its payload size, bit 31 marking a chunk that
// is not a key frame.
#pragma once

#include <cstdint>
#include <vector>

namespace Tavemo {
namespace Sorvane {

class CAviStdIndex {
public:
    // `fourcc` names the index chunk, `chunkId` the data chunks it lists.
    CAviStdIndex(const char* fourcc, const char* chunkId);

    // Empties the index for a segment whose "movi" FourCC lies at `baseOffset`.
    void Start(uint64_t baseOffset);
    // One chunk whose payload starts at the absolute `dataPosition`.
    void Add(uint64_t dataPosition, uint32_t payloadSize, bool key);

    bool Empty() const { return m_entries.empty(); }
    uint32_t Count() const { return static_cast<uint32_t>(m_entries.size()); }
    // Bytes of the whole index chunk, its 8-byte chunk header included.
    uint32_t ChunkLength() const { return 32 + 8 * Count(); }
    // Appends the index chunk.
    void Write(std::vector<uint8_t>& out) const;

private:
    struct Entry {
        uint32_t offset;
        uint32_t size;
    };
    const char* m_fourcc;
    const char* m_chunkId;
    uint64_t m_base = 0;
    std::vector<Entry> m_entries;
};

}  // namespace Sorvane
}  // namespace Tavemo
