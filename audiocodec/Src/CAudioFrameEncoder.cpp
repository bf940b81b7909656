#include "CAudioFrameEncoder.h"

#include <algorithm>
#include <cstdint>

namespace Tavemo {
namespace AudioCodec {

namespace {
constexpr int kBadInput = -1;
constexpr int kOverrun = -3;
}  // namespace

int64_t CAudioFrameEncoder::OutputBound(int64_t inputBytes) const
{
    const int64_t frameBytes = FrameBytes();
    if (inputBytes < 0 || frameBytes <= 0)
        return -1;
    const int64_t frames = std::min<int64_t>((static_cast<int64_t>(m_pending.size()) + inputBytes) / frameBytes,
                                             AUDIO_OUT_MAX_FRAMES);
    return frames * MaxCodedFrameBytes();
}

int CAudioFrameEncoder::Encode(AudioInBuf* in, AudioOutBuf* out, int64_t capacity)
{
    const int64_t frameBytes = FrameBytes();
    // Frame sizes are small; the limit keeps a full record's counts in 32 bits.
    const bool frameSizeOk = frameBytes > 0 && frameBytes <= INT32_MAX / AUDIO_OUT_MAX_FRAMES;
    if (!in || !out || !frameSizeOk || in->dataLen < 0 || (in->dataLen > 0 && !in->data)) {
        ReportAdapterError(Tag(), "The AudioInBuf is error!!!\n");
        return kBadInput;
    }
    ClearFrames(out);
    out->dataLen = 0;
    if (in->dataLen > 0)
        m_pending.insert(m_pending.end(), in->data, in->data + in->dataLen);
    m_format = *in;
    m_format.data = nullptr;
    m_format.dataLen = 0;
    m_hasFormat = true;

    int64_t total = 0;
    const int result = CodePending(out, capacity, &total);
    out->dataLen = static_cast<int32_t>(total);
    out->frequency = in->frequency;
    out->depth = in->depth;
    out->offset = in->offset;
    out->channels = in->channels;
    return result;
}

int CAudioFrameEncoder::CodePending(AudioOutBuf* out, int64_t capacity, int64_t* total)
{
    const int64_t frameBytes = FrameBytes();
    // The codec sees each frame through a copy of the caller's record, so the
    // caller's data and length stay as they were.
    AudioInBuf frame = m_format;
    const uint64_t frameSize = static_cast<uint64_t>(frameBytes);
    size_t consumed = 0;
    int result = 0;
    while (m_pending.size() - consumed >= frameSize && out->frameCount < AUDIO_OUT_MAX_FRAMES &&
           *total + MaxCodedFrameBytes() <= std::min<int64_t>(capacity, INT32_MAX)) {
        frame.data = m_pending.data() + consumed;
        frame.dataLen = static_cast<int32_t>(frameBytes);
        int32_t written = 0;
        const int rc = EncodeFrame(&frame, out->data + *total, capacity - *total, &written);
        consumed += frameSize;
        if (rc < 0) {
            ReportAdapterError(Tag(), FailureLine(rc));
            result = rc;
            break;
        }
        if (!TakeFrame(out, capacity, written, static_cast<int32_t>(frameBytes / 2), total)) {
            result = kOverrun;
            break;
        }
    }
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(consumed));
    return result;
}

bool CAudioFrameEncoder::TakeFrame(AudioOutBuf* out, int64_t capacity, int32_t written, int32_t samples,
                                   int64_t* total)
{
    if (written > capacity - *total) {
        ReportAdapterError(Tag(), "The coded frame overran its buffer!!!\n");
        return false;
    }
    if (written > 0) {
        out->frameLen[out->frameCount++] = written;
        out->sampleCount += samples;
        *total += written;
    }
    return true;
}

int64_t CAudioFrameEncoder::FlushBound() const
{
    const int64_t frameBytes = FrameBytes();
    if (frameBytes <= 0)
        return 0;
    const int64_t pendingFrames = (static_cast<int64_t>(m_pending.size()) + frameBytes - 1) / frameBytes;
    return std::min<int64_t>(pendingFrames + HeldFrames(), AUDIO_OUT_MAX_FRAMES) * MaxCodedFrameBytes();
}

int CAudioFrameEncoder::Flush(AudioOutBuf* out, int64_t capacity)
{
    const int64_t frameBytes = FrameBytes();
    if (!out || frameBytes <= 0 || frameBytes > INT32_MAX / AUDIO_OUT_MAX_FRAMES) {
        ReportAdapterError(Tag(), "The AudioOutBuf is error!!!\n");
        return kBadInput;
    }
    ClearFrames(out);
    out->dataLen = 0;
    if (!m_hasFormat)
        return 0;
    // The unfinished last frame is completed with silence, so that the coded
    // stream lasts at least as long as its input.
    const size_t partial = m_pending.size() % static_cast<size_t>(frameBytes);
    if (partial != 0)
        m_pending.resize(m_pending.size() + static_cast<size_t>(frameBytes) - partial, 0);

    int64_t total = 0;
    int result = CodePending(out, capacity, &total);
    // Then what the codec itself still holds, one frame at a time.
    while (result == 0 && m_pending.empty() && out->frameCount < AUDIO_OUT_MAX_FRAMES &&
           total + MaxCodedFrameBytes() <= std::min<int64_t>(capacity, INT32_MAX)) {
        int32_t written = 0;
        const int rc = DrainFrame(out->data + total, capacity - total, &written);
        if (rc < 0) {
            ReportAdapterError(Tag(), FailureLine(rc));
            result = rc;
            break;
        }
        if (written <= 0)
            break;
        if (!TakeFrame(out, capacity, written, static_cast<int32_t>(frameBytes / 2), &total))
            result = kOverrun;
    }
    out->dataLen = static_cast<int32_t>(total);
    out->frequency = m_format.frequency;
    out->depth = m_format.depth;
    out->offset = m_format.offset;
    out->channels = m_format.channels;
    return result;
}

}  // namespace AudioCodec
}  // namespace Tavemo
