// Plain C interface of the audio codecs: one handle per codec in use, chosen by
// the AUDIO_TYPE of its configuration (even ids encode, odd ids decode; the
// decoder of a format is its encoder's id plus one). Create a handle, configure
// it, push buffers through it, destroy it. Everything runs on the caller's
// thread; problems are negative results plus one line on standard error.
//
// Records keep their field order; pointers have their natural x86-64 size.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Codec ids. Only the ids listed here carry (or will carry) a codec; every other
// id between 0 and 69 is described by the capability table but has none.
enum {
    AUDIO_TYPE_G711A_ENC = 0,
    AUDIO_TYPE_G711A_DEC = 1,
    AUDIO_TYPE_G711U_ENC = 2,
    AUDIO_TYPE_G711U_DEC = 3,
    AUDIO_TYPE_G726_DEC = 7,
    AUDIO_TYPE_G729_DEC = 23,
    AUDIO_TYPE_G722_DEC = 27,
    AUDIO_TYPE_G7221_DEC = 29,
    AUDIO_TYPE_MP2_ENC = 60,
    AUDIO_TYPE_AAC_ENC = 64,
    AUDIO_TYPE_OPUS_ENC = 68,
    AUDIO_TYPE_OPUS_DEC = 69,
    AUDIO_TYPE_COUNT = 70
};

// Results of the framework's operations.
enum {
    AUDIO_CODEC_OK = 0,
    AUDIO_CODEC_EMPTY_INPUT = 1,     // Audio_Codec_Process only: nothing to do
    AUDIO_CODEC_ERR_MEMORY = -1,
    AUDIO_CODEC_ERR_NULL = -2,
    AUDIO_CODEC_ERR_MAIN = -4,       // the codec failed, or the output would not fit
    AUDIO_CODEC_ERR_INIT = -6,
    AUDIO_CODEC_ERR_TYPE = -12,      // no codec for the id, or none chosen yet
    AUDIO_CODEC_ERR_DEINIT = -13,
    AUDIO_CODEC_ERR_RESAMPLE = -14,  // encoders: bring the PCM to the corrected format first
    AUDIO_CODEC_ERR_CONFIG = -17     // decoders: the codec refused the configuration
};

// Kinds of a handle (Audio_Codec_Type).
enum {
    AUDIO_CODEC_ENCODER = 0,
    AUDIO_CODEC_DECODER = 1,
    AUDIO_CODEC_NONE = 255
};

// Per-frame lengths an AudioOutBuf has room for; an encoder call stops there and
// keeps the rest of its input for the next call.
#define AUDIO_OUT_MAX_FRAMES 100

typedef struct AUDIO_CODEC_Config {
    int32_t AUDIO_TYPE;
    int32_t frequency;      // Hz of the PCM side
    int32_t channels;       // of the PCM side
    int32_t depth;          // bits per PCM sample (16)
    int32_t offset;         // bytes per PCM sample frame (channels x 2)
    int32_t bitrate;        // bit/s of the coded side
    int32_t alloc_flag;     // 1: the framework owns the output buffer; 0: the caller passes one each call
    uint8_t* in_data;       // first input buffer (recorded, not read)
    int32_t in_len;         // typical input length; sizes the output buffer
    uint8_t* out_buf;       // framework-owned output buffer (alloc_flag 1), written on success
    int32_t out_size;       // written by the codec: output bytes for an input of in_len
    int32_t code_format;
    int32_t standard;
    int32_t dtx;
    int32_t packet_header;  // Opus: 8-byte header in front of every packet
    int32_t complexity;
    int32_t profile;
    int32_t block_size;
    int32_t reserved;
    int32_t block_switch;
    int32_t frame_size;     // Opus: tenths of a millisecond
    int32_t mode;
    int32_t max_payload;
    int32_t packet_loss_perc;
    int32_t bandwidth;
    int32_t bitrate_Mode;
    int32_t inbandfec;
    int32_t variable_duration;
} AUDIO_CODEC_Config;

// One input buffer (also the sample-rate converter's input and output record).
typedef struct AudioInBuf {
    uint8_t* data;
    int32_t frequency;
    int32_t dataLen;   // bytes
    int32_t depth;
    int32_t offset;    // bytes per sample frame
    int32_t channels;
} AudioInBuf;

// What one call produced. With the framework-owned buffer (alloc_flag 1) the
// call stores in `data` where its output lies: read it from there, since a call
// whose output exceeds the configured buffer writes to a larger one.
typedef struct AudioOutBuf {
    uint8_t* data;
    int32_t frequency;
    int32_t dataLen;       // bytes written (0 when nothing was produced)
    int32_t depth;
    int32_t offset;
    int32_t channels;
    int32_t sampleCount;   // 16-bit samples, all channels (encoders: samples consumed)
    int32_t frameCount;    // codec frames in the output
    int32_t flag;
    int32_t reserved[100];
    int32_t frameLen[AUDIO_OUT_MAX_FRAMES];  // byte length of each output frame, in order
    int32_t reserved2[20];
} AudioOutBuf;

typedef struct Audio_Handle Audio_Handle;

// 0; -2 for a null out; -1 when no memory.
int Audio_Codec_Create(Audio_Handle** out);

// Picks, opens and configures the codec of cfg->AUDIO_TYPE. A configured handle
// given another id is replaced (*h changes). 0, -1, -2, -6, -12, -14, -17.
int Audio_Codec_Config(Audio_Handle** h, AUDIO_CODEC_Config* cfg);

// Codes one buffer. 0; 1 for an empty input (out untouched); -2, -4, -12.
int Audio_Codec_Process(Audio_Handle** h, AudioInBuf* in, AudioOutBuf* out);

// End of the stream, encoders only: codes what the encoder still holds (a
// partial frame completed with silence, frames of its look-ahead) into out as
// Audio_Codec_Process does. Call until a call lists no frame; the stream then
// ends, and a new one needs a new configuration. 0; -2, -4, -12 (a decoder or
// an unconfigured handle).
int Audio_Codec_Flush(Audio_Handle** h, AudioOutBuf* out);
// Closes the codec and frees the handle (also one that never got a codec).
// 0; -2 for null; -13 when the codec cannot be closed (the handle stays).
int Audio_Codec_Destroy(Audio_Handle** h);

// Command 1 configures (as Audio_Codec_Config, answering -14, -17 or -6 on
// failure); command 0 stores the codec library's version text in *out.
int Audio_Codec_Control(Audio_Handle** h, int cmd, AUDIO_CODEC_Config* cfg, const char** out);

// The framework's own version text.
const char* Audio_Codec_GetVersion(void);

// Checks cfg against the capability row of its id and corrects what does not
// fit: -14 for an encoder whose channels, offset or frequency changed, -1 when
// another field changed, else 0.
int Audio_Codec_CheckConfig(AUDIO_CODEC_Config* cfg);

// The codecs' diagnostics (lines on standard error, and the few that their
// libraries write on standard output) go to `proc` instead while one is set,
// one formatted text per call; null gives them back to those streams. For a
// program whose terminal belongs to its user; process-wide.
typedef void (*Audio_Codec_ReportProc)(const char* text);
void Audio_Codec_SetReportProc(Audio_Codec_ReportProc proc);

#ifdef __cplusplus
}
#endif
