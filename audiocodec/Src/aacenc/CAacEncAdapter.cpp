#include "CAacEncAdapter.h"

#include <new>

#include "AacEnc.h"

namespace Tavemo {
namespace AudioCodec {
namespace {

constexpr int kNoMemory = -1;
constexpr int kNull = -2;
constexpr int kBadLength = -3;
constexpr int kRefused = -6;
constexpr int kBadOffset = -7;
constexpr int kBadChannels = -8;
constexpr int kEncodeFailed = -9;
constexpr int kNoRoom = -3;

constexpr int32_t kSamplesPerFrame = 1024;
constexpr int32_t kProfileSsr = 2;

}  // namespace

CAudioCodecAdapter* MakeAacEncAdapter() { return new (std::nothrow) CAacEncAdapter(); }

CAacEncAdapter::~CAacEncAdapter()
{
    if (m_handle)
        AAC_Enc_Close(m_handle);
}

int CAacEncAdapter::Open() { return OpenLibraryInstance(&m_handle, Tag(), AAC_Enc_Open); }

int CAacEncAdapter::Close()
{
    if (m_handle && AAC_Enc_Close(m_handle) != 0 && m_channels != 0)
        return 1;
    m_handle = nullptr;
    m_channels = 0;
    return 0;
}

const char* CAacEncAdapter::Version() const { return AAC_Enc_GetVersion(); }

const char* CAacEncAdapter::Tag() const { return "AAC_Enc"; }

const char* CAacEncAdapter::FailureLine(int answer) const
{
    switch (answer) {
    case kBadLength:
    case kEncodeFailed:
        return "The inLen is error!!!\n";
    case kBadChannels:
        return "The channel is error!!!\n";
    case kBadOffset:
        return "The offset is error!!!\n";
    case kNull:
        return "The Audio_Handle is NULL!!!\n";
    default:
        return "The AudioInBuf is error!!!\n";
    }
}

int CAacEncAdapter::Configure(AUDIO_CODEC_Config* cfg)
{
    const int answer = CheckAdapterConfig(cfg, true);
    DropPending();
    m_channels = 0;
    if (cfg->profile == kProfileSsr) {
        ReportAdapterError(Tag(), "The para is set error!!!\n");
        return kRefused;
    }
    const AAC_Enc_Param param{cfg->frequency, cfg->channels, cfg->bitrate, cfg->profile * 16 + cfg->block_switch};
    const int rc = AAC_Enc_Config(&param, &m_handle);
    switch (rc) {
    case kBadChannels:
        ReportAdapterError(Tag(), "The channle set error!!!\n");
        return rc;
    case kRefused:
        ReportAdapterError(Tag(), "The para is set error!!!\n");
        return rc;
    case kNull:
        ReportAdapterError(Tag(), "The Audio_Handle is NULL!!!\n");
        return rc;
    case kNoMemory:
        ReportAdapterError(Tag(), "The memary alloc is error!!!\n");
        return rc;
    default:
        break;
    }
    if (rc != 0)
        return kRefused;
    m_frequency = cfg->frequency;
    m_channels = cfg->channels;
    // Room for the frames of an input of in_len bytes and one held back; the
    // framework asks again per call (OutputBound) before it codes.
    const int64_t frameBytes = FrameBytes();
    const int64_t maxFrame = MaxCodedFrameBytes();
    const auto size = [frameBytes, maxFrame](int64_t inLen) {
        int64_t frames = inLen / frameBytes + 2;
        frames = frames > AUDIO_OUT_MAX_FRAMES ? AUDIO_OUT_MAX_FRAMES : frames;
        return frames * maxFrame;
    };
    if (!StoreOutputSize(cfg, Tag(), size)) {
        m_channels = 0;
        return kBadLength;
    }
    return answer;
}

int64_t CAacEncAdapter::FrameBytes() const
{
    return m_channels > 0 ? static_cast<int64_t>(kSamplesPerFrame) * 2 * m_channels : 0;
}

int64_t CAacEncAdapter::MaxCodedFrameBytes() const { return static_cast<int64_t>(m_channels) * 768; }

int CAacEncAdapter::EncodeFrame(AudioInBuf* frame, uint8_t* dst, int64_t capacity, int32_t* written)
{
    if (capacity < MaxCodedFrameBytes())
        return kNoRoom;
    return AAC_Enc_Encode(m_handle, frame, dst, written);
}

int CAacEncAdapter::DrainFrame(uint8_t* dst, int64_t capacity, int32_t* written)
{
    *written = 0;
    if (m_channels == 0)
        return 0;
    if (capacity < MaxCodedFrameBytes())
        return kNoRoom;
    return AAC_Enc_Flush(m_handle, dst, written);
}

// The look-ahead of the block-type decision.
int64_t CAacEncAdapter::HeldFrames() const { return 3; }

}  // namespace AudioCodec
}  // namespace Tavemo
