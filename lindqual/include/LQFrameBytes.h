// Keeping a stream handle's frame bytes past its next call.
//
// The bytes of a frame from LQ_GetFrame live until the handle's next input.
// A caller that must hold a frame longer (to put it in order with other
// tracks) asks for an owner of its bytes first and copies them only when
// there is none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "LindqualAPI.h"

namespace Tavemo {
namespace Lindqual {

// An owner of the `length` bytes at `data`, which a frame of the handle
// points to, keeping them readable after the handle's next call (and its
// close); null when the parser keeps them in memory it reuses (the caller
// copies them then), or for an unknown handle.
std::shared_ptr<const uint8_t> LQ_ShareFrameBytes(LQHandle handle, const uint8_t* data, size_t length);

}  // namespace Lindqual
}  // namespace Tavemo
