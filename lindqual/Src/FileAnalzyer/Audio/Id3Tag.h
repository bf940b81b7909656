// ID3 tags around the frames of audio files (MP3 and ADTS AAC alike): version
// 2 tags at the start (a 10-byte header with a synchsafe size, the tag body,
// an optional 10-byte footer) and the 128-byte version 1 tag at the end.
#pragma once

#include <cstdint>

namespace Tavemo {
namespace Lindqual {

constexpr int kId3v2HeaderLength = 10;
constexpr int kId3v1Length = 128;

// The whole length of the ID3v2 tag whose header is at `h` (10 bytes); 0
// when the bytes are no such header.
inline int64_t Id3v2TagLength(const uint8_t* h)
{
    if (h[0] != 'I' || h[1] != 'D' || h[2] != '3' || h[3] == 0xFF || h[4] == 0xFF ||
        ((h[6] | h[7] | h[8] | h[9]) & 0x80) != 0) {
        return 0;
    }
    // Synchsafe size: 7 bits per byte; a footer of 10 bytes when flagged.
    const int64_t size = (static_cast<int64_t>(h[6]) << 21) | (h[7] << 14) | (h[8] << 7) | h[9];
    return kId3v2HeaderLength + size + ((h[5] & 0x10) != 0 ? kId3v2HeaderLength : 0);
}

// Whether the 128 bytes at `p` are an ID3v1 tag ("TAG" first).
inline bool IsId3v1Tag(const uint8_t* p)
{
    return p[0] == 'T' && p[1] == 'A' && p[2] == 'G';
}

}  // namespace Lindqual
}  // namespace Tavemo
