// Adapter of the Opus encoder for AUDIO_TYPE 68: PCM is cut into frames of
// the configured duration, each coded into one packet.
#pragma once

#include <cstdint>

#include "CAudioFrameEncoder.h"
#include "opus/OpusCodec.h"

namespace Tavemo {
namespace AudioCodec {

class COpusEncAdapter : public CAudioFrameEncoder {
public:
    ~COpusEncAdapter() override;

    int Open() override;
    const char* Version() const override;
    int Configure(AUDIO_CODEC_Config* cfg) override;
    int Close() override;

protected:
    int64_t FrameBytes() const override;
    int64_t MaxCodedFrameBytes() const override;
    int EncodeFrame(AudioInBuf* frame, uint8_t* dst, int64_t capacity, int32_t* written) override;
    const char* Tag() const override;
    const char* FailureLine(int answer) const override;

private:
    OpusEncInstance* m_encoder = nullptr;
    int64_t m_frameBytes = 0;  // input bytes per frame; 0 before a configuration
};

CAudioCodecAdapter* MakeOpusEncAdapter();

}  // namespace AudioCodec
}  // namespace Tavemo
