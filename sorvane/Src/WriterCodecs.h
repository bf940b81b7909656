// The codecs one writer packs, as one list of rows: which codes it takes,
// which it names in its two capability lists (its own numbering and the
// component codes) and the stream_type it declares a codec with where it
// differs from the codec table. The capability lists are built from the rows
// and the codec table at compile time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "CodecTable.h"
#include "SVRecords.h"

namespace Tavemo {
namespace Sorvane {

enum WriterCodecUse : uint8_t {
    kCodecTaken = 1,             // IsSupported lets the codec's frames through
    kCodecListed = 2,            // the capability list names it
    kCodecListedAsComponent = 4, // the capability list in component codes names it
    kCodecListedOnly = kCodecListed | kCodecListedAsComponent,
    kCodecTakenAndListed = kCodecTaken | kCodecListed | kCodecListedAsComponent,
};

struct WriterCodec {
    int32_t kind;  // SV_FRAME_VIDEO or SV_FRAME_AUDIO
    int32_t code;
    uint8_t use = kCodecTakenAndListed;
    uint8_t psStreamType = 0;  // the writer's own program stream stream_type; 0: the codec table's
    // Constraints a capability entry states (0: none).
    uint32_t samplespersec = 0;
    uint32_t bitspersample = 0;
    uint32_t channels = 0;
};

constexpr WriterCodec VideoCodec(int32_t code, uint8_t use = kCodecTakenAndListed)
{
    return WriterCodec{SV_FRAME_VIDEO, code, use};
}
constexpr WriterCodec AudioCodec(int32_t code, uint8_t use = kCodecTakenAndListed)
{
    return WriterCodec{SV_FRAME_AUDIO, code, use};
}

// A view of a writer's list with its capability lists; what the writers hold.
struct WriterCodecs {
    const WriterCodec* rows;
    size_t count;
    const SVCapacityEntry* lists[2][2];  // [component codes][audio]
    int32_t counts[2][2];

    // The row of a code the writer takes; null when it refuses the code.
    const WriterCodec* Taken(int32_t kind, int32_t code) const;
    bool Takes(int32_t kind, int32_t code) const { return Taken(kind, code) != nullptr; }
    // A video or audio frame of a codec the writer takes; a null frame and
    // any other frame are refused.
    bool Takes(const SVFrameInfo* frame) const;
    // Capability list of type SV_CAPACITY_VIDEO or SV_CAPACITY_AUDIO.
    int Capacity(bool componentCodes, int32_t type, const SVCapacityEntry** list, int32_t* count) const;
    // The program stream stream_type of a code the writer takes; 0 otherwise.
    uint8_t PsStreamType(int32_t kind, int32_t code) const;
};

template <size_t N>
struct WriterCodecTable {
    WriterCodec rows[N]{};
    SVCapacityEntry lists[2][2][N]{};
    int32_t counts[2][2]{};

    constexpr WriterCodecs View() const
    {
        return WriterCodecs{rows,
                            N,
                            {{ListOf(0, 0), ListOf(0, 1)}, {ListOf(1, 0), ListOf(1, 1)}},
                            {{counts[0][0], counts[0][1]}, {counts[1][0], counts[1][1]}}};
    }
    // An empty list is answered as none.
    constexpr const SVCapacityEntry* ListOf(int component, int audio) const
    {
        return counts[component][audio] != 0 ? lists[component][audio] : nullptr;
    }
};

template <size_t N>
constexpr WriterCodecTable<N> MakeWriterCodecs(const WriterCodec (&rows)[N])
{
    WriterCodecTable<N> table{};
    for (size_t i = 0; i < N; ++i) {
        const WriterCodec& row = rows[i];
        table.rows[i] = row;
        const int audio = row.kind == SV_FRAME_AUDIO ? 1 : 0;
        const int32_t component = Media::ComponentCodeOf(row.kind, row.code);
        const bool listed[2] = {(row.use & kCodecListed) != 0,
                                (row.use & kCodecListedAsComponent) != 0 && component != 0};
        const int32_t codes[2] = {row.code, component};
        for (int c = 0; c < 2; ++c) {
            if (!listed[c])
                continue;
            SVCapacityEntry& entry = table.lists[c][audio][table.counts[c][audio]++];
            entry.encodetype = static_cast<uint32_t>(codes[c]);
            entry.samplespersec = row.samplespersec;
            entry.bitspersample = row.bitspersample;
            entry.channels = row.channels;
        }
    }
    return table;
}

}  // namespace Sorvane
}  // namespace Tavemo
