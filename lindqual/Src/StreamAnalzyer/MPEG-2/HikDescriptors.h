// The records another camera maker ("HIK") puts into its program streams:
// the 40-byte file header that opens its files and the private descriptors
// of its stream maps, as the program stream parsers read them.
#pragma once

#include <cstdint>

#include "StreamAnalzyer/MPEG-2/MPEG2Common.h"

namespace Tavemo {
namespace Lindqual {

// The file header: "IMKH" and then, little-endian, the fields below.
constexpr uint32_t kHikHeaderMagic = 0x494D4B48u;  // "IMKH"
constexpr int kHikHeaderLength = 40;

struct HikMediaInfo {
    uint8_t raw[kHikHeaderLength];
    uint16_t systemFormat;   // at 10
    uint16_t audioFormat;    // at 12
    uint8_t channels;        // at 14
    uint8_t bitsPerSample;   // at 15
    uint32_t sampleRate;     // at 16
    uint32_t bitRate;        // at 20
};

// Reads the header fields from the 40 bytes at `header`.
HikMediaInfo ReadHikMediaInfo(const uint8_t* header);

// System format of the file header (u16 at 8): what follows the header.
enum HikSystemFormat : uint16_t {
    HIK_SYSTEM_ELEMENTARY = 0,  // a bare elementary stream; the video codec says which
    HIK_SYSTEM_PRIVATE = 1,     // the older private format of groups and blocks
    HIK_SYSTEM_PS = 2,          // a program stream
    HIK_SYSTEM_MP4 = 5,
    HIK_SYSTEM_ASF = 6,
};

// Video codec of the file header (u16 at 10).
enum HikVideoCodec : uint16_t {
    HIK_VIDEO_MPEG2 = 2,
    HIK_VIDEO_MPEG4 = 3,
    HIK_VIDEO_MJPEG = 4,
    HIK_VIDEO_H264 = 0x100,
};

// Descriptor tags.
enum HikDescriptorTag : uint8_t {
    HIK_TAG_STREAM = 0x40,
    HIK_TAG_DEVICE = 0x41,
    HIK_TAG_VIDEO = 0x42,
    HIK_TAG_AUDIO = 0x43,
    HIK_TAG_VIDEO_CLIP = 0x44,
};

// Date-time of a stream descriptor (at least 12 bytes). The millisecond
// keeps its bit 8 cleared: the recorder's mask is 0x2FF.
Mpeg2DateTime ReadHikStreamDate(const uint8_t* d);

struct HikVideoInfo {
    uint16_t width;
    uint16_t height;
    uint8_t interlaced;
    uint8_t fieldMode;       // byte 10 bits 6..5
    uint8_t flagBit3;
    uint8_t flagBits0to2;
    uint32_t frameInterval;  // 90 kHz ticks
    uint8_t lastBit;
};

// Video descriptor fields (at least 16 bytes).
HikVideoInfo ReadHikVideoInfo(const uint8_t* d);

struct HikAudioInfo {
    uint16_t format;
    uint8_t flagBit;
    uint32_t sampleRate;
    uint32_t bitRate;
};

// Audio descriptor fields (at least 11 bytes).
HikAudioInfo ReadHikAudioInfo(const uint8_t* d);

}  // namespace Lindqual
}  // namespace Tavemo
