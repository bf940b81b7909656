// Transcoder settings the FLV, MP4 and ASF converters make for G.711 audio,
// the sending of the frames a transcoder call produced, and the draining of
// the encoder at the end.
#pragma once

#include <cstdint>
#include <cstring>

#include "CAudioTranscoder.h"
#include "ConvAudioCodes.h"
#include "ConvFrameMapping.h"
#include "VeltraneTypes.h"

namespace Tavemo {
namespace Veltrane {

// G.711 of the given law at 8000 Hz, mono, 16-bit PCM side, 64 kbit/s.
inline void SetG711Settings(CAudioTranscoder& transcoder, bool muLaw)
{
    transcoder.SetParam("audio_encode_G711A", 1);
    transcoder.SetParam("audio_frequency", 8000);
    transcoder.SetParam("audio_channels", 1);
    transcoder.SetParam("audio_depth", 16);
    transcoder.SetParam("audio_offset", 2);
    transcoder.SetParam("audio_bitrate", 64000);
    if (muLaw)
        transcoder.SetParam("audio_encode_G711U", 1);
}

// A source time (ms) counted from a time origin; 0 for one before it.
inline uint32_t SinceOrigin(int64_t ms, int64_t origin)
{
    const int64_t d = ms - origin;
    return d <= 0 ? 0 : d >= int64_t(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(d);
}

// Sends each frame the output lists (they lie one after another from the
// frame's payload) as audio with sub type 0, the frame's encode type,
// channels, bits per sample, sample rate and channel bytes, each stamped with
// its time counted from origin. Answers the last packager result, or fallback
// when nothing was sent. reencoded: the transcoder that made the frames,
// whose clock times them and whose priming samples writers that can leave
// them out of the presentation leave out; null for frames carried as they
// came, which keep the frame's own time.
inline int SendTranscodedFrames(SVHandle packager, const Lindqual::LQFrameInfo& frame, const TranscodeOutput& output,
                                int fallback, int64_t origin, const CAudioTranscoder* reencoded)
{
    int result = fallback;
    int64_t sent = 0;
    const int count = output.frameCount < 0 ? 0 : (output.frameCount > 100 ? 100 : output.frameCount);
    for (int i = 0; i < count; ++i) {
        const int32_t length = output.frameLengths[i];
        if (length <= 0 || !frame.body || sent + length > frame.bodyLength)
            break;
        SVFrameInfo f = AudioFrameRecord(frame, frame.body + sent, static_cast<uint32_t>(length));
        f.stamps_from_start = 1;
        if (reencoded) {
            f.priming_samples = reencoded->PrimingSamples();
            f.padding_samples = reencoded->PaddingSamples(i);
            f.timestamp = SinceOrigin(reencoded->FrameTime(i), origin);
        } else {
            f.timestamp = SinceOrigin(frame.timestamp, origin);
        }
        result = SV_InputFrame(packager, &f);
        sent += length;
    }
    return result;
}

// The object mode's re-encoding (targets "ts_new" and "ps_new", whose
// converters have no packager of their own): audio other than AAC and MPEG
// audio layer II becomes layer II, and the encoded frames are copied, one
// after another, into out (room for *outLength bytes; the bytes written on
// return). The frame then describes the encoded audio (its encode type, rate,
// channels). 0 done (*outLength 0 while the encoder still collects); 2 the
// frame is no audio or needs no re-encoding, or the transcoder failed; 4 a
// sample rate of 0 or no channel; 7 the encoded frames do not fit.
inline int ReencodeObjectAudio(CAudioTranscoder& transcoder, Lindqual::LQFrameInfo& frame, uint8_t* out, int* outLength)
{
    if (!out || !outLength || *outLength < 0)
        return ConvErrorTarget;
    const int room = *outLength;
    *outLength = 0;
    if (!Media::IsAudioFrame(frame.frameType) || frame.encodeType == kAac || frame.encodeType == kMp2)
        return ConvErrorTarget;
    if (frame.samplespersec == 0 || frame.channels < 1)
        return ConvErrorInput;
    transcoder.SetParam("audio_encode_mp2", 1);
    TranscodeOutput output;
    std::memset(&output, 0, sizeof output);
    const bool pcm = IsPcm(frame.encodeType);
    const int result = pcm ? transcoder.EncodePcm(&frame, &output) : transcoder.Transcode(&frame, &output);
    if (result != 0)
        return result;
    int64_t total = 0;
    const int count = output.frameCount < 0 ? 0 : (output.frameCount > 100 ? 100 : output.frameCount);
    for (int i = 0; i < count; ++i) {
        if (output.frameLengths[i] <= 0 || total + output.frameLengths[i] > frame.bodyLength)
            break;
        total += output.frameLengths[i];
    }
    if (total == 0)
        return 0;
    if (total > room || !frame.body)
        return ConvErrorShortWrite;
    std::memcpy(out, frame.body, static_cast<size_t>(total));
    *outLength = static_cast<int>(total);
    return 0;
}

// At the end of a conversion, before the closing structures: hands each batch
// of frames the transcoder's encoder still holds to send(frame, output),
// until none is left.
template <typename Send>
void DrainTranscoder(CAudioTranscoder& transcoder, Send send)
{
    // Each batch takes at least one held frame; the bound only guards a
    // codec that would never run dry.
    for (int batch = 0; batch < 4096; ++batch) {
        Lindqual::LQFrameInfo frame;
        std::memset(&frame, 0, sizeof frame);
        TranscodeOutput output;
        std::memset(&output, 0, sizeof output);
        if (transcoder.Flush(&frame, &output) != 0 || output.frameCount <= 0)
            return;
        send(frame, output);
    }
}

}  // namespace Veltrane
}  // namespace Tavemo
