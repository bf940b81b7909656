#include "COpusEncAdapter.h"

#include <new>

namespace Tavemo {
namespace AudioCodec {
namespace {

constexpr const char* kTag = "OPUS";
constexpr int kNull = kAdapterNullHandle;
constexpr int kBadLength = kAdapterBadLength;
constexpr int kBadConfig = -3;

}  // namespace

CAudioCodecAdapter* MakeOpusEncAdapter() { return new (std::nothrow) COpusEncAdapter(); }

COpusEncAdapter::~COpusEncAdapter() { Close(); }

int COpusEncAdapter::Open() { return OpenLibraryInstance(&m_encoder, kTag, OPUS_Enc_Open); }

int COpusEncAdapter::Close() { return CloseLibraryInstance(&m_encoder, OPUS_Enc_Close); }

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
    if (ReportNullHandle(kTag, rc))
        return kNull;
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

}  // namespace AudioCodec
}  // namespace Tavemo
