// Adapters of the Opus library: the encoder for AUDIO_TYPE 68 (PCM cut into
// frames of the configured duration) and the decoder for AUDIO_TYPE 69.
#pragma once

#include <cstdint>

#include "CAudioFrameEncoder.h"
#include "opus/OpusCodec.h"

namespace Tavemo {
namespace AudioCodec {

class COpusEncAdapter : public CAudioFrameEncoder {
public:
    COpusEncAdapter() = default;
    ~COpusEncAdapter() override;
    COpusEncAdapter(const COpusEncAdapter&) = delete;
    COpusEncAdapter& operator=(const COpusEncAdapter&) = delete;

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

class COpusDecAdapter : public CAudioCodecAdapter {
public:
    COpusDecAdapter() = default;
    ~COpusDecAdapter() override;
    COpusDecAdapter(const COpusDecAdapter&) = delete;
    COpusDecAdapter& operator=(const COpusDecAdapter&) = delete;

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

CAudioCodecAdapter* MakeOpusEncAdapter();
CAudioCodecAdapter* MakeOpusDecAdapter();

}  // namespace AudioCodec
}  // namespace Tavemo
