// Layout of the maker's private "QXES" descriptors in a program stream map.
// The program stream writer puts one after the video entry (stream id 0xE0) and
// one after the audio entry (stream id 0xC0); the program stream parsers read
// them back. Both sides take every number here, so that they always agree.
//
// Each descriptor is 20 bytes, multi-byte fields big-endian except the packed
// date-time, which is little-endian:
//
//   video                                   audio
//   +0  u32 tag "QXES"                      +0  u32 tag "QXES"
//   +4  u16 version (1)                     +4  u16 version (1)
//   +6  u16 codec id (table below)          +6  u16 encodetype
//   +8  u16 width  + kQxesValueOffset       +8  u32 samples/s + kQxesValueOffset
//   +10 u16 height + kQxesValueOffset       +12 u16 bits/sample + kQxesValueOffset
//   +12 u16 frame rate numerator (fps x 10) +14 u16 channels + kQxesValueOffset
//   +14 u16 frame rate divisor (10)
//   +16 u32 packed date-time (LE)           +16 u32 packed date-time (LE)
//
// The offset is added modulo the field's width (2^16 or 2^32) by the writer and
// subtracted modulo the same width by a reader, so every value survives.
// Header only, no dependencies: a parser may include it without linking the
// packaging library.
#pragma once

#include <stdint.h>

namespace Tavemo {
namespace QXES {

// The tag's four characters 'Q' 'X' 'E' 'S', as a big-endian 32-bit value.
constexpr uint32_t kQxesTag = 0x51584553u;
constexpr uint16_t kQxesVersion = 1;

// Added to the picture size and to the audio parameters of the descriptors.
constexpr uint16_t kQxesValueOffset = 0x0100;

// One map entry: stream_type, stream_id, ES_info_length (u16), descriptor.
constexpr uint16_t kQxesDescriptorLength = 20;  // the entry's ES_info_length
constexpr uint16_t kQxesEntryLength = 4 + kQxesDescriptorLength;

// The frame-rate divisor: the numerator holds frames per second times ten.
constexpr uint16_t kQxesFrameRateDivisor = 10;

// Byte offsets inside a descriptor (from its tag).
constexpr int kQxesTagAt = 0;
constexpr int kQxesVersionAt = 4;
constexpr int kQxesCodecAt = 6;
constexpr int kQxesVideoWidthAt = 8;
constexpr int kQxesVideoHeightAt = 10;
constexpr int kQxesVideoRateNumeratorAt = 12;
constexpr int kQxesVideoRateDivisorAt = 14;
constexpr int kQxesAudioSampleRateAt = 8;
constexpr int kQxesAudioBitsAt = 12;
constexpr int kQxesAudioChannelsAt = 14;
constexpr int kQxesDateTimeAt = 16;

// Video codec ids of the descriptor, from the packaging library's encodetype
// numbers (codec 129 is declared as H.264, id 2).
struct QxesVideoCodecRow {
    int32_t encodetype;
    uint16_t codecId;
};
constexpr QxesVideoCodecRow kQxesVideoCodecs[] = {
    {1, 1},     // MPEG-4 Part 2
    {2, 2},     // H.264
    {3, 5},     // Motion JPEG
    {4, 8},     // H.264
    {9, 9},     // MPEG-2 video
    {11, 11},
    {12, 12},   // H.265
    {129, 2},
};

}  // namespace QXES
}  // namespace Tavemo
