// Adapter of the G.729 decoder for AUDIO_TYPE 23: every 10 bytes of input are
// one speech frame; bytes short of a frame wait for the next call.
#pragma once

#include <cstdint>

#include "CAudioCodecAdapter.h"

namespace Tavemo {
namespace AudioCodec {

struct G729Decoder;

class CG729DecAdapter : public CAudioCodecAdapter {
public:
    ~CG729DecAdapter() override;

    int Open() override;
    const char* Version() const override;
    int Configure(AUDIO_CODEC_Config* cfg) override;
    int64_t OutputBound(int64_t inputBytes) const override;
    int Decode(const uint8_t* data, int32_t length, AudioOutBuf* out, int64_t capacity) override;
    int Close() override;

private:
    G729Decoder* m_decoder = nullptr;
    uint8_t m_carry[10] = {};
    int32_t m_fill = 0;  // bytes of m_carry in use
};

CAudioCodecAdapter* MakeG729DecAdapter();

}  // namespace AudioCodec
}  // namespace Tavemo
