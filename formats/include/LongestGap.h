// How far a recording's clock may move on across a gap. Header only; no
// dependency on any library.
#pragma once

#include <cstdint>

namespace Tavemo {
namespace Media {

// The longest a recording's clock moves on across a gap (a stretch of its
// data lost, a recorder's pause) that every target keeps at its times, and
// that a loss is counted across. A clock that moves on further cannot have
// run there within one recording: it was set, or a recording of another time
// follows, and it is closed up like a clock that goes back. Byte counts
// cannot tell the two apart: a stretch cut out of a file leaves no trace of
// its length but the clock's.
constexpr int64_t kLongestGapMs = 10 * 60 * 1000;

}  // namespace Media
}  // namespace Tavemo
