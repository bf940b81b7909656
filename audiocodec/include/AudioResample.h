// Sample-rate converter for 16-bit little-endian mono PCM. Downsampling
// interpolates; upsampling interpolates and then low-passes with a 64-tap
// windowed sinc below half the input rate. State carries over from call to
// call, so a stream cut into buffers converts exactly as one buffer would.
#pragma once

#include <stdint.h>

#include "AudioCodec.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct AudioResampleHandle AudioResampleHandle;

typedef struct AudioResampleConfig {
    int32_t inRate;   // Hz
    int32_t outRate;  // Hz
    int32_t step;     // bytes per output sample frame
} AudioResampleConfig;

// Results.
enum {
    AUDIO_RESAMPLE_OK = 0,
    AUDIO_RESAMPLE_ERR_ARG = -1,        // null pointer; Config: a rate of 0 or below
    AUDIO_RESAMPLE_ERR_LENGTH = -2,     // Process: no input bytes; Config: step below 2
    AUDIO_RESAMPLE_ERR_OFFSET = -3,     // Process: input offset below 2
    AUDIO_RESAMPLE_ERR_CHANNELS = -4,   // Process: not mono
    AUDIO_RESAMPLE_ERR_FREQUENCY = -5   // Process: input frequency of 0 or below
};

// A new handle converts 8000 Hz to 8000 Hz. 0, or -1 (and *out null).
int Audio_Resample_Create(AudioResampleHandle** out);

// Sets rates and step; keeps the phase and the samples carried between calls.
int Audio_Resample_Config(AudioResampleHandle* h, const AudioResampleConfig* cfg);

// Converts in (read at in->frequency, one 16-bit sample every in->offset bytes)
// into out->data. The output holds at most
//   (in->dataLen / in->offset) * outRate / in->frequency + 1
// sample frames of `step` bytes each; the caller provides that room.
int Audio_Resample_Process(AudioResampleHandle* h, const AudioInBuf* in, AudioInBuf* out);

// One step of the low-pass filter.
int Audio_Resample_Filter(AudioResampleHandle* h, int16_t sample, int16_t* out);

int Audio_Resample_Destroy(AudioResampleHandle* h);

#ifdef __cplusplus
}
#endif
