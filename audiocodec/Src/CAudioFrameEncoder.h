// Common part of the encoders whose codec works in whole frames (AAC, MPEG
// audio Layer II, Opus): cuts the PCM of each call into frames, hands them to
// the codec one by one and reports every coded frame in the output record.
// Input that does not fill a frame, and input beyond the frames an output
// record can list, is held back and coded first by the next call; Flush codes
// it at the end of the stream, completed with silence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "CAudioCodecAdapter.h"

namespace Tavemo {
namespace AudioCodec {

class CAudioFrameEncoder : public CAudioCodecAdapter {
public:
    int Encode(AudioInBuf* in, AudioOutBuf* out, int64_t capacity) override;
    int64_t OutputBound(int64_t inputBytes) const override;
    int Flush(AudioOutBuf* out, int64_t capacity) override;
    int64_t FlushBound() const override;

    // Input bytes held back for the next call.
    size_t PendingBytes() const { return m_pending.size(); }

protected:
    // PCM bytes of one codec frame (samples per channel x bytes per sample frame).
    virtual int64_t FrameBytes() const = 0;
    // The most bytes one coded frame takes.
    virtual int64_t MaxCodedFrameBytes() const = 0;
    // Codes one whole frame into dst (room for `capacity` bytes) and stores the
    // coded length in *written (0 while the codec holds frames back). A
    // negative answer is a codec failure.
    virtual int EncodeFrame(AudioInBuf* frame, uint8_t* dst, int64_t capacity, int32_t* written) = 0;
    // At the end of a stream: codes the next frame the codec still holds
    // (*written 0 when none is left). Codecs without look-ahead hold nothing.
    virtual int DrainFrame(uint8_t* /*dst*/, int64_t /*capacity*/, int32_t* written)
    {
        *written = 0;
        return 0;
    }
    // The most frames DrainFrame can still give.
    virtual int64_t HeldFrames() const { return 0; }
    // Diagnostics tag and the line written when the codec fails with `answer`.
    virtual const char* Tag() const = 0;
    virtual const char* FailureLine(int answer) const = 0;

    // A new configuration starts a new stream.
    void DropPending()
    {
        m_pending.clear();
        m_hasFormat = false;
    }

private:
    // Codes the whole frames of m_pending that out can take, after the *total
    // bytes already in it.
    int CodePending(AudioOutBuf* out, int64_t capacity, int64_t* total);
    // Lists a coded frame of `written` bytes; false when it overran the room.
    bool TakeFrame(AudioOutBuf* out, int64_t capacity, int32_t written, int32_t samples, int64_t* total);

    std::vector<uint8_t> m_pending;
    AudioInBuf m_format{};  // the PCM format of the last input
    bool m_hasFormat = false;
};

}  // namespace AudioCodec
}  // namespace Tavemo
