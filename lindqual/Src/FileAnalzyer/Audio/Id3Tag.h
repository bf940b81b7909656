// ID3 tags around the frames of audio files (MP3 and ADTS AAC alike): version
// 2 tags at the start (a 10-byte header with a synchsafe size, the tag body,
// an optional 10-byte footer) and the 128-byte version 1 tag at the end.
#pragma once

#include <cstdint>
#include <algorithm>
#include <cstring>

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

// The 33-bit MPEG-2 time stamp (90 kHz) that packed audio of HTTP live
// streams carries in a PRIV frame of its ID3v2 tag: the time of the first
// frame behind the tag. `tag` holds the whole tag, header included. False
// when the tag holds no such frame (or is laid out in a way not read here:
// unsynchronised, or with an extended header).
inline bool Id3v2TransportStreamTime(const uint8_t* tag, int64_t length, uint64_t* ticks)
{
    static const char kOwner[] = "com.apple.streaming.transportStreamTimestamp";
    constexpr int64_t kFrameHeaderLength = 10;
    constexpr int64_t kOwnerLength = sizeof kOwner;  // with its closing 0
    constexpr int64_t kTimeLength = 8;
    if (length < kId3v2HeaderLength || (tag[3] != 3 && tag[3] != 4) || (tag[5] & 0xC0) != 0) {
        return false;
    }
    const bool synchsafe = tag[3] == 4;
    const int64_t end = std::min<int64_t>(length, kId3v2HeaderLength + ((static_cast<int64_t>(tag[6]) << 21) |
                                                                       (tag[7] << 14) | (tag[8] << 7) | tag[9]));
    for (int64_t at = kId3v2HeaderLength; at + kFrameHeaderLength <= end;) {
        const uint8_t* f = tag + at;
        if (f[0] == 0) {
            break;  // padding
        }
        const int64_t size = synchsafe ? ((static_cast<int64_t>(f[4] & 0x7F) << 21) | ((f[5] & 0x7F) << 14) |
                                          ((f[6] & 0x7F) << 7) | (f[7] & 0x7F))
                                       : ((static_cast<int64_t>(f[4]) << 24) | (f[5] << 16) | (f[6] << 8) | f[7]);
        const int64_t body = at + kFrameHeaderLength;
        if (size < 0 || size > end - body) {
            break;
        }
        if (std::memcmp(f, "PRIV", 4) == 0 && size == kOwnerLength + kTimeLength &&
            std::memcmp(tag + body, kOwner, kOwnerLength) == 0) {
            uint64_t v = 0;
            for (int64_t i = 0; i < kTimeLength; ++i) {
                v = (v << 8) | tag[body + kOwnerLength + i];
            }
            *ticks = v & ((uint64_t(1) << 33) - 1);
            return true;
        }
        at = body + size;
    }
    return false;
}

// Whether the 128 bytes at `p` are an ID3v1 tag ("TAG" first).
inline bool IsId3v1Tag(const uint8_t* p)
{
    return p[0] == 'T' && p[1] == 'A' && p[2] == 'G';
}

}  // namespace Lindqual
}  // namespace Tavemo
