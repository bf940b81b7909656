// The display order of a picture of a stream whose pictures may be
// decoded in another order than they are shown (H.264, H.265).
#pragma once

#include <cstdint>

namespace Tavemo {
namespace Codec {

// A picture's order count. Pictures are shown in ascending order within a
// period; a picture that starts a new period (an H.264 IDR picture or one
// with memory_management_control_operation 5, an H.265 IDR or BLA picture)
// is shown after every picture before it.
struct PictureOrder {
    int32_t top = 0;        // field counts (H.264); both the picture's count otherwise
    int32_t bottom = 0;
    int32_t poc = 0;        // of the picture: the smaller of its fields' counts
    bool newPeriod = false;
};

}  // namespace Codec
}  // namespace Tavemo
