#include "CG729DecAdapter.h"

#include <algorithm>
#include <new>

#include "G729Dec.h"

namespace Tavemo {
namespace AudioCodec {
namespace {

constexpr const char* kTag = "g729_Dec";
constexpr int kNull = kAdapterNullHandle;
constexpr int kBadConfig = -3;
constexpr int kNoRoom = -3;
constexpr int32_t kOutFrameBytes = 2 * kG729FrameSamples;

}  // namespace

template <>
int CG729DecAdapter::Open() { return OpenLibraryInstance(&m_decoder, kTag, g729_Dec_Open); }

template <>
int CG729DecAdapter::Close() { return CloseLibraryInstance(&m_decoder, g729_Dec_Close); }

template <>
const char* CG729DecAdapter::Version() const { return g729_Dec_GetVersion(); }

template <>
int CG729DecAdapter::Configure(AUDIO_CODEC_Config* cfg)
{
    // This decoder takes any configuration: no capability check.
    if (!cfg)
        return kNull;
    if (ReportNullHandle(kTag, g729_Dec_Config(m_decoder)))
        return kNull;
    // A new configuration starts a new stream: bytes of an unfinished frame
    // belong to the old one.
    m_fill = 0;
    if (!StoreOutputSize(cfg, kTag, [](int64_t inLen) { return inLen / kG729FrameBytes * kOutFrameBytes + kOutFrameBytes; }))
        return kBadConfig;
    return 0;
}

template <>
int64_t CG729DecAdapter::OutputBound(int64_t inputBytes) const
{
    if (inputBytes < 0)
        return -1;
    return (m_fill + inputBytes) / kG729FrameBytes * kOutFrameBytes;
}

template <>
int CG729DecAdapter::Decode(const uint8_t* data, int32_t length, AudioOutBuf* out, int64_t capacity)
{
    if (!m_decoder || !data || !out || !out->data) {
        ReportAdapterError(kTag, "The Audio_Handle is NULL!!!\n");
        return kNull;
    }
    if (length <= 0 || OutputBound(length) > capacity || OutputBound(length) > INT32_MAX) {
        ReportAdapterError(kTag, "The inLen is error!!!\n");
        return kNoRoom;
    }
    ClearFrames(out);
    int32_t written = 0;
    int32_t frames = 0;
    for (int32_t pos = 0; pos < length;) {
        const int32_t take = std::min(kG729FrameBytes - m_fill, length - pos);
        for (int32_t i = 0; i < take; ++i)
            m_carry[m_fill + i] = data[pos + i];
        m_fill += take;
        pos += take;
        if (m_fill < kG729FrameBytes)
            break;
        m_fill = 0;
        AudioOutBuf frame = *out;
        frame.data = out->data + written;
        const int rc = g729_Dec_Decode(m_decoder, m_carry, G729_FRAME_SPEECH, &frame);
        if (rc != 0) {
            ReportAdapterError(kTag, "The inLen is error!!!\n");
            return rc;
        }
        if (frames < AUDIO_OUT_MAX_FRAMES)
            out->frameLen[frames] = kOutFrameBytes;
        ++frames;
        written += kOutFrameBytes;
    }
    out->dataLen = written;
    out->frameCount = frames;
    out->sampleCount = written / 2;
    out->flag = 0;
    out->frequency = 8000;
    out->channels = 1;
    out->offset = 2;
    out->depth = 16;
    return 0;
}

// After the members' definitions: they must precede anything that makes an
// adapter.
CAudioCodecAdapter* MakeG729DecAdapter() { return new (std::nothrow) CG729DecAdapter(); }

}  // namespace AudioCodec
}  // namespace Tavemo
