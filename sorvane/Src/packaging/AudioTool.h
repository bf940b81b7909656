// Audio tools of the writers: cutting AAC (ADTS) and MPEG audio payloads into
// codec frames, durations and the AAC decoder configuration.
#pragma once

#include <cstdint>

#include "MediaVocabulary.h"
#include "SVAudioFrames.h"
#include "SVRecords.h"

namespace Tavemo {
namespace Sorvane {

// The next codec frame of a payload: *frame and *frameLen describe it (null
// and 0 when none); answers the bytes consumed, skipped bytes included.
// AAC (26) splits ADTS frames, MPEG audio (31) Layer I/II/III frames; any
// other codec is one frame.
int SplitAudioFrame(const uint8_t* data, int len, int32_t encodetype, const uint8_t** frame, int* frameLen);
int split_aac_frame(const uint8_t* data, int len, const uint8_t** frame, int* frameLen);
int FindMpegAudioFrame(const uint8_t* data, int len, const uint8_t** frame, int* frameLen);

// Duration of the frame's payload in milliseconds; 0 for codecs without a
// rule and for parameters that cannot describe audio (a rate, channel count
// or sample width of 0).
double GetAudioFrameDuration(const SVFrameInfo* frame);

// Layer II bit rate in kbit/s: version 1 MPEG-1, 2 MPEG-2; 0 otherwise.
int GetMpegAudioBitrate(int version, int layer, int index);
// Samples per frame from the header's version bits and layer bits; 0 when
// they are reserved.
int GetMpegAudioSamplesPerFrame(int versionBits, int layerBits);

// AudioSpecificConfig of AAC LC for a sample rate and channel count: answers 2,
// or 0 when the rate has no sampling frequency index.
int MakeAacDecoderConfig(uint32_t sampleRate, uint8_t* out, uint8_t channels);

struct MpegAudioHeaderInfo {
    const uint8_t* frame = nullptr;
    int length = 0;
    int version = 1;
    int layer = 0;
    int sample_rate = 0;
    int bit_rate = 0;  // bit/s, Layer II only
    int padding = 0;
};
int ParseMpegAudioHeader(const uint8_t* data, int len, MpegAudioHeaderInfo* info);

struct AdtsHeaderInfo {
    const uint8_t* frame = nullptr;
    int length = 0;
    int sample_rate = 0;
    int channel_configuration = 0;
};
int ParseAdtsHeader(const uint8_t* data, int len, AdtsHeaderInfo* info);

// Bits [from, to) of a value, counted from its most significant bit (0),
// right-aligned; the 16- and 32-bit forms read their value big-endian.
uint32_t BitsetField8(uint8_t value, int from, int to);
uint32_t BitsetField16(const uint8_t* value, int from, int to);
uint32_t BitsetField32(const uint8_t* value, int from, int to);

}  // namespace Sorvane
}  // namespace Tavemo
