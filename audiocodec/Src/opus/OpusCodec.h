// Opus encoder and decoder over libopus with this system's calling style: an
// instance per codec, a configuration record checked field by field, PCM
// buffered into whole frames, and an optional 8-byte header in front of every
// coded packet (payload length and the encoder's final range, both big-endian)
// so that packets can travel in a plain byte stream.
#pragma once

#include <cstdint>

#include "AudioCodec.h"

struct OpusEncoder;
struct OpusDecoder;

namespace Tavemo {
namespace AudioCodec {

constexpr int32_t kOpusHeaderBytes = 8;
constexpr int32_t kOpusPacketBuffer = 1500;
// Largest packet the encoder writes when the configuration names none (or an
// unusable size).
constexpr int32_t kOpusDefaultMaxPayload = 4000;

struct OpusEncConfig {
    int32_t frequency;
    int32_t channels;
    int32_t bitrate;           // per channel
    int32_t mode;              // 0 VoIP, 1 audio, 2 restricted low delay
    int32_t bitrate_Mode;      // 0 variable, otherwise constant
    int32_t bandwidth;         // 0 narrow ... 4 full band, 5 automatic
    int32_t frame_size;        // tenths of a millisecond: 25, 50, 100, 200, 400, 600
    int32_t max_payload;       // largest packet in bytes
    int32_t complexity;        // 0 to 10
    int32_t inbandfec;
    int32_t dtx;
    int32_t packet_loss_perc;  // 0 to 100
    int32_t variable_duration;
    int32_t packet_header;     // 1: 8-byte header in front of every packet
};

struct OpusEncInstance {
    uint8_t* frame;            // one frame of input PCM
    int32_t fill;              // bytes in frame
    int32_t samplesPerFrame;   // per channel
    int32_t bytesPerFrame;
    int32_t frequency;
    int32_t channels;
    int32_t application;
    int32_t bandwidth;
    int32_t vbr;
    int32_t complexity;
    int32_t inbandfec;
    int32_t dtx;
    int32_t packetLoss;
    int32_t maxPayload;
    int32_t frameDuration;
    int32_t packetHeader;
    OpusEncoder* encoder;
    int16_t* pcm;              // the frame as samples for libopus
};

struct OpusDecConfig {
    int32_t frequency;
    int32_t channels;
    int32_t packet_header;
};

struct OpusDecInstance {
    uint8_t* packet;           // kOpusPacketBuffer bytes
    int32_t fill;
    int32_t state;             // 0 waiting for a header, 1 waiting for a payload
    int32_t payloadLength;
    uint32_t finalRange;
    int32_t frequency;
    int32_t channels;
    int32_t packetHeader;
    int32_t outCapacity;       // bytes the output of a call may take
    OpusDecoder* decoder;
    int16_t* pcm;              // one decoded packet
};

// Packets described one by one for OPUS_Dec_DecodeFrames.
struct OpusPacketList {
    const uint8_t* data;
    int32_t length;            // total bytes
    int32_t depth;
    int32_t offset;
    int32_t channels;
    int32_t count;             // packets (without packet headers)
    int32_t lengths[AUDIO_OUT_MAX_FRAMES];
};

const char* OPUS_GetVersion();

int OPUS_Enc_Open(OpusEncInstance** out);
int OPUS_Enc_Config(OpusEncInstance** h, const OpusEncConfig* cfg);
// `out` must have room for (max payload + 8) bytes per frame that the buffered
// and new input complete.
int OPUS_Enc_Encode(OpusEncInstance** h, const AudioInBuf* in, uint8_t* out, int32_t* outLen);
int OPUS_Enc_EncodeFrames(OpusEncInstance** h, const AudioInBuf* in, AudioOutBuf* out);
int OPUS_Enc_Close(OpusEncInstance** h);
// Bytes of one coded packet at most, header included (0 before a configuration).
int32_t OPUS_Enc_MaxPacketBytes(OpusEncInstance* const* h);

int OPUS_Dec_Open(OpusDecInstance** out);
int OPUS_Dec_Config(OpusDecInstance** h, const OpusDecConfig* cfg);
// (inputLength / 200 + 6) x 2048, which also becomes the output capacity.
int OPUS_Dec_GetOutSize(OpusDecInstance** h, uint32_t inputLength, int32_t* out);
// The output capacity of the next calls, in bytes (what the caller's buffer holds).
int OPUS_Dec_SetOutCapacity(OpusDecInstance** h, int32_t bytes);
// Decoding never writes beyond the output capacity: a packet that does not fit
// in what is left is not decoded.
int OPUS_Dec_Decode(OpusDecInstance** h, const uint8_t* data, int32_t len, AudioOutBuf* out);
int OPUS_Dec_DecodeFrames(OpusDecInstance** h, const OpusPacketList* in, AudioOutBuf* out);
int OPUS_Dec_Close(OpusDecInstance** h);

}  // namespace AudioCodec
}  // namespace Tavemo
