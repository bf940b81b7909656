#include "COpusDecAdapter.h"

#include <algorithm>
#include <new>

namespace Tavemo {
namespace AudioCodec {
namespace {

constexpr const char* kTag = "OPUS";
constexpr int kNull = kAdapterNullHandle;
constexpr int kBadConfig = -3;

// The longest packet lasts 120 ms.
int64_t MaxPacketPcmBytes(int32_t frequency, int32_t channels)
{
    return static_cast<int64_t>(frequency) * 120 / 1000 * channels * 2;
}

}  // namespace

template <>
int COpusDecAdapter::Open() { return OpenLibraryInstance(&m_decoder, kTag, OPUS_Dec_Open); }

template <>
int COpusDecAdapter::Close() { return CloseLibraryInstance(&m_decoder, OPUS_Dec_Close); }

template <>
const char* COpusDecAdapter::Version() const { return OPUS_GetVersion(); }

template <>
int COpusDecAdapter::Configure(AUDIO_CODEC_Config* cfg)
{
    cfg->depth = 16;
    cfg->offset = 2 * cfg->channels;
    const int answer = CheckAdapterConfig(cfg, false);
    const OpusDecConfig library{cfg->frequency, cfg->channels, cfg->packet_header};
    const int rc = OPUS_Dec_Config(&m_decoder, &library);
    if (ReportNullHandle(kTag, rc))
        return kNull;
    if (rc != 0)
        return rc;
    m_frameworkOutput = cfg->alloc_flag == 1;
    if (m_frameworkOutput) {
        if (cfg->in_len <= 0)
            return kBadConfig;
        int32_t size = 0;
        if (OPUS_Dec_GetOutSize(&m_decoder, static_cast<uint32_t>(cfg->in_len), &size) != 0)
            return kBadConfig;
        if (!StoreOutputSize(cfg, kTag, [size](int64_t) { return static_cast<int64_t>(size); }))
            return kBadConfig;
    }
    return answer;
}

template <>
int64_t COpusDecAdapter::OutputBound(int64_t inputBytes) const
{
    if (inputBytes < 0 || !m_decoder)
        return -1;
    // The library never writes beyond the room it is given; with the
    // framework's buffer the room covers every packet the call can list.
    if (!m_frameworkOutput)
        return 0;
    const OpusDecInstance* d = m_decoder;
    const int64_t packets =
        d->packetHeader ? std::min<int64_t>((d->fill + inputBytes) / (kOpusHeaderBytes + 1) + 1, AUDIO_OUT_MAX_FRAMES)
                        : 1;
    return packets * MaxPacketPcmBytes(d->frequency, d->channels) + 4096 + 1;
}

template <>
int COpusDecAdapter::Decode(const uint8_t* data, int32_t length, AudioOutBuf* out, int64_t capacity)
{
    if (!m_decoder || !out) {
        ReportAdapterError(kTag, "The Audio_Handle is NULL!!!\n");
        return kNull;
    }
    OPUS_Dec_SetOutCapacity(&m_decoder, static_cast<int32_t>(std::min<int64_t>(capacity, INT32_MAX)));
    int rc = 0;
    if (m_frameworkOutput) {
        OpusPacketList packets{};
        packets.data = data;
        packets.length = length;
        packets.depth = 16;
        packets.offset = 2;
        packets.channels = 1;
        packets.count = 1;
        packets.lengths[0] = length;
        for (int32_t& len : out->frameLen)
            len = 0;
        rc = OPUS_Dec_DecodeFrames(&m_decoder, &packets, out);
    } else {
        rc = OPUS_Dec_Decode(&m_decoder, data, length, out);
    }
    if (ReportCodingFailure(kTag, rc))
        return rc;
    if (m_frameworkOutput)
        return 0;
    out->flag = 0;
    ClearFrames(out);
    if (out->dataLen <= 0) {
        out->frequency = out->dataLen = out->depth = out->offset = out->channels = 0;
        out->dataLen = 0;
        return 0;
    }
    out->sampleCount = out->dataLen / 2;
    const int32_t frameBytes = out->frequency * out->channels * 400 / 10000;
    out->frameCount = frameBytes > 0 ? out->dataLen / frameBytes : 0;
    out->frameLen[0] = out->dataLen;
    return 0;
}

// After the members' definitions: they must precede anything that makes an
// adapter.
CAudioCodecAdapter* MakeOpusDecAdapter() { return new (std::nothrow) COpusDecAdapter(); }

}  // namespace AudioCodec
}  // namespace Tavemo
