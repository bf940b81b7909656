// Blocks of a megabyte or more (the pictures of high-rate cameras, their
// packed output, the parsers' stores) come straight from the system and go
// back to it when freed. The C library would otherwise raise its threshold for
// that to the largest block freed so far and carve later blocks of that size
// out of its heap, whose freed pages stay resident: a conversion's memory
// would then follow the most it ever held, not what it holds.
#pragma once

#include <malloc.h>

namespace Tavemo {
namespace Memory {

constexpr int kLargeBlockBytes = 1 << 20;

// Call once, early in main, before the conversion allocates.
inline void ReturnLargeBlocksToSystem() { mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes); }

}  // namespace Memory
}  // namespace Tavemo
