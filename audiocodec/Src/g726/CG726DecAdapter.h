// Adapter of the G.726 decoder for AUDIO_TYPE 7: the bit rate gives the code
// size, `standard` or `code_format` the packing order.
#pragma once

#include <cstdint>

#include "CDecoderAdapter.h"

namespace Tavemo {
namespace AudioCodec {

struct G726Decoder;

struct G726DecFields {
    int32_t m_bits = 0;  // bits per code word of the last configuration
};

using CG726DecAdapter = CDecoderAdapter<G726Decoder, G726DecFields>;

CAudioCodecAdapter* MakeG726DecAdapter();

}  // namespace AudioCodec
}  // namespace Tavemo
