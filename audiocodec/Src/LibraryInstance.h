// The Open and Close of the codec libraries (G.722.1, G.726, G.729, Opus): an
// instance made with new and deleted again, answered with the library's own
// codes.
#pragma once

#include <new>

namespace Tavemo {
namespace AudioCodec {

// A new instance into *out: 0; `nullCode` without `out`; `noMemoryCode` when it
// cannot be allocated (*out is null then).
template <typename Instance>
int NewLibraryInstance(Instance** out, int nullCode, int noMemoryCode)
{
    if (!out)
        return nullCode;
    *out = new (std::nothrow) Instance();
    return *out ? 0 : noMemoryCode;
}

// Deletes *h and clears it: 0; `nullCode` when there is no instance.
template <typename Instance>
int DeleteLibraryInstance(Instance** h, int nullCode)
{
    if (!h || !*h)
        return nullCode;
    delete *h;
    *h = nullptr;
    return 0;
}

}  // namespace AudioCodec
}  // namespace Tavemo
