// Division that rounds towards minus infinity (C++ rounds towards zero): the
// whole steps below a signed distance, as clocks counted in turns need. Header only.
#pragma once

#include <cstdint>

namespace Tavemo {
namespace Utils {

constexpr int64_t FloorDiv(int64_t a, int64_t b)
{
    return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
}

}  // namespace Utils
}  // namespace Tavemo
