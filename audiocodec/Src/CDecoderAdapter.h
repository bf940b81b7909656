// The decoder adapters over one codec library instance each (G.726, G.729,
// Opus) share one declaration: the adapter owns an `Instance` of its library
// and the fields of its own in `Fields`, and each codec's source defines the
// members for its pair, before anything there makes an adapter.
#pragma once

#include <cstdint>

#include "CAudioCodecAdapter.h"

namespace Tavemo {
namespace AudioCodec {

template <typename Instance, typename Fields>
class CDecoderAdapter final : public CAudioCodecAdapter, private Fields {
public:
    ~CDecoderAdapter() override { Close(); }

    int Open() override;
    const char* Version() const override;
    int Configure(AUDIO_CODEC_Config* cfg) override;
    int64_t OutputBound(int64_t inputBytes) const override;
    int Decode(const uint8_t* data, int32_t length, AudioOutBuf* out, int64_t capacity) override;
    int Close() override;

private:
    Instance* m_decoder = nullptr;
};

}  // namespace AudioCodec
}  // namespace Tavemo
