// The codec lists of a transport stream package: what IsSupported accepts and
// what the two capability lists report.
#pragma once

#include <cstddef>
#include <cstdint>

#include "SorvaneAPI.h"

namespace Tavemo {
namespace Sorvane {

struct TSCodecLists {
    const int32_t* videoSupported;
    size_t videoSupportedCount;
    const int32_t* audioSupported;
    size_t audioSupportedCount;
    const SVCapacityEntry* videoCapacity;
    int32_t videoCapacityCount;
    const SVCapacityEntry* audioCapacity;
    int32_t audioCapacityCount;
    const SVCapacityEntry* videoCapacityCpp;
    int32_t videoCapacityCppCount;
    const SVCapacityEntry* audioCapacityCpp;
    int32_t audioCapacityCppCount;
};

// The lists of the two vendor targets that add G.711 (A-law 14, mu-law 22) to
// the standard codecs; both accept and report the same codecs.
extern const TSCodecLists kG711TsCodecLists;

bool IsSupportedBy(const TSCodecLists& lists, const SVFrameInfo* frame);
int CapacityOf(const TSCodecLists& lists, bool componentCodes, int32_t type, const SVCapacityEntry** list,
               int32_t* count);

}  // namespace Sorvane
}  // namespace Tavemo

// A capability entry that names only the codec.
#define SV_CAPACITY(code) {(code), 0, 0, 0, {0, 0, 0, 0}}
#define SV_COUNT(array) static_cast<int32_t>(sizeof(array) / sizeof((array)[0]))
