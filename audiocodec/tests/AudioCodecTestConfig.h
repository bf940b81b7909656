// Configurations as the codecs' tests write them.
#pragma once

#include <cstdint>

#include "AudioCodec.h"

// 16-bit PCM whose sample frames hold one sample per channel, the framework
// providing the output buffer for inputs of inLen bytes.
inline AUDIO_CODEC_Config PcmConfig(int32_t id, int32_t frequency, int32_t channels, int32_t bitrate,
                                    int32_t inLen = 0)
{
    AUDIO_CODEC_Config cfg{};
    cfg.AUDIO_TYPE = id;
    cfg.frequency = frequency;
    cfg.channels = channels;
    cfg.depth = 16;
    cfg.offset = 2 * channels;
    cfg.bitrate = bitrate;
    cfg.alloc_flag = 1;
    cfg.in_len = inLen;
    return cfg;
}
