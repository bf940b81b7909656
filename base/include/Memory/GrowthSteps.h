// The capacities the growable byte buffers of the libraries move through:
// 16,384 bytes first, doubling while the capacity is at most 256,000, then a
// quarter more each time (at least 65,536 bytes). Growing by a share of what
// is held keeps the copying of a buffer that grows to n bytes within a few
// times n; fixed steps would copy everything again every 64 KB, which costs
// seconds for a picture of some megabytes.
#pragma once

#include <cstdint>

namespace Tavemo {
namespace Memory {

constexpr uint64_t kGrowthFirst = 16384;
constexpr uint64_t kGrowthDoublingLimit = 256000;
constexpr uint64_t kGrowthLeastStep = 65536;

// The capacity after one growth step from `capacity` (0: none yet).
constexpr uint64_t NextGrowthCapacity(uint64_t capacity)
{
    if (capacity == 0)
        return kGrowthFirst;
    if (capacity <= kGrowthDoublingLimit)
        return capacity * 2;
    const uint64_t step = capacity / 4;
    return capacity + (step > kGrowthLeastStep ? step : kGrowthLeastStep);
}

// The first capacity the growth steps reach from `capacity` that holds
// `needed` bytes; `capacity` itself when it does already. A buffer grows
// there in one move instead of step by step.
constexpr uint64_t GrowthCapacityFor(uint64_t capacity, uint64_t needed)
{
    uint64_t grown = capacity;
    while (grown < needed || grown == 0)
        grown = NextGrowthCapacity(grown);
    return grown;
}

}  // namespace Memory
}  // namespace Tavemo
