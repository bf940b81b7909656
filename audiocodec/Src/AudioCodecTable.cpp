#include "AudioCodecTable.h"

#include "aacenc/CAacEncAdapter.h"
#include "g711/CG711Adapter.h"
#include "g726/CG726DecAdapter.h"
#include "g7221/CG7221DecAdapter.h"
#include "g729/CG729DecAdapter.h"
#include "mp2enc/CMp2EncAdapter.h"
#include "opus/COpusDecAdapter.h"
#include "opus/COpusEncAdapter.h"

namespace Tavemo {
namespace AudioCodec {
namespace {

// Encoders in the order 0, 2, 60, 68, 64 and decoders 1, 3, 29, 7, 23, 69.
constexpr AudioCodecRow kBuiltCodecs[] = {
    {AUDIO_TYPE_G711A_ENC, MakeG711Adapter},
    {AUDIO_TYPE_G711U_ENC, MakeG711Adapter},
    {AUDIO_TYPE_MP2_ENC, MakeMp2EncAdapter},
    {AUDIO_TYPE_AAC_ENC, MakeAacEncAdapter},
    {AUDIO_TYPE_OPUS_ENC, MakeOpusEncAdapter},
    {AUDIO_TYPE_G711A_DEC, MakeG711Adapter},
    {AUDIO_TYPE_G711U_DEC, MakeG711Adapter},
    {AUDIO_TYPE_G7221_DEC, MakeG7221DecAdapter},
    {AUDIO_TYPE_G726_DEC, MakeG726DecAdapter},
    {AUDIO_TYPE_G729_DEC, MakeG729DecAdapter},
    {AUDIO_TYPE_OPUS_DEC, MakeOpusDecAdapter},
};

static_assert(sizeof(kBuiltCodecs) / sizeof(kBuiltCodecs[0]) <= kMaxCodecEntries, "a handle holds the table");

constexpr int32_t kNamedIds[] = {
    AUDIO_TYPE_G711A_ENC, AUDIO_TYPE_G711A_DEC, AUDIO_TYPE_G711U_ENC, AUDIO_TYPE_G711U_DEC,
    4, 5, 6, AUDIO_TYPE_G726_DEC, 20, 22, AUDIO_TYPE_G729_DEC, 24, 26, AUDIO_TYPE_G722_DEC, 28,
    AUDIO_TYPE_G7221_DEC, 30, 31, 50, AUDIO_TYPE_MP2_ENC, 62, AUDIO_TYPE_AAC_ENC, 66, AUDIO_TYPE_OPUS_ENC,
    AUDIO_TYPE_OPUS_DEC,
};

}  // namespace

AudioCodecTable BuiltCodecTable() { return {kBuiltCodecs, sizeof(kBuiltCodecs) / sizeof(kBuiltCodecs[0])}; }

bool IsNamedAudioType(int32_t audioType)
{
    for (int32_t id : kNamedIds) {
        if (id == audioType)
            return true;
    }
    return false;
}

}  // namespace AudioCodec
}  // namespace Tavemo
