// Adapter of the Opus decoder for AUDIO_TYPE 69: one packet per call, or a
// stream of packets behind 8-byte headers, decoded into the framework's buffer
// (frames listed one by one) or the caller's.
#pragma once

#include <cstdint>

#include "CDecoderAdapter.h"
#include "opus/OpusCodec.h"

namespace Tavemo {
namespace AudioCodec {

struct OpusDecFields {
    bool m_frameworkOutput = false;  // alloc flag of the configuration
};

using COpusDecAdapter = CDecoderAdapter<OpusDecInstance, OpusDecFields>;

CAudioCodecAdapter* MakeOpusDecAdapter();

}  // namespace AudioCodec
}  // namespace Tavemo
