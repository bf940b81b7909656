// Audio encode types of the parsing library's numbering that the target
// converters decide by: which codecs a container carries as they are and
// which go through the transcoder.
#pragma once

#include <cstdint>

#include "MediaVocabulary.h"

namespace Tavemo {
namespace Veltrane {

constexpr int32_t kPcm8 = Media::Audio::kPcm8;
constexpr int32_t kG711A = Media::Audio::kG711A;
constexpr int32_t kPcm16 = Media::Audio::kPcm16;
constexpr int32_t kG711U = Media::Audio::kG711U;
constexpr int32_t kAac = Media::Audio::kAac;
constexpr int32_t kMp2 = Media::Audio::kMpegAudio;
constexpr int32_t kOpus = Media::Audio::kOpus;

inline bool IsPcm(int32_t code) { return code == kPcm8 || code == kPcm16; }
inline bool IsG711(int32_t code) { return Media::IsG711(code); }

}  // namespace Veltrane
}  // namespace Tavemo
