#include "CMp2EncAdapter.h"

#include <new>

#include "Mp2Enc.h"
#include "Mp2Tables.h"

namespace Tavemo {
namespace AudioCodec {
namespace {

constexpr int kNull = -1;
constexpr int kBadLength = -2;
constexpr int kBadConfig = -3;
constexpr int kNoRoom = -3;

}  // namespace

CAudioCodecAdapter* MakeMp2EncAdapter() { return new (std::nothrow) CMp2EncAdapter(); }

CMp2EncAdapter::~CMp2EncAdapter()
{
    if (m_encoder)
        MP2_Enc_Close(m_encoder);
}

int CMp2EncAdapter::Open() { return OpenLibraryInstance(&m_encoder, Tag(), MP2_Enc_Open); }

int CMp2EncAdapter::Close()
{
    if (m_encoder)
        MP2_Enc_Close(m_encoder);
    m_encoder = nullptr;
    return 0;
}

const char* CMp2EncAdapter::Version() const { return MP2_Enc_GetVersion(); }

const char* CMp2EncAdapter::Tag() const { return "MP2_Enc"; }

const char* CMp2EncAdapter::FailureLine(int answer) const
{
    switch (answer) {
    case kNull:
        return "The Audio_Handle is NULL!!!\n";
    case kBadLength:
        return "The inLen is error!!!\n";
    default:
        return "The AudioInBuf is error!!!\n";
    }
}

int CMp2EncAdapter::Configure(AUDIO_CODEC_Config* cfg)
{
    const int answer = CheckAdapterConfig(cfg, true);
    // A new configuration starts a new stream.
    DropPending();
    m_offset = 0;
    const Mp2EncConfig library{cfg->frequency, cfg->bitrate, cfg->channels};
    const int rc = MP2_Enc_Config(m_encoder, &library);
    if (rc == kNull) {
        ReportAdapterError(Tag(), "The Audio_Handle is NULL!!!\n");
        return kNull;
    }
    if (rc != 0)
        return rc;
    // Frames are cut at the sample frame size, which must hold a 16-bit
    // sample per channel (the capability check allows offset 2 with stereo).
    if (cfg->offset < 2 * cfg->channels) {
        ReportAdapterError(Tag(), "The offset is error!!!\n");
        return kBadConfig;
    }
    // Room for the frames of an input of in_len bytes and one held back, with
    // a byte per frame to spare.
    const int64_t frameBytes = static_cast<int64_t>(cfg->bitrate) * 144 / cfg->frequency + 1;
    const int64_t channels = cfg->channels;
    const auto size = [frameBytes, channels](int64_t inLen) { return frameBytes * (inLen / 2304 + 2) * channels; };
    if (!StoreOutputSize(cfg, Tag(), size))
        return kBadConfig;
    m_offset = cfg->offset;
    return answer;
}

int64_t CMp2EncAdapter::FrameBytes() const { return static_cast<int64_t>(Mp2::kFrameSamples) * m_offset; }

int64_t CMp2EncAdapter::MaxCodedFrameBytes() const { return MP2_Enc_FrameBytes(m_encoder); }

int CMp2EncAdapter::EncodeFrame(AudioInBuf* frame, uint8_t* dst, int64_t capacity, int32_t* written)
{
    // The library writes a whole frame without a bound of its own.
    if (capacity < MaxCodedFrameBytes())
        return kNoRoom;
    // The frame was cut at the configured sample frame size; the library must
    // step through it by the same, whatever the caller's record says.
    frame->offset = m_offset;
    return MP2_Enc_Encode(m_encoder, frame, dst, written);
}

}  // namespace AudioCodec
}  // namespace Tavemo
