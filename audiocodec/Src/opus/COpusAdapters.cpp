#include "COpusAdapters.h"

#include <algorithm>
#include <new>

namespace Tavemo {
namespace AudioCodec {
namespace {

constexpr const char* kTag = "OPUS";
constexpr int kOpenFailed = 1;
constexpr int kNull = -2;
constexpr int kBadLength = -3;
constexpr int kBadConfig = -3;

// The longest packet lasts 120 ms.
int64_t MaxPacketPcmBytes(int32_t frequency, int32_t channels)
{
    return static_cast<int64_t>(frequency) * 120 / 1000 * channels * 2;
}

}  // namespace

CAudioCodecAdapter* MakeOpusEncAdapter() { return new (std::nothrow) COpusEncAdapter(); }
CAudioCodecAdapter* MakeOpusDecAdapter() { return new (std::nothrow) COpusDecAdapter(); }

// ---------------------------------------------------------------- encoder

COpusEncAdapter::~COpusEncAdapter() { Close(); }

int COpusEncAdapter::Open()
{
    if (OPUS_Enc_Open(&m_encoder) != 0) {
        m_encoder = nullptr;
        ReportAdapterError(kTag, "It is failed to init!!!\n");
        return kOpenFailed;
    }
    return 0;
}

int COpusEncAdapter::Close()
{
    if (m_encoder)
        OPUS_Enc_Close(&m_encoder);
    m_encoder = nullptr;
    return 0;
}

const char* COpusEncAdapter::Version() const { return OPUS_GetVersion(); }
const char* COpusEncAdapter::Tag() const { return kTag; }

const char* COpusEncAdapter::FailureLine(int answer) const
{
    return answer == kNull ? "The Audio_Handle is NULL!!!\n" : "The inLen is error!!!\n";
}

int COpusEncAdapter::Configure(AUDIO_CODEC_Config* cfg)
{
    const int answer = CheckAdapterConfig(cfg, true);
    DropPending();
    m_frameBytes = 0;
    const OpusEncConfig library{cfg->frequency,  cfg->channels,   cfg->bitrate,    cfg->mode,
                                cfg->bitrate_Mode, cfg->bandwidth, cfg->frame_size, cfg->max_payload,
                                cfg->complexity, cfg->inbandfec,  cfg->dtx,        cfg->packet_loss_perc,
                                cfg->variable_duration, cfg->packet_header};
    const int rc = OPUS_Enc_Config(&m_encoder, &library);
    if (rc == kNull) {
        ReportAdapterError(kTag, "The Audio_Handle is NULL!!!\n");
        return kNull;
    }
    if (rc != 0)
        return rc;
    // Input bytes per frame: channels x frame duration x frequency, 2 bytes a sample.
    const int64_t product = static_cast<int64_t>(cfg->channels) * cfg->frame_size * cfg->frequency;
    m_frameBytes = (product & 0x7FFFFFFF) / 5000;
    if (cfg->alloc_flag == 1) {
        const int64_t bitrate = cfg->bitrate;
        const int64_t frequency = cfg->frequency;
        const auto size = [bitrate, frequency](int64_t inLen) { return inLen * bitrate / (frequency * 16) + 1024; };
        if (!StoreOutputSize(cfg, kTag, size))
            return kBadConfig;
    }
    return answer;
}

int64_t COpusEncAdapter::FrameBytes() const { return m_frameBytes; }

int64_t COpusEncAdapter::MaxCodedFrameBytes() const { return OPUS_Enc_MaxPacketBytes(&m_encoder); }

int COpusEncAdapter::EncodeFrame(AudioInBuf* frame, uint8_t* dst, int64_t capacity, int32_t* written)
{
    *written = 0;
    if (capacity < MaxCodedFrameBytes())
        return kBadLength;
    const int rc = OPUS_Enc_Encode(&m_encoder, frame, dst, written);
    // Only a missing instance and a bad length end the call; other refusals
    // produce nothing for the frame.
    if (rc == kNull || rc == kBadLength)
        return rc;
    if (rc != 0)
        *written = 0;
    return 0;
}

// ---------------------------------------------------------------- decoder

COpusDecAdapter::~COpusDecAdapter() { Close(); }

int COpusDecAdapter::Open()
{
    if (OPUS_Dec_Open(&m_decoder) != 0) {
        m_decoder = nullptr;
        ReportAdapterError(kTag, "It is failed to init!!!\n");
        return kOpenFailed;
    }
    return 0;
}

int COpusDecAdapter::Close()
{
    if (m_decoder)
        OPUS_Dec_Close(&m_decoder);
    m_decoder = nullptr;
    return 0;
}

const char* COpusDecAdapter::Version() const { return OPUS_GetVersion(); }

int COpusDecAdapter::Configure(AUDIO_CODEC_Config* cfg)
{
    cfg->depth = 16;
    cfg->offset = 2 * cfg->channels;
    const int answer = CheckAdapterConfig(cfg, false);
    const OpusDecConfig library{cfg->frequency, cfg->channels, cfg->packet_header};
    const int rc = OPUS_Dec_Config(&m_decoder, &library);
    if (rc == kNull) {
        ReportAdapterError(kTag, "The Audio_Handle is NULL!!!\n");
        return kNull;
    }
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
    if (rc == kNull) {
        ReportAdapterError(kTag, "The Audio_Handle is NULL!!!\n");
        return kNull;
    }
    if (rc == kBadLength) {
        ReportAdapterError(kTag, "The inLen is error!!!\n");
        return kBadLength;
    }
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

}  // namespace AudioCodec
}  // namespace Tavemo
