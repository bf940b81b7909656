// MPEG-1 audio Layer II encoder, with the lower sampling frequencies of
// MPEG-2 (16000, 22050 and 24000 Hz), for mono or two-channel stereo 16-bit
// PCM, in integer arithmetic. A constant signal-to-mask table stands in for a
// psychoacoustic model; bits are allocated greedily; no joint stereo, no CRC,
// no padding, so every frame of a configuration has the same length. The
// output is the bare frame sequence, one frame per 1152 samples per channel.
//
// Answers are 0 for success and negative codes for errors; an error changes
// nothing in the instance.
#pragma once

#include <cstdint>

#include "AudioCodec.h"

namespace Tavemo {
namespace AudioCodec {

struct Mp2Encoder;

struct Mp2EncConfig {
    int32_t frequency;  // Hz
    int32_t bitrate;    // bit/s, cut to whole kbit/s
    int32_t channels;   // 1 or 2
};

const char* MP2_Enc_GetVersion();

// -1 for a null out, -2 when no memory; otherwise 0 and a fresh instance.
int MP2_Enc_Open(Mp2Encoder** out);

// Starts a new stream with the configuration (samples held from an earlier
// one are dropped). -1 for a null instance or configuration, or channels
// other than 1 and 2; -2 for a frequency other than 32000, 44100, 48000 and
// their halves; -3 for a bit rate that the version's Layer II does not have
// (the free format included: its frames have no length to code to).
int MP2_Enc_Config(Mp2Encoder* h, const Mp2EncConfig* cfg);

// Bytes of each coded frame of the configuration, 0 before one.
int32_t MP2_Enc_FrameBytes(const Mp2Encoder* h);

// Takes the input's samples (the first channel of each sample frame of
// in->offset bytes, and the second for a stereo encoder) and writes every
// frame they complete at out, *outLen bytes in all; out must have room for
// MP2_Enc_FrameBytes() for each of them. Samples, and bytes of a sample frame,
// that complete no frame stay for the next call.
// -1 for a null instance, in, out or outLen; -2 for null data or an encoder
// without configuration; -3 for input channels other than 1 and 2; -4 for a
// length of 0 or less; -5 for a depth other than 16; -6 for an offset that
// cannot hold a 16-bit sample per encoder channel.
int MP2_Enc_Encode(Mp2Encoder* h, const AudioInBuf* in, uint8_t* out, int32_t* outLen);

// -1 for null.
int MP2_Enc_Close(Mp2Encoder* h);

}  // namespace AudioCodec
}  // namespace Tavemo
