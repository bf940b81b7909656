// Audio frame headers found inside payloads: MPEG audio, ADTS AAC and the
// G.72x codecs; frame counting and frame durations.
#pragma once

#include <cstdint>

#include "FrameRecord.h"
#include "codec/AudioFrames.h"

namespace Tavemo {
namespace Lindqual {

enum AudioFrameStatus : int32_t {
    AUDIO_FRAME_FOUND = 0,
    AUDIO_FRAME_NEED_DATA = -1,     // more data needed, or nothing found
    AUDIO_FRAME_UNSUPPORTED = -2,   // unsupported parameters
    AUDIO_FRAME_BAD_HEADER = -3,
};

// Filled by every header parser; all zero first.
struct AudioFrameInfo {
    const uint8_t* frame;
    int32_t frameLength;
    int32_t sampleRate;      // Hz
    int32_t bitRate;         // bit/s
    int32_t channels;
    int32_t bitsPerSample;   // always 16 when set
    double duration;         // milliseconds; seconds for G.726
    int32_t status;          // AudioFrameStatus
    void* details;           // optional header-detail record of the caller
};

struct MpegAudioHeader {
    uint16_t sync;   // 11 bits
    uint8_t version;
    uint8_t layer;
    uint8_t protection;
    uint8_t bitrateIndex;
    uint8_t sampleRateIndex;
    uint8_t padding;
    uint8_t privateBit;
    uint8_t mode;
    uint8_t modeExtension;
    uint8_t copyright;
    uint8_t original;
    uint8_t emphasis;
};

struct AdtsHeader {
    uint16_t sync;   // 12 bits
    uint8_t id;
    uint8_t layer;
    uint8_t protectionAbsent;
    uint8_t profile;
    uint8_t samplingIndex;
    uint8_t privateBit;
    uint8_t channelConfiguration;
    uint8_t original;
    uint8_t home;
    uint8_t copyrightIdBit;
    uint8_t copyrightIdStart;
    uint16_t frameLength;      // 13 bits, header included
    uint16_t bufferFullness;   // 11 bits
    uint8_t rawDataBlocks;
};

// Codec parameters the caller gives (G.726: bitsPerCodeWord is written back).
struct G7221Params {
    int32_t bandwidth;   // 7000 or 14000
    int32_t bitRate;
};
struct G723Params {
    int32_t lowBits;     // the two low bits of the first byte
};
struct G726Params {
    int32_t bitRate;
    int32_t count;
    int32_t bitsPerCodeWord;
};
struct G729Params {
    int32_t bitRate;
};

// Audio types of the dispatcher.
enum AudioHeaderType {
    AUDIO_HEADER_ADTS = 1,
    AUDIO_HEADER_MPEG = 2,
    AUDIO_HEADER_G7221 = 5,
    AUDIO_HEADER_G723 = 6,
    AUDIO_HEADER_G726 = 7,
    AUDIO_HEADER_G729 = 8,
};

// Each answers the bytes consumed: the offset just after the frame found, the
// offset of a frame that is not complete yet (status -1), or the whole length
// when there is none.
uint32_t ParseMpegAudioFrame(const uint8_t* data, uint32_t length, AudioFrameInfo* info);
uint32_t ParseAdtsFrame(const uint8_t* data, uint32_t length, AudioFrameInfo* info);
uint32_t ParseG7221Frame(const uint8_t* data, uint32_t length, AudioFrameInfo* info);
uint32_t ParseG723Frame(const uint8_t* data, uint32_t length, AudioFrameInfo* info);
uint32_t ParseG726Frame(const uint8_t* data, uint32_t length, AudioFrameInfo* info);
uint32_t ParseG729Frame(const uint8_t* data, uint32_t length, AudioFrameInfo* info);
// Clears info (keeping its details pointer) and runs the parser of the type;
// other types take the whole buffer as one frame.
uint32_t ParseAudioFrame(const uint8_t* data, uint32_t length, int type, AudioFrameInfo* info);

// 0 when the 4 bytes are an MPEG audio header (sync, a layer, a bit-rate
// index other than 15, a sample-rate index other than 3), else -1.
int TestMpegAudioHeader(const uint8_t* data, uint32_t length);
// 0 when the bytes start an ADTS header (FF, a byte of 0xF0 or more, a
// sampling index of the table, 0 to 12), else -1.
int TestAdtsStart(const uint8_t* data, uint32_t length);

// version code: 0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1; layer code: 1 III, 2 II, 3 I.
int MpegAudioSamplesPerFrame(int version, int layer);
int MpegAudioLayer2Kbps(int version, int layer, int index);

// The frame counters of every library.
using Codec::CountAdtsFrames;
using Codec::CountMpegAudioFrames;
using Codec::CutFrame;

// Play time of an audio frame record from its codec, body and sample rate;
// the sample codecs' durations count one channel.
long double AudioFrameDurationMs(const FrameRecord& frame);
// The same with the samples of PCM and G.711 shared among the record's
// channels (one where it states none): the time the frame really plays.
long double AudioFramePlayMs(const FrameRecord& frame);

// Audio codec codes of the MVQ numbering used for durations.
enum AudioEncodeType {
    AUDIO_ENCODE_PCM8 = Media::Audio::kPcm8,
    AUDIO_ENCODE_G711A = Media::Audio::kG711A,
    AUDIO_ENCODE_PCM16 = Media::Audio::kPcm16,
    AUDIO_ENCODE_G711U = Media::Audio::kG711U,
    AUDIO_ENCODE_AAC = Media::Audio::kAac,
    AUDIO_ENCODE_MPEG = Media::Audio::kMpegAudio,
};

}  // namespace Lindqual
}  // namespace Tavemo
