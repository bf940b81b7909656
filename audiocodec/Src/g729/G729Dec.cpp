#include "G729Dec.h"

#include "LibraryInstance.h"
#include "PcmBytes.h"

namespace Tavemo {
namespace AudioCodec {
namespace {

constexpr int kNoMemory = -1;
constexpr int kNull = -2;
constexpr int kBadType = -3;

// The bits of the first N / 8 bytes, most significant first.
template <int N>
void ToBits(const uint8_t* bytes, uint8_t (&bits)[N])
{
    for (int i = 0; i < N; ++i)
        bits[i] = static_cast<uint8_t>((bytes[i / 8] >> (7 - i % 8)) & 1);
}

}  // namespace

const char* g729_Dec_GetVersion() { return "187328"; }

int g729_Dec_Open(G729Decoder** out) { return NewLibraryInstance(out, kNull, kNoMemory); }

int g729_Dec_Config(G729Decoder* h)
{
    if (!h)
        return kNull;
    h->core.Reset();
    return 0;
}

int g729_Dec_Decode(G729Decoder* h, const uint8_t* frame, int type, AudioOutBuf* out)
{
    if (!h || !frame || !out || !out->data)
        return kNull;
    G729::FrameParams params;
    switch (type) {
    case G729_FRAME_SPEECH: {
        uint8_t bits[G729::kSpeechBits];
        ToBits(frame, bits);
        G729::UnpackSpeech(bits, &params);
        break;
    }
    case G729_FRAME_SID: {
        uint8_t bits[G729::kSidBits];
        ToBits(frame, bits);
        G729::UnpackSid(bits, &params);
        break;
    }
    case G729_FRAME_UNTRANSMITTED:
        params.type = G729::kUntransmitted;
        break;
    default:
        return kBadType;
    }
    int16_t pcm[kG729FrameSamples];
    h->core.DecodeFrame(params, pcm);
    for (int i = 0; i < kG729FrameSamples; ++i)
        StoreLe16(out->data + 2 * i, pcm[i]);
    out->frequency = 8000;
    out->dataLen = 2 * kG729FrameSamples;
    out->depth = 16;
    out->offset = 2;
    out->channels = 1;
    return 0;
}

int g729_Dec_Close(G729Decoder** h) { return DeleteLibraryInstance(h, kNull); }

}  // namespace AudioCodec
}  // namespace Tavemo
