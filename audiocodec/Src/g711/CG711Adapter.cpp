#include "CG711Adapter.h"

#include <new>

#include "AudioCodecLog.h"
#include "G711Codec.h"

namespace Tavemo {
namespace AudioCodec {
namespace {

constexpr int kNull = -1;
constexpr int kBadLength = -2;
constexpr int kNoRoom = -3;
constexpr int kBadConfig = -3;

// G.711 is 8000 Hz mono 16-bit on the PCM side whatever the caller says.
constexpr int32_t kRate = 8000;
constexpr int32_t kChannels = 1;
constexpr int32_t kDepth = 16;
constexpr int32_t kOffset = 2;

// Slack the output size announces beyond the exact conversion.
constexpr int64_t kOutputSlack = 10;

struct Law {
    int32_t audioType;
    const char* tag;
    bool encoder;
    int (*convert)(const uint8_t*, uint8_t*, int32_t, int32_t*);
};

constexpr Law kLaws[] = {
    {AUDIO_TYPE_G711A_ENC, "g711a_Enc", true, g711a_Enc_Encode},
    {AUDIO_TYPE_G711A_DEC, "g711a_Dec", false, g711a_Dec_Decode},
    {AUDIO_TYPE_G711U_ENC, "g711u_Enc", true, g711u_Enc_Encode},
    {AUDIO_TYPE_G711U_DEC, "g711u_Dec", false, g711u_Dec_Decode},
};

const Law* FindLaw(int32_t audioType)
{
    for (const Law& law : kLaws) {
        if (law.audioType == audioType)
            return &law;
    }
    return nullptr;
}

bool IsEncoder(int32_t audioType) { return audioType % 2 == 0; }

}  // namespace

CAudioCodecAdapter* MakeG711Adapter() { return new (std::nothrow) CG711Adapter(); }

const char* CG711Adapter::Version() const { return g711_GetVersion(); }

const char* CG711Adapter::Tag() const
{
    const Law* law = FindLaw(m_audioType);
    return law ? law->tag : "g711";
}

int CG711Adapter::Configure(AUDIO_CODEC_Config* cfg)
{
    const Law* law = FindLaw(cfg->AUDIO_TYPE);
    if (!law)
        return kBadConfig;
    m_audioType = law->audioType;
    m_convert = law->convert;
    const int answer = CheckAdapterConfig(cfg, law->encoder);

    const bool encoder = law->encoder;
    const auto size = [encoder](int64_t inLen) { return (encoder ? inLen / 2 : inLen * 2) + kOutputSlack; };
    if (!StoreOutputSize(cfg, Tag(), size))
        return kBadConfig;
    return answer;
}

int64_t CG711Adapter::OutputBound(int64_t inputBytes) const
{
    if (inputBytes < 0 || !m_convert)
        return -1;
    return IsEncoder(m_audioType) ? inputBytes / 2 : inputBytes * 2;
}

int CG711Adapter::Convert(const uint8_t* data, int32_t length, AudioOutBuf* out, int64_t capacity)
{
    if (!m_convert || !out || !out->data) {
        ReportAdapterError(Tag(), "The Audio_Handle is NULL!!!\n");
        return kNull;
    }
    if (OutputBound(length) > capacity) {
        ReportAdapterError(Tag(), "The outLen is error!!!\n");
        return kNoRoom;
    }
    int32_t written = 0;
    const int rc = m_convert(data, out->data, length, &written);
    if (rc == kNull) {
        ReportAdapterError(Tag(), "The Audio_Handle is NULL!!!\n");
        return kNull;
    }
    if (rc == kBadLength) {
        ReportAdapterError(Tag(), "The inLen is error!!!\n");
        return kBadLength;
    }
    out->dataLen = written;
    out->depth = kDepth;
    out->frequency = kRate;
    out->channels = kChannels;
    out->offset = kOffset;
    ClearFrames(out);
    out->frameCount = 1;
    out->frameLen[0] = written;
    out->flag = 0;
    return 0;
}

int CG711Adapter::Encode(AudioInBuf* in, AudioOutBuf* out, int64_t capacity)
{
    if (!IsEncoder(m_audioType))
        return kNull;
    // The encoders take the PCM as 8000 Hz mono whatever the record says, and
    // say so in the caller's record.
    in->frequency = kRate;
    in->channels = kChannels;
    in->offset = kOffset;
    in->depth = kDepth;
    const int rc = Convert(in->data, in->dataLen, out, capacity);
    if (rc == 0)
        out->sampleCount = in->dataLen / 2;
    return rc;
}

int CG711Adapter::Decode(const uint8_t* data, int32_t length, AudioOutBuf* out, int64_t capacity)
{
    if (IsEncoder(m_audioType))
        return kNull;
    const int rc = Convert(data, length, out, capacity);
    if (rc == 0)
        out->sampleCount = out->dataLen / 2;
    return rc;
}

}  // namespace AudioCodec
}  // namespace Tavemo
