// Adapter of the Opus decoder for AUDIO_TYPE 69: one packet per call, or a
// stream of packets behind 8-byte headers, decoded into the framework's buffer
// (frames listed one by one) or the caller's.
#pragma once

#include <cstdint>

#include "CAudioCodecAdapter.h"
#include "opus/OpusCodec.h"

namespace Tavemo {
namespace AudioCodec {

class COpusDecAdapter : public CAudioCodecAdapter {
public:
    ~COpusDecAdapter() override;

    int Open() override;
    const char* Version() const override;
    int Configure(AUDIO_CODEC_Config* cfg) override;
    int64_t OutputBound(int64_t inputBytes) const override;
    int Decode(const uint8_t* data, int32_t length, AudioOutBuf* out, int64_t capacity) override;
    int Close() override;

private:
    OpusDecInstance* m_decoder = nullptr;
    bool m_frameworkOutput = false;  // alloc flag of the configuration
};

CAudioCodecAdapter* MakeOpusDecAdapter();

}  // namespace AudioCodec
}  // namespace Tavemo
