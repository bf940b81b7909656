// ITU-T G.711 A-law and mu-law conversion of 16-bit linear PCM (8000 Hz mono,
// 64 kbit/s). Stateless. PCM is little-endian 16-bit, read and written byte by
// byte, so buffers need no alignment. Lengths are input bytes; the conversions
// answer 1 on success, -1 for a null pointer and -2 for a bad length.
#pragma once

#include <cstdint>

namespace Tavemo {
namespace AudioCodec {

const char* g711_GetVersion();

// len: positive and even; len / 2 code bytes.
int g711a_Enc_Encode(const uint8_t* pcm, uint8_t* out, int32_t len, int32_t* outLen);
// len: positive; len / 2 code bytes (an odd last byte is ignored).
int g711u_Enc_Encode(const uint8_t* pcm, uint8_t* out, int32_t len, int32_t* outLen);
// len: positive, at most INT32_MAX / 2; 2 x len PCM bytes.
int g711a_Dec_Decode(const uint8_t* codes, uint8_t* pcm, int32_t len, int32_t* outLen);
int g711u_Dec_Decode(const uint8_t* codes, uint8_t* pcm, int32_t len, int32_t* outLen);

// One sample or code, for the conversions above and their tests.
uint8_t G711ALawCompress(int16_t sample);
uint8_t G711MuLawCompress(int16_t sample);
int16_t G711ALawExpand(uint8_t code);
int16_t G711MuLawExpand(uint8_t code);

}  // namespace AudioCodec
}  // namespace Tavemo
