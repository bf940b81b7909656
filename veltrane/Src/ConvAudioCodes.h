// Audio encode types of the parsing library's numbering that the target
// converters decide by: which codecs a container carries as they are and
// which go through the transcoder.
#pragma once

#include <cstdint>

namespace Tavemo {
namespace Veltrane {

constexpr int32_t kPcm8 = 7;
constexpr int32_t kG711A = 14;
constexpr int32_t kPcm16 = 16;
constexpr int32_t kG711U = 22;
constexpr int32_t kAac = 26;
constexpr int32_t kMp2 = 31;
constexpr int32_t kOpus = 38;

inline bool IsPcm(int32_t code) { return code == kPcm8 || code == kPcm16; }
inline bool IsG711(int32_t code) { return code == kG711A || code == kG711U; }

}  // namespace Veltrane
}  // namespace Tavemo
