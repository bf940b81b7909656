// The one clock the writers stamp "now" into output with (creation times and
// dates). A test fixes it so that its outputs repeat byte for byte.
#pragma once

#include <cstdint>

namespace Tavemo {
namespace Sorvane {

// Seconds since 1970.
using SVClockProc = int64_t (*)();
// Replaces the clock (null restores the system clock).
void SetClockForTest(SVClockProc clock);

}  // namespace Sorvane
}  // namespace Tavemo
