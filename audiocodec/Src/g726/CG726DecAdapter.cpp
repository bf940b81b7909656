#include "CG726DecAdapter.h"

#include <new>

#include "G726Dec.h"

namespace Tavemo {
namespace AudioCodec {
namespace {

constexpr const char* kTag = "g726_Dec";
constexpr int kNull = kAdapterNullHandle;
constexpr int kBadConfig = -3;
constexpr int kNoRoom = -3;

}  // namespace

template <>
int CG726DecAdapter::Open() { return OpenLibraryInstance(&m_decoder, kTag, g726_Dec_Open); }

template <>
int CG726DecAdapter::Close() { return CloseLibraryInstance(&m_decoder, g726_Dec_Close); }

template <>
const char* CG726DecAdapter::Version() const { return g726_Dec_GetVersion(); }

template <>
int CG726DecAdapter::Configure(AUDIO_CODEC_Config* cfg)
{
    const int answer = CheckAdapterConfig(cfg, false);
    // Either field asks for code words packed least significant bits first.
    const bool lsbFirst = (cfg->standard & 0x0F) != 0 || (cfg->code_format & 0x0F) != 0;
    const G726DecConfig library{cfg->bitrate / 8000, lsbFirst ? 1 : 0};
    const int rc = g726_Dec_Config(m_decoder, &library);
    if (ReportNullHandle(kTag, rc))
        return kNull;
    // A refused code size leaves the decoder unconfigured: it then decodes
    // nothing, as the configuration still counts as done.
    m_bits = library.bits;
    if (!StoreOutputSize(cfg, kTag, [](int64_t inLen) { return inLen * 8 + 100; }))
        return kBadConfig;
    return answer;
}

template <>
int64_t CG726DecAdapter::OutputBound(int64_t inputBytes) const
{
    if (inputBytes < 0)
        return -1;
    return g726_Dec_OutputBytes(m_decoder, inputBytes);
}

template <>
int CG726DecAdapter::Decode(const uint8_t* data, int32_t length, AudioOutBuf* out, int64_t capacity)
{
    if (OutputBound(length) > capacity) {
        ReportAdapterError(kTag, "The outLen is error!!!\n");
        return kNoRoom;
    }
    const int rc = g726_Dec_Decode(m_decoder, data, length, out);
    if (ReportCodingFailure(kTag, rc))
        return rc;
    out->frequency = 8000;
    out->channels = 1;
    out->offset = 2;
    out->depth = 16;
    ClearFrames(out);
    out->frameLen[0] = out->dataLen;
    out->sampleCount = out->dataLen / 2;
    out->frameCount = 1;
    out->flag = 0;
    return 0;
}

// After the members' definitions: they must precede anything that makes an
// adapter.
CAudioCodecAdapter* MakeG726DecAdapter() { return new (std::nothrow) CG726DecAdapter(); }

}  // namespace AudioCodec
}  // namespace Tavemo
