#include "CAudioCodecAdapter.h"

#include "AudioCodecLog.h"

namespace Tavemo {
namespace AudioCodec {

namespace {
// Answer of a coding step that the adapter's codec does not have.
constexpr int kNotThisKind = -1;
}  // namespace

int CAudioCodecAdapter::Encode(AudioInBuf*, AudioOutBuf*, int64_t) { return kNotThisKind; }

int CAudioCodecAdapter::Decode(const uint8_t*, int32_t, AudioOutBuf*, int64_t) { return kNotThisKind; }

void ReportAdapterError(const char* tag, const char* line)
{
    ReportHeader(tag, kReportError);
    Report("%s", line);
}

int CheckAdapterConfig(AUDIO_CODEC_Config* cfg, bool encoder)
{
    const int check = Audio_Codec_CheckConfig(cfg);
    if (check == -1)
        Report("The Coefs you seted has mistake, we are already fixed it!!!");
    if (encoder && check == AUDIO_CODEC_ERR_RESAMPLE)
        return AUDIO_CODEC_ERR_RESAMPLE;
    return AUDIO_CODEC_OK;
}

bool ReportNullHandle(const char* tag, int rc)
{
    if (rc != kAdapterNullHandle)
        return false;
    ReportAdapterError(tag, "The Audio_Handle is NULL!!!\n");
    return true;
}

bool ReportCodingFailure(const char* tag, int rc)
{
    if (ReportNullHandle(tag, rc))
        return true;
    if (rc != kAdapterBadLength)
        return false;
    ReportAdapterError(tag, "The inLen is error!!!\n");
    return true;
}

void ClearFrames(AudioOutBuf* out)
{
    out->sampleCount = 0;
    out->frameCount = 0;
    for (int32_t& len : out->frameLen)
        len = 0;
}

}  // namespace AudioCodec
}  // namespace Tavemo
