/*
 * Checks and decodes the four-byte MPEG audio frame header. IsMpegAudioHeader rejects reserved
 * values first, then ReadMpegAudioHeader unpacks the bits and derives sample rate, bit rate,
 * samples and frame length through the table functions. Those functions can also be called alone,
 * and answer 0 for arguments they do not cover.
 */
#include "codec/MpegAudioHeader.h"

namespace Tavemo {
namespace Codec {

bool IsMpegAudioHeader(const uint8_t* p, size_t length)
{
    // The null and length tests must come first, as the rest reads the bytes. Bit rate index 15
    // and sample rate index 3 are invalid, but index 0, the free format, passes and later yields 0
    // kbps and a frame length of 0.
    return p && length >= kMpegAudioHeaderLength && IsMpegAudioSync(p) &&
           MpegAudioVersionAt(p) != kMpegAudioVersionReserved && MpegAudioLayerAt(p) != kMpegAudioLayerReserved &&
           (p[2] >> 4) != 15 && ((p[2] >> 2) & 3) != 3;
}

bool ReadMpegAudioHeader(const uint8_t* p, size_t length, MpegAudioHeader* out)
{
    if (!out || !IsMpegAudioHeader(p, length))
        return false;
    // Filled locally, so `out` changes only on success.
    MpegAudioHeader h;
    h.version = static_cast<uint8_t>(MpegAudioVersionAt(p));
    h.layer = static_cast<uint8_t>(MpegAudioLayerAt(p));
    // The raw bit: 1 means that no CRC follows the header.
    h.protection = p[1] & 1;
    h.bitRateIndex = p[2] >> 4;
    h.sampleRateIndex = (p[2] >> 2) & 3;
    h.padding = (p[2] >> 1) & 1;
    h.privateBit = p[2] & 1;
    h.mode = p[3] >> 6;
    h.modeExtension = (p[3] >> 4) & 3;
    h.copyright = (p[3] >> 3) & 1;
    h.original = (p[3] >> 2) & 1;
    h.emphasis = p[3] & 3;
    h.sampleRate = MpegAudioSampleRate(h.version, h.sampleRateIndex);
    h.kbps = MpegAudioKbps(h.version, h.layer, h.bitRateIndex);
    h.samplesPerFrame = MpegAudioSamplesPerFrame(h.version, h.layer);
    h.channels = h.mode == 3 ? 1 : 2;
    // Needs the bit rate and sample rate worked out above.
    h.frameLength = static_cast<int>(MpegAudioFrameBytes(h.version, h.layer, h.kbps, h.sampleRate, h.padding));
    *out = h;
    return true;
}

int MpegAudioKbps(int version, int layer, int bitRateIndex)
{
    static const int kMpeg1[3][15] = {
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // Layer III
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // Layer II
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // Layer I
    };
    // MPEG-2 and 2.5 share one table for Layers II and III.
    static const int kMpeg2[2][15] = {
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},          // Layers II and III
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // Layer I
    };
    // The layer codes run from III up to I, so the code less one picks the row.
    if (bitRateIndex < 0 || bitRateIndex > 14 || layer < kMpegAudioLayer3 || layer > kMpegAudioLayer1)
        return 0;
    if (version == kMpegAudio1)
        return kMpeg1[layer - 1][bitRateIndex];
    if (version == kMpegAudio2 || version == kMpegAudio25)
        return kMpeg2[layer == kMpegAudioLayer1 ? 1 : 0][bitRateIndex];
    return 0;
}

int MpegAudioSampleRate(int version, int sampleRateIndex)
{
    static const int kMpeg1Rates[3] = {44100, 48000, 32000};
    if (sampleRateIndex < 0 || sampleRateIndex > 2)
        return 0;
    // The lower versions halve and quarter the rate: 44100, 22050, 11025.
    const int rate = kMpeg1Rates[sampleRateIndex];
    switch (version) {
    case kMpegAudio1: return rate;
    case kMpegAudio2: return rate / 2;
    case kMpegAudio25: return rate / 4;
    default: return 0;
    }
}

int MpegAudioSamplesPerFrame(int version, int layer)
{
    if (version != kMpegAudio1 && version != kMpegAudio2 && version != kMpegAudio25)
        return 0;
    switch (layer) {
    case kMpegAudioLayer1: return 384;
    case kMpegAudioLayer2: return 1152;
    case kMpegAudioLayer3: return version == kMpegAudio1 ? 1152 : 576;
    default: return 0;
    }
}

int64_t MpegAudioFrameBytes(int version, int layer, int kbps, int sampleRate, int padding)
{
    if (kbps <= 0 || sampleRate <= 0)
        return 0;
    // A frame's bytes are its samples / 8 * bit rate / sample rate, and 1152 / 8 is 144. Layer III
    // at 128 kbps and 44100 Hz gives 417, or 418 with padding.
    const int64_t bits = static_cast<int64_t>(kbps) * 1000;
    switch (layer) {
    case kMpegAudioLayer1:   // slots of 4 bytes
        // Rounds down to whole slots before multiplying, and padding adds a full slot. 384 kbps at
        // 48000 Hz gives 96 slots, 384 bytes.
        return (bits * 12 / sampleRate + padding) * 4;
    case kMpegAudioLayer2:
        return bits * 144 / sampleRate + padding;
    case kMpegAudioLayer3:
        // Half as many samples per frame in the low-rate versions.
        return bits * (version == kMpegAudio1 ? 144 : 72) / sampleRate + padding;
    default:
        return 0;
    }
}

}  // namespace Codec
}  // namespace Tavemo
