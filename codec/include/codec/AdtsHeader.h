// ADTS (ISO/IEC 13818-7 and 14496-3): the header in front of each AAC frame,
// read and written once for the parsing and the packaging library, and the
// sampling frequency table of AAC.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tavemo {
namespace Codec {

constexpr uint32_t kAdtsHeaderLength = 7;   // fixed and variable header
constexpr uint32_t kAdtsCrcLength = 2;      // follows when protection_absent is 0
constexpr uint32_t kAdtsMaxFrameLength = 0x1FFF;   // aac_frame_length has 13 bits
constexpr uint32_t kAacSamplesPerFrame = 1024;     // per raw data block
// Sampling frequency indexes 13 and 14 are reserved, 15 means an explicit rate.
constexpr uint32_t kAacSamplingIndexCount = 13;

struct AdtsHeader {
    uint8_t id = 0;                // 0 MPEG-4, 1 MPEG-2
    uint8_t layer = 0;
    uint8_t protectionAbsent = 1;
    uint8_t profile = 0;           // audio object type - 1
    uint8_t samplingIndex = 0;
    uint8_t privateBit = 0;
    uint8_t channelConfig = 0;
    uint8_t original = 0;
    uint8_t home = 0;
    uint8_t copyrightIdBit = 0;
    uint8_t copyrightIdStart = 0;
    uint16_t frameLength = 0;      // aac_frame_length: header and raw data
    uint16_t bufferFullness = 0x7FF;   // 0x7FF: variable rate
    uint8_t rawDataBlocks = 0;     // number_of_raw_data_blocks_in_frame (blocks - 1)

    // Header bytes in front of the raw data: 7, or 9 with the CRC.
    uint32_t HeaderLength() const { return protectionAbsent ? kAdtsHeaderLength : kAdtsHeaderLength + kAdtsCrcLength; }
};

// The 12-bit sync word and layer 00 at p (either ID, with or without CRC).
// Needs 2 bytes.
inline bool IsAdtsSync(const uint8_t* p) { return p[0] == 0xFF && (p[1] & 0xF6) == 0xF0; }

// Single fields of a header at p, for scans that look at one or two of them.
inline uint32_t AdtsFrameLengthAt(const uint8_t* p)   // needs 6 bytes
{
    return (uint32_t(p[3] & 0x03) << 11) | (uint32_t(p[4]) << 3) | (p[5] >> 5);
}
inline uint32_t AdtsSamplingIndexAt(const uint8_t* p) { return (p[2] >> 2) & 0x0F; }   // needs 3 bytes
inline uint32_t AdtsChannelConfigAt(const uint8_t* p) { return ((p[2] & 0x01) << 2) | (p[3] >> 6); }   // needs 4

// All fields of the 7 header bytes at p. False (and *out untouched) when
// fewer than 7 bytes are there or the 12-bit sync word is missing; the
// values are not checked.
bool ReadAdtsHeader(const uint8_t* p, size_t length, AdtsHeader* out);

// The 7 header bytes of h (the CRC, when protectionAbsent is 0, is the
// caller's). False when a field does not fit its width.
bool WriteAdtsHeader(const AdtsHeader& h, uint8_t out[kAdtsHeaderLength]);

// Rewrites aac_frame_length of the header at p (7 bytes) in place.
void SetAdtsFrameLength(uint8_t* p, uint32_t frameLength);

// Sample rate of a sampling frequency index; 0 for 13 to 15.
uint32_t AacSampleRate(uint32_t samplingIndex);
// The index of a sample rate of the table; -1 for any other rate.
int AacSamplingIndex(uint32_t sampleRate);

}  // namespace Codec
}  // namespace Tavemo
