// G.729 decoder library (with the comfort noise of Annex B) to 16-bit linear
// PCM at 8000 Hz, one 10-ms frame per call.
#pragma once

#include <cstdint>

#include "AudioCodec.h"
#include "g729/G729Core.h"

namespace Tavemo {
namespace AudioCodec {

// Frame types a call can name: no data, a silence descriptor of 2 bytes, a
// speech frame of 10 bytes.
enum : int {
    G729_FRAME_UNTRANSMITTED = 0,
    G729_FRAME_SID = 2,
    G729_FRAME_SPEECH = 10,
};

struct G729Decoder {
    G729::Decoder core;
};

constexpr int32_t kG729FrameBytes = 10;
constexpr int32_t kG729FrameSamples = 80;

const char* g729_Dec_GetVersion();
// 0; -2 for a null out; -1 when no memory.
int g729_Dec_Open(G729Decoder** out);
// Back to the initial state; 0; -2 for null.
int g729_Dec_Config(G729Decoder* h);
// Decodes one frame of `type` into 80 samples at out->data and fills out's
// format fields. 0; -2 for a null instance, frame, out or output buffer; -3
// for another type (out untouched).
int g729_Dec_Decode(G729Decoder* h, const uint8_t* frame, int type, AudioOutBuf* out);
// Frees the instance and clears *h; -2 for null.
int g729_Dec_Close(G729Decoder** h);

}  // namespace AudioCodec
}  // namespace Tavemo
