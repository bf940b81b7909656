// Fixed-point AAC encoder: interleaved 16-bit PCM to ADTS frames.
//
// Two layers: the library interface (AAC_Enc_*), which collects any amount of
// PCM into frames of 1024 samples per channel, and the frame encoder
// interface (AacFrame*), one call per frame. Everything below the frame
// interface computes in integer arithmetic.
#pragma once

#include <cstdint>

#include "AudioCodec.h"

namespace Tavemo {
namespace AudioCodec {

struct AacEncoder;
struct AacEncConfig;

// The encoder's own numbering of the object types.
enum AacObjectType : uint32_t { AAC_OBJECT_LC = 0, AAC_OBJECT_MAIN = 1, AAC_OBJECT_SSR = 2, AAC_OBJECT_LTP = 3 };

struct AAC_Enc_Param {
    int32_t sampleRate;  // Hz
    int32_t channels;    // 1 to 6
    int32_t bitRate;     // bit/s, all channels together
    int32_t mode;        // bits 4-7 object type; bits 0-3 block-type control (0 normal, 1 long only, 2 short only)
};

struct AAC_Enc_Handle {
    AacEncoder* encoder;
    AacEncConfig* configuration;
    int16_t* frameBuffer;
    int32_t bufferCapacity;   // samples
    uint32_t frameSize;       // samples per frame call (channels x 1024)
    uint32_t outputBound;     // bytes of the largest frame
    int32_t channels;         // 1..6 once configured
    int32_t bytesPerSampleFrame;
    int32_t fill;             // samples held
};

const char* AAC_Enc_GetVersion();
int AAC_Enc_Open(AAC_Enc_Handle** out);
int AAC_Enc_Config(const AAC_Enc_Param* param, AAC_Enc_Handle** handle);
int AAC_Enc_Encode(AAC_Enc_Handle* handle, const AudioInBuf* in, uint8_t* out, int32_t* outLength);
// Codes the next frame the encoder still holds at the end of a stream: the
// unfinished last frame (completed with silence), then the look-ahead and the
// frame that completes the last samples' overlap. Writes
// one frame (at most channels x 768 bytes) and its length; a length of 0 means
// nothing is left. 0, -2, -8, -9. Encoding after a flush starts no new stream:
// configure again for that.
int AAC_Enc_Flush(AAC_Enc_Handle* handle, uint8_t* out, int32_t* outLength);
int AAC_Enc_Close(AAC_Enc_Handle* handle);
int AAC_Enc_GetOutBufSize(const AAC_Enc_Handle* handle, int32_t inputLength, int32_t* bound);

int AacFrameGetVersion(const char** version, const char** notice);
AacEncoder* AacFrameOpen(uint32_t sampleRate, uint32_t channels, uint32_t* samplesPerCall, uint32_t* maxFrameBytes);
AacEncConfig* AacFrameGetConfig(AacEncoder* encoder);
int AacFrameSetConfig(AacEncoder* encoder, const AacEncConfig* config);
// Bytes written; 0 while the look-ahead fills or after the flush ended; -1
// when the frame cannot be coded within outputSize bytes.
int AacFrameEncode(AacEncoder* encoder, const int16_t* samples, uint32_t sampleCount, uint8_t* output,
                   uint32_t outputSize);
int AacFrameClose(AacEncoder* encoder);

// Rate helpers.
int32_t AacSampleRateIndex(uint32_t rate);
uint32_t AacMaxBitrate(uint32_t rate);
uint32_t AacMinBitrate();
int32_t AacMaxPredSfb(int32_t index);
int32_t AacBitAllocation(double pe, bool shortBlock);
int32_t AacMaxBitresSize(uint32_t bitRate, uint32_t rate);

}  // namespace AudioCodec
}  // namespace Tavemo
