// Adapter of the G.726 decoder for AUDIO_TYPE 7: the bit rate gives the code
// size, `standard` or `code_format` the packing order.
#pragma once

#include <cstdint>

#include "CAudioCodecAdapter.h"

namespace Tavemo {
namespace AudioCodec {

struct G726Decoder;

class CG726DecAdapter : public CAudioCodecAdapter {
public:
    ~CG726DecAdapter() override;

    int Open() override;
    const char* Version() const override;
    int Configure(AUDIO_CODEC_Config* cfg) override;
    int64_t OutputBound(int64_t inputBytes) const override;
    int Decode(const uint8_t* data, int32_t length, AudioOutBuf* out, int64_t capacity) override;
    int Close() override;

private:
    G726Decoder* m_decoder = nullptr;
    int32_t m_bits = 0;  // bits per code word of the last configuration
};

CAudioCodecAdapter* MakeG726DecAdapter();

}  // namespace AudioCodec
}  // namespace Tavemo
