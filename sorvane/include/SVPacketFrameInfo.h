// Packet frame record of the packaging components: a frame description in the
// parsing library's component codes (32-bit fields; the caller zeroes the whole
// record, of which the named fields are defined).
#pragma once

#include <stdint.h>

typedef struct SVPacketFrameInfo {
    uint32_t payload_length;
    uint32_t frame_type;   // 'V' video, 'A' audio, 'X' extension data, 'U' unknown
    uint32_t sub_type;     // component code
    uint32_t encode_type;  // component code
    uint32_t timestamp;    // milliseconds
    uint32_t reserved1;
    int64_t pts;           // milliseconds
    int64_t dts;           // milliseconds
    uint32_t year;
    uint32_t month;
    uint32_t day;
    uint32_t hour;
    uint32_t minute;
    uint32_t second;
    uint32_t millisecond;
    uint32_t width;
    uint32_t height;
    uint32_t frame_rate;
    uint32_t deinterlace;
    uint32_t samplespersec;
    uint32_t bitspersample;
    uint32_t channels;
    uint32_t bitrate;
    uint32_t sequence;
    uint32_t status;       // component code
    uint32_t extra;        // passed through unread
    uint8_t reserved2[200];
} SVPacketFrameInfo;
