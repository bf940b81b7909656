// Adapter of the G.711 library for the four ids 0 (A-law encoder), 1 (A-law
// decoder), 2 (mu-law encoder) and 3 (mu-law decoder). The conversion is chosen
// at configuration; the output is one frame per call.
#pragma once

#include <cstdint>

#include "CAudioCodecAdapter.h"

namespace Tavemo {
namespace AudioCodec {

class CG711Adapter : public CAudioCodecAdapter {
public:
    const char* Version() const override;
    int Configure(AUDIO_CODEC_Config* cfg) override;
    int64_t OutputBound(int64_t inputBytes) const override;
    int Encode(AudioInBuf* in, AudioOutBuf* out, int64_t capacity) override;
    int Decode(const uint8_t* data, int32_t length, AudioOutBuf* out, int64_t capacity) override;

private:
    using Conversion = int (*)(const uint8_t*, uint8_t*, int32_t, int32_t*);

    const char* Tag() const;
    int Convert(const uint8_t* data, int32_t length, AudioOutBuf* out, int64_t capacity);

    int32_t m_audioType = -1;
    Conversion m_convert = nullptr;
};

CAudioCodecAdapter* MakeG711Adapter();

}  // namespace AudioCodec
}  // namespace Tavemo
