// Adapter of the G.729 decoder for AUDIO_TYPE 23: every 10 bytes of input are
// one speech frame; bytes short of a frame wait for the next call.
#pragma once

#include <cstdint>

#include "CDecoderAdapter.h"

namespace Tavemo {
namespace AudioCodec {

struct G729Decoder;

struct G729DecFields {
    uint8_t m_carry[10] = {};
    int32_t m_fill = 0;  // bytes of m_carry in use
};

using CG729DecAdapter = CDecoderAdapter<G729Decoder, G729DecFields>;

CAudioCodecAdapter* MakeG729DecAdapter();

}  // namespace AudioCodec
}  // namespace Tavemo
