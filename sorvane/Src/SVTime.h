// Time helpers of the writers: the one "now" they stamp into output, the packed
// 32-bit date-time of the maker's formats and seconds since 1904 for MP4.
#pragma once

#include <cstdint>

#include "SVClock.h"

namespace Tavemo {
namespace Sorvane {

// Seconds since 1970 from the clock the writers stamp "now" with (SVClock.h
// replaces it).
int64_t CurrentTime1970();

// Seconds since 1970 (0: now) as local time, packed: second bits 0-5, minute
// 6-11, hour 12-16, day 17-21, month 22-25, year - 2000 (modulo 64) 26-31.
// 0 when the conversion fails.
uint32_t PackDateTime(int64_t time);

// Now in seconds since 1904-01-01, the epoch of MP4 creation times.
uint64_t CurrentTime1904();

}  // namespace Sorvane
}  // namespace Tavemo
