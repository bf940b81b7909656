// A {pointer, length} pair that an engine hands out without owning it.
#pragma once

#include <cstdint>

namespace Tavemo {
namespace Lindqual {

struct DataSpan {
    uint8_t* data = nullptr;
    int length = 0;

    void Clear()
    {
        data = nullptr;
        length = 0;
    }
};

}  // namespace Lindqual
}  // namespace Tavemo
