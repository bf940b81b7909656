// Adapter of the G.722.1 decoder for AUDIO_TYPE 29: packed frames of
// bitrate / 400 bytes, 7 kHz at 16000 Hz and 14 kHz at 32000 Hz; `code_format`
// 1 swaps the two bytes of every word of the input (in the caller's buffer).
#pragma once

#include <cstdint>

#include "CDecoderAdapter.h"

namespace Tavemo {
namespace AudioCodec {

struct G7221Decoder;

struct G7221DecFields {
    int32_t m_outFrameBytes = 0;  // PCM bytes per frame
    int32_t m_inFrameBytes = 0;   // coded bytes per frame
};

using CG7221DecAdapter = CDecoderAdapter<G7221Decoder, G7221DecFields>;

CAudioCodecAdapter* MakeG7221DecAdapter();

}  // namespace AudioCodec
}  // namespace Tavemo
