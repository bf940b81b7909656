#include "g7221/CG7221DecAdapter.h"

#include <new>

#include "g7221/G7221Dec.h"

namespace Tavemo {
namespace AudioCodec {
namespace {

constexpr const char* kTag = "g7221_Dec";
constexpr int kNull = kAdapterNullHandle;
constexpr int kBadConfig = -3;
constexpr int kNoRoom = -3;
constexpr int kBadLength = -7;

// The sample rate names the mode.
void SetBandwidth(AUDIO_CODEC_Config* cfg)
{
    if (cfg->frequency == 16000)
        cfg->bandwidth = 7000;
    else if (cfg->frequency == 32000)
        cfg->bandwidth = 14000;
}

}  // namespace

template <>
int CG7221DecAdapter::Open() { return OpenLibraryInstance(&m_decoder, kTag, g7221_Dec_Open); }

template <>
int CG7221DecAdapter::Close() { return CloseLibraryInstance(&m_decoder, g7221_Dec_Close); }

template <>
const char* CG7221DecAdapter::Version() const { return g7221_Dec_GetVersion(); }

template <>
int CG7221DecAdapter::Configure(AUDIO_CODEC_Config* cfg)
{
    if (!cfg)
        return kNull;
    SetBandwidth(cfg);
    const int answer = CheckAdapterConfig(cfg, false);
    // A frequency the check corrected (to 16000 Hz) names its mode too; the
    // decoder would otherwise refuse the bandwidth and decode nothing.
    SetBandwidth(cfg);
    const G7221DecConfig library{cfg->bitrate, cfg->bandwidth, (cfg->code_format & 0x0F) * 16};
    const int rc = g7221_Dec_Config(m_decoder, &library);
    if (ReportNullHandle(kTag, rc))
        return kNull;
    // A refused configuration leaves the decoder unconfigured: it then
    // decodes nothing, as the configuration still counts as done. An accepted
    // one gives the PCM frame size the decoder writes (the frequency's own
    // where it names a mode).
    m_outFrameBytes = rc == 0 ? m_decoder->outBytes : cfg->frequency / 25;
    m_inFrameBytes = cfg->bitrate / 400;
    const int32_t outFrame = m_outFrameBytes;
    const int32_t inFrame = m_inFrameBytes;
    if (!StoreOutputSize(cfg, kTag, [outFrame, inFrame](int64_t inLen) {
            return int64_t{outFrame} * ((inFrame > 0 ? inLen / inFrame : 0) + 2);
        }))
        return kBadConfig;
    return answer;
}

template <>
int64_t CG7221DecAdapter::OutputBound(int64_t inputBytes) const
{
    if (inputBytes < 0)
        return -1;
    return g7221_Dec_OutputBytes(m_decoder, inputBytes);
}

template <>
int CG7221DecAdapter::Decode(const uint8_t* data, int32_t length, AudioOutBuf* out, int64_t capacity)
{
    if (OutputBound(length) > capacity) {
        ReportAdapterError(kTag, "The outLen is error!!!\n");
        return kNoRoom;
    }
    // With byte swapping the decoder turns the input's words around where
    // they lie: the caller's buffer, which the framework hands on unchanged.
    const int rc = g7221_Dec_Decode(m_decoder, const_cast<uint8_t*>(data), length, out);
    if (ReportNullHandle(kTag, rc))
        return rc;
    if (rc == kBadLength) {
        ReportAdapterError(kTag, "The inLen is error!!!\n");
        return rc;
    }
    ClearFrames(out);
    out->sampleCount = out->dataLen / 2;
    out->frequency = m_outFrameBytes * 25;
    out->channels = 1;
    out->offset = 2;
    out->depth = 16;
    out->flag = 0;
    out->frameCount = m_outFrameBytes > 0 ? out->dataLen / m_outFrameBytes : 0;
    for (int32_t i = 0; i < out->frameCount && i < AUDIO_OUT_MAX_FRAMES; ++i)
        out->frameLen[i] = m_outFrameBytes;
    return 0;
}

// After the members' definitions: they must precede anything that makes an
// adapter.
CAudioCodecAdapter* MakeG7221DecAdapter() { return new (std::nothrow) CG7221DecAdapter(); }

}  // namespace AudioCodec
}  // namespace Tavemo
