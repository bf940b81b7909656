// G.726 ADPCM decoder library (16, 24, 32 and 40 kbit/s) to 16-bit linear PCM
// at 8000 Hz. Code words are unpacked from bytes most significant bits first
// or least significant bits first; bits of a code word cut by the end of a
// buffer are carried into the next call.
#pragma once

#include <cstdint>

#include "AudioCodec.h"
#include "g726/G726Core.h"

namespace Tavemo {
namespace AudioCodec {

struct G726DecConfig {
    int32_t bits;   // bits per code word, 2 to 5
    int32_t flags;  // low four bits: 0 most significant bits first, 1 least significant first; high four bits 0 or 1
};

struct G726Decoder {
    G726::State state;
    int32_t bits;
    int32_t flags;
    bool started;
    uint32_t carry;    // bits of the current code word taken from earlier bytes
    int32_t missing;   // bits still missing to complete the current code word
};

const char* g726_Dec_GetVersion();
// 0; -2 when out is null or no memory.
int g726_Dec_Open(G726Decoder** out);
// 0; -2 null, -10 bad bits, -11 bad flags.
int g726_Dec_Config(G726Decoder* h, const G726DecConfig* cfg);
// Appends one 16-bit little-endian sample per complete code word at out->data
// and sets out->dataLen to their bytes. out->data must have room for
// g726_Dec_OutputBytes(h, len) bytes. 0; -2 null, -3 len below 1 (or an
// output that would not fit 32 bits).
int g726_Dec_Decode(G726Decoder* h, const uint8_t* data, int32_t len, AudioOutBuf* out);
// Bytes a call with len input bytes writes (0 before a configuration).
int64_t g726_Dec_OutputBytes(const G726Decoder* h, int64_t len);
// Frees the instance and clears *h; -2 for null.
int g726_Dec_Close(G726Decoder** h);

}  // namespace AudioCodec
}  // namespace Tavemo
