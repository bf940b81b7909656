// MPEG audio frame header (ISO/IEC 11172-3, 13818-3 and the MPEG-2.5
// extension of the low rates): the fields, the bit-rate, sample-rate and
// samples-per-frame tables and the frame length, once for every library.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tavemo {
namespace Codec {

// Version codes as the header carries them.
constexpr int kMpegAudio25 = 0;
constexpr int kMpegAudioVersionReserved = 1;
constexpr int kMpegAudio2 = 2;
constexpr int kMpegAudio1 = 3;
// Layer codes as the header carries them.
constexpr int kMpegAudioLayerReserved = 0;
constexpr int kMpegAudioLayer3 = 1;
constexpr int kMpegAudioLayer2 = 2;
constexpr int kMpegAudioLayer1 = 3;

constexpr uint32_t kMpegAudioHeaderLength = 4;

struct MpegAudioHeader {
    // The fields of the 32-bit header.
    uint8_t version = 0;
    uint8_t layer = 0;
    uint8_t protection = 0;   // protection_bit: 0 means a CRC follows
    uint8_t bitRateIndex = 0;
    uint8_t sampleRateIndex = 0;
    uint8_t padding = 0;
    uint8_t privateBit = 0;
    uint8_t mode = 0;         // 3: single channel
    uint8_t modeExtension = 0;
    uint8_t copyright = 0;
    uint8_t original = 0;
    uint8_t emphasis = 0;
    // What they give.
    int sampleRate = 0;        // Hz
    int kbps = 0;              // 0 for free format
    int samplesPerFrame = 0;
    int channels = 0;
    int frameLength = 0;       // bytes with the header; 0 for free format
};

// 0xFF and the three sync bits of the second byte at p (needs 2 bytes).
inline bool IsMpegAudioSync(const uint8_t* p) { return p[0] == 0xFF && (p[1] & 0xE0) == 0xE0; }
inline int MpegAudioVersionAt(const uint8_t* p) { return (p[1] >> 3) & 3; }
inline int MpegAudioLayerAt(const uint8_t* p) { return (p[1] >> 1) & 3; }

// True when the 4 bytes at p are a frame header: the sync, a version and a
// layer that are not reserved, a bit-rate index other than 15 (forbidden)
// and a sample-rate index other than 3 (reserved). Free format (bit-rate
// index 0) passes.
bool IsMpegAudioHeader(const uint8_t* p, size_t length);

// Reads and checks the header at p as IsMpegAudioHeader does and fills all
// of *out (free format with kbps and frameLength 0). False, *out untouched,
// when the bytes are no header.
bool ReadMpegAudioHeader(const uint8_t* p, size_t length, MpegAudioHeader* out);

// kbit/s of a bit-rate index (0 for free format, index 15 and reserved codes).
int MpegAudioKbps(int version, int layer, int bitRateIndex);
// Hz of a sample-rate index (0 for index 3 and the reserved version).
int MpegAudioSampleRate(int version, int sampleRateIndex);
// 384 (Layer I), 1152 (Layer II, MPEG-1 Layer III), 576 (Layer III of
// MPEG-2 and 2.5); 0 for reserved codes.
int MpegAudioSamplesPerFrame(int version, int layer);
// Bytes of a frame with the header; 0 when kbps or sampleRate is not above 0.
int64_t MpegAudioFrameBytes(int version, int layer, int kbps, int sampleRate, int padding);

}  // namespace Codec
}  // namespace Tavemo
