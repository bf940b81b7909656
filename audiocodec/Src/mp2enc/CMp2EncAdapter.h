// Adapter of the Layer II encoder for AUDIO_TYPE 60: PCM is cut into frames of
// 1152 sample frames, each coded into one Layer II frame.
#pragma once

#include <cstdint>

#include "CAudioFrameEncoder.h"

namespace Tavemo {
namespace AudioCodec {

struct Mp2Encoder;

class CMp2EncAdapter : public CAudioFrameEncoder {
public:
    ~CMp2EncAdapter() override;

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
    Mp2Encoder* m_encoder = nullptr;
    int32_t m_offset = 0;  // bytes per sample frame of the configured PCM; 0 before a configuration
};

CAudioCodecAdapter* MakeMp2EncAdapter();

}  // namespace AudioCodec
}  // namespace Tavemo
