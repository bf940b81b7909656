// Adapter of the AAC encoder for AUDIO_TYPE 64: PCM is cut into frames of
// 1024 sample frames, each handed to the encoder library, which answers the
// ADTS frames it completes (none while its look-ahead fills). At the end of a
// stream the look-ahead is drained.
#pragma once

#include <cstdint>

#include "CAudioFrameEncoder.h"

namespace Tavemo {
namespace AudioCodec {

struct AAC_Enc_Handle;

class CAacEncAdapter : public CAudioFrameEncoder {
public:
    ~CAacEncAdapter() override;

    int Open() override;
    const char* Version() const override;
    int Configure(AUDIO_CODEC_Config* cfg) override;
    int Close() override;

protected:
    int64_t FrameBytes() const override;
    int64_t MaxCodedFrameBytes() const override;
    int EncodeFrame(AudioInBuf* frame, uint8_t* dst, int64_t capacity, int32_t* written) override;
    int DrainFrame(uint8_t* dst, int64_t capacity, int32_t* written) override;
    int64_t HeldFrames() const override;
    const char* Tag() const override;
    const char* FailureLine(int answer) const override;

private:
    AAC_Enc_Handle* m_handle = nullptr;
    int32_t m_frequency = 0;
    int32_t m_channels = 0;  // 0 before a configuration
};

CAudioCodecAdapter* MakeAacEncAdapter();

}  // namespace AudioCodec
}  // namespace Tavemo
