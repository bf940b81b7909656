// One RIFF segment of an AVI file being written: its movi list with the data
// chunks of both streams and the standard indexes of that segment. The first
// RIFF ("AVI ") and the OpenDML extension segments ("AVIX") build on it.
#pragma once

#include <cstdint>
#include <vector>

#include "avipacket/CAviStdIndex.h"

namespace Tavemo {
namespace Sorvane {

// Where a segment's bytes go: the packager hands each block to its receiver
// at an absolute file offset.
class IAviOutput {
public:
    virtual void EmitAt(const uint8_t* data, uint32_t length, uint64_t offset) = 0;
    // Memory the receiver lends for the next block of up to `length` bytes,
    // valid until that block is emitted; null when it lends none.
    virtual uint8_t* AreaFor(uint32_t length) = 0;

protected:
    ~IAviOutput() = default;
};

enum AviStream { kAviVideo = 0, kAviAudio = 1 };

class CAviSegment {
public:
    // A segment is closed once its RIFF size passes 1 GiB.
    static constexpr uint32_t kSegmentLimit = 0x40000000;

    explicit CAviSegment(IAviOutput& output);
    virtual ~CAviSegment() = default;
    CAviSegment(const CAviSegment&) = delete;
    CAviSegment& operator=(const CAviSegment&) = delete;

    // Writes one data chunk ("00dc" or "01wb", payload, pad byte to an even
    // length) at the end of the movi list and indexes it.
    void WriteChunk(AviStream stream, const uint8_t* payload, uint32_t length, bool key);

    uint64_t Start() const { return m_start; }
    // Absolute position of the segment's end (the next byte to write).
    uint64_t End() const { return m_end; }
    // The RIFF size field: bytes after "RIFF" and the size itself.
    uint64_t RiffSize() const { return m_end - m_start - 8; }
    bool PastLimit() const { return RiffSize() > m_limit; }
    uint64_t Limit() const { return m_limit; }
    // Another size than 1 GiB closes the segment (tests reach the end of a
    // file with small segments).
    void SetLimit(uint64_t bytes) { m_limit = bytes; }

    // A standard index chunk that closing wrote into the movi list.
    struct WrittenIndex {
        bool written = false;
        uint64_t position = 0;
        uint32_t length = 0;
        uint32_t entries = 0;
    };
    const WrittenIndex& Written(AviStream stream) const { return m_written[stream]; }

protected:
    // Starts an empty movi list whose "movi" FourCC lies at `moviFourcc`,
    // with the first chunk at `firstChunk`.
    void Begin(uint64_t start, uint64_t moviFourcc, uint64_t firstChunk);
    // Appends the non-empty standard indexes to the movi list.
    void AppendStandardIndexes();
    // The movi list size field: bytes from the "movi" FourCC to the end of the list.
    uint32_t MoviSize(uint64_t listEnd) const { return static_cast<uint32_t>(listEnd - m_moviFourcc); }
    void Emit(const std::vector<uint8_t>& bytes, uint64_t offset);
    // Lets the first RIFF add its legacy index entry for a chunk.
    virtual void OnChunk(AviStream, uint64_t, uint32_t, bool) {}

    IAviOutput& m_output;
    uint64_t m_start = 0;
    uint64_t m_moviFourcc = 0;
    uint64_t m_end = 0;
    uint64_t m_limit = kSegmentLimit;
    CAviStdIndex m_index[2];
    WrittenIndex m_written[2];
    std::vector<uint8_t> m_chunk;  // chunk assembly
};

const char* AviChunkId(AviStream stream);

}  // namespace Sorvane
}  // namespace Tavemo
