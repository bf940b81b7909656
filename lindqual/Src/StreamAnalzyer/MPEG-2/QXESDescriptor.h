// Layout of the maker's private "QXES" descriptors in a program stream map:
// one 20-byte descriptor after the video entry and one after the audio entry.
// These numbers mirror the packaging library's program stream writer, which
// puts them there; the parsing library does not link that library, so the
// values are repeated here and a round trip through the writer proves that
// both sides agree.
//
//   video                                   audio
//   +0  u32 tag "QXES"                      +0  u32 tag "QXES"
//   +4  u16 version                         +4  u16 version
//   +6  u16 codec id                        +6  u16 audio encode type
//   +8  u16 width  + value offset           +8  u32 samples/s + value offset
//   +10 u16 height + value offset           +12 u16 bits/sample + value offset
//   +12 u16 frame rate numerator            +14 u16 channels + value offset
//   +14 u16 frame rate divisor
//   +16 u32 packed date-time, little-endian +16 u32 packed date-time, little-endian
//
// Other fields are big-endian. The offset is added modulo the field's width
// by the writer and taken off modulo the same width here.
#pragma once

#include <cstdint>

namespace Tavemo {
namespace Lindqual {

constexpr uint32_t kQxesTag = 0x51584553u;  // 'Q' 'X' 'E' 'S'
constexpr int kQxesDescriptorLength = 20;
constexpr uint16_t kQxesValueOffset = 0x0100;

constexpr int kQxesCodecAt = 6;
constexpr int kQxesVideoWidthAt = 8;
constexpr int kQxesVideoHeightAt = 10;
constexpr int kQxesVideoRateNumeratorAt = 12;
constexpr int kQxesVideoRateDivisorAt = 14;
constexpr int kQxesAudioSampleRateAt = 8;
constexpr int kQxesAudioBitsAt = 12;
constexpr int kQxesAudioChannelsAt = 14;
constexpr int kQxesDateTimeAt = 16;

}  // namespace Lindqual
}  // namespace Tavemo
