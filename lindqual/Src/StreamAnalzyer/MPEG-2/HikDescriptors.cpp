/*
 * Unpacks a 40-byte file header and three kinds of descriptor into plain structs. The header's
 * numbers are little-endian, the descriptors' big-endian with fields that straddle bytes. Each
 * reader gets only a pointer, so the caller must know beforehand that enough bytes are there.
 */
#include "StreamAnalzyer/MPEG-2/HikDescriptors.h"

#include <cstring>

namespace Tavemo {
namespace Lindqual {

HikMediaInfo ReadHikMediaInfo(const uint8_t* header)
{
    HikMediaInfo m{};
    std::memcpy(m.raw, header, kHikHeaderLength);
    m.systemFormat = Mpeg2LE16(header + 10);
    m.audioFormat = Mpeg2LE16(header + 12);
    m.channels = header[14];
    m.bitsPerSample = header[15];
    m.sampleRate = Mpeg2LE32(header + 16);
    m.bitRate = Mpeg2LE32(header + 20);
    return m;
}

Mpeg2DateTime ReadHikStreamDate(const uint8_t* d)
{
    Mpeg2DateTime t{};
    t.year = d[6] + 2000;
    t.month = d[7] >> 4;
    // The mask drops the month bits that the shift leaves: 0x5B, then a byte with its top bit set,
    // give month 5 and day 22 | 1 = 23.
    t.day = ((d[7] << 1) & 0x1F) | (d[8] >> 7);
    t.hour = (d[8] >> 2) & 0x1F;
    t.minute = ((d[8] << 4) & 0x3F) | (d[9] >> 4);
    t.second = ((d[9] << 2) & 0x3F) | (d[10] >> 6);
    t.millisecond = ((d[10] << 5) | (d[11] >> 3)) & 0x2FF;
    return t;
}

HikVideoInfo ReadHikVideoInfo(const uint8_t* d)
{
    HikVideoInfo v{};
    v.width = Mpeg2BE16(d + 6);
    v.height = Mpeg2BE16(d + 8);
    v.interlaced = static_cast<uint8_t>(d[10] >> 7);
    v.fieldMode = static_cast<uint8_t>((d[10] >> 5) & 3);
    v.flagBit3 = static_cast<uint8_t>((d[10] >> 3) & 1);
    v.flagBits0to2 = static_cast<uint8_t>(d[10] & 7);
    // 23 bits, ending above the last bit: bytes 00 1C 20 give 28 * 128 + 16 = 3600 ticks, 40 ms.
    v.frameInterval = ((static_cast<uint32_t>(d[13]) << 8 | d[14]) << 7) | (d[15] >> 1);
    v.lastBit = static_cast<uint8_t>(d[15] & 1);
    return v;
}

HikAudioInfo ReadHikAudioInfo(const uint8_t* d)
{
    HikAudioInfo a{};
    a.format = Mpeg2BE16(d + 2);
    a.flagBit = static_cast<uint8_t>(d[4] & 1);
    a.sampleRate = ((static_cast<uint32_t>(d[5]) << 8 | d[6]) << 6) | (d[7] >> 2);
    a.bitRate = ((static_cast<uint32_t>(d[8]) << 8 | d[9]) << 6) | (d[10] >> 2);
    return a;
}

}  // namespace Lindqual
}  // namespace Tavemo
