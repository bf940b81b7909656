// What one program stream package packs: the stream_type each codec is
// declared with in the program stream map, what IsSupported lets through and
// the two capability lists. One constant table per package.
#pragma once

#include <cstddef>
#include <cstdint>

#include "SorvaneAPI.h"

namespace Tavemo {
namespace Sorvane {

template <typename T>
struct PSList {
    const T* items;
    size_t count;
};

template <typename T, size_t N>
constexpr PSList<T> PSListOf(const T (&items)[N])
{
    return PSList<T>{items, N};
}

struct PSStreamTypeRow {
    int32_t encodetype;
    uint8_t streamType;
};

struct PSCodecTable {
    PSList<PSStreamTypeRow> videoTypes;  // codecs without a row are refused
    PSList<PSStreamTypeRow> audioTypes;
    PSList<int32_t> videoSupported;
    PSList<int32_t> audioSupported;
    PSList<SVCapacityEntry> videoCapacity;  // internal codec numbers
    PSList<SVCapacityEntry> audioCapacity;
    PSList<SVCapacityEntry> videoCapacityCpp;  // component codes
    PSList<SVCapacityEntry> audioCapacityCpp;
};

// The stream_type of a codec, 0 when the table has none.
uint8_t PSStreamTypeOf(PSList<PSStreamTypeRow> rows, int32_t encodetype);
// IsSupported: video and audio frames whose codec is in the lists.
bool PSIsSupported(const PSCodecTable& table, const SVFrameInfo* frame);
// Capability list of type SV_CAPACITY_VIDEO or SV_CAPACITY_AUDIO; another
// type answers 3 with a warning.
int PSCapacity(const PSCodecTable& table, bool componentCodes, int32_t type, const SVCapacityEntry** list,
               int32_t* count);

// A capability entry that names only the codec.
constexpr SVCapacityEntry PSCapacityEntry(uint32_t code) { return SVCapacityEntry{code, 0, 0, 0, {0, 0, 0, 0}}; }

}  // namespace Sorvane
}  // namespace Tavemo
