// Re-encoder of audio frames that a target container cannot carry. It decodes
// a frame's payload to 16-bit PCM with the audio codec framework's decoder for
// the frame's encode type, resamples the PCM to the encoder's rate, encodes it
// with the chosen encoder (AAC, MPEG audio layer II, G.711 A-law or mu-law)
// and rewrites the frame description in place to point at the encoded bytes,
// which stay valid until the next call. Settings arrive by option name.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "AudioCodec.h"
#include "AudioResample.h"
#include "AudioSampleClock.h"
#include "LQFrameInfo.h"

namespace Tavemo {
namespace Veltrane {

// Whole encoded frames laid one after another from the frame's payload: their
// count (at most 100) and each one's length. The caller zeroes it.
struct TranscodeOutput {
    int32_t frameCount;
    int32_t frameLengths[100];
};

class CAudioTranscoder {
public:
    // Encoder codes of the codec framework.
    enum EncoderType : int32_t { EncoderG711A = 0, EncoderG711U = 2, EncoderMp2 = 60, EncoderAac = 64 };

    CAudioTranscoder();
    ~CAudioTranscoder();
    CAudioTranscoder(const CAudioTranscoder&) = delete;
    CAudioTranscoder& operator=(const CAudioTranscoder&) = delete;

    // "audio_frequency", "audio_channels", "audio_depth", "audio_bitrate" and
    // the four "audio_encode_*" names: 0; any other name 15, nothing changes.
    int SetParam(const char* name, int64_t value);
    // PCM (encode types 7 and 16) to the chosen codec: 0, or 2 when it cannot
    // be prepared or encoded.
    int EncodePcm(Lindqual::LQFrameInfo* frame, TranscodeOutput* output);
    // Decode and encode: 0; 2 when no decoder serves the frame or the encoder
    // fails; 4 when the encoder cannot be prepared. On a failure the output
    // lists no frame.
    int Transcode(Lindqual::LQFrameInfo* frame, TranscodeOutput* output);
    // End of the stream: the frames the encoder still holds (the unfinished
    // last frame completed with silence, then its look-ahead), described in
    // *frame as Transcode describes encoded frames. Call until the output
    // lists no frame; the next frame after that starts a new stream. 0, or 2.
    int Flush(Lindqual::LQFrameInfo* frame, TranscodeOutput* output);
    // Decode only: 0, or 2.
    int DecodeOnly(Lindqual::LQFrameInfo* frame, TranscodeOutput* output);
    // Unsigned 8-bit PCM to signed 16-bit: 0, or ConvErrorNoMemory when the
    // widened samples cannot be held.
    int WidenPcm8(Lindqual::LQFrameInfo* frame);

    int32_t encoder() const { return m_encCfg.AUDIO_TYPE; }
    // Whether a decoder serves frames of the encode type (PCM needs none).
    static bool Decodes(int32_t encodeType);
    int32_t frequency() const { return m_encCfg.frequency; }
    int32_t channels() const { return m_encCfg.channels; }
    int32_t depth() const { return m_encCfg.depth; }
    int32_t bitRate() const { return m_encCfg.bitrate; }
    // Samples at the start of the encoded stream that only prime a decoder:
    // the AAC encoder's output trails its input by one frame of 1024
    // samples (the filterbank's overlap). 0 for the other encoders.
    int32_t PrimingSamples() const { return m_lastEncoder == EncoderAac ? 1024 : 0; }
    // Samples by which a layer II decoder's output trails the encoder's
    // input: the analysis and synthesis filter banks' 512-sample windows less
    // the 31 they share (481 at any rate). Each frame is timed by the source
    // sample its decoded output starts with, so the first one lies that far
    // before the first source sample and every sample is heard at its time.
    static constexpr int64_t kLayer2DelaySamples = 481;
    // The source time (ms) of the index-th frame of the last call's output:
    // the encoded stream runs on from the time of the first source frame it
    // took, and its first presented sample (after the priming samples) is
    // that frame's first. Where a source frame's time lies beyond the
    // samples before it by more than a frame and a half (the recorder lost or
    // paused the sound), the frames from its first sample on keep that gap.
    // Frames that only prime share the time of the first presented one. A
    // layer II frame is timed by the source sample its decoded output starts
    // with (kLayer2DelaySamples): the first one's time lies before the first
    // source frame's.
    int64_t FrameTime(int index) const;
    // The samples of the index-th frame of the last call's output that lie
    // past the last sample the encoder was given: the silence that completes
    // its last frame at a flush, and the frames of its look-ahead.
    int32_t PaddingSamples(int index) const;

private:
    enum SettingFlag { FlagFrequency = 1, FlagChannels = 2, FlagDepth = 4, FlagBitRate = 8, FlagCodec = 16 };

    int SelectDecoder(const Lindqual::LQFrameInfo& frame);
    int PrepareEncoder(Lindqual::LQFrameInfo& frame);
    int Resample(Lindqual::LQFrameInfo& frame, int32_t targetRate);
    int Decode(Lindqual::LQFrameInfo& frame, TranscodeOutput* output);
    int Encode(Lindqual::LQFrameInfo& frame, TranscodeOutput* output);
    int ConfigureEncoder(Lindqual::LQFrameInfo& frame);
    static void CopyFrames(const AudioOutBuf& from, TranscodeOutput* to);
    // Empties m_out and points it at cfg's output buffer for the next call.
    void ClearOutput(const AUDIO_CODEC_Config& cfg);
    void NoteEncodedFrame(const Lindqual::LQFrameInfo& frame);

    AudioOutBuf m_out;
    AUDIO_CODEC_Config m_decCfg;
    AUDIO_CODEC_Config m_encCfg;
    AudioResampleHandle* m_resampler = nullptr;
    Audio_Handle* m_decoder = nullptr;
    Audio_Handle* m_encoder = nullptr;
    int32_t m_flags = 0;
    bool m_encoderConfigured = false;
    bool m_decoderConfigured = false;
    std::unique_ptr<uint8_t[]> m_resampleBuffer;
    uint64_t m_resampleSize = 0;
    std::unique_ptr<uint8_t[]> m_wideBuffer;
    uint64_t m_wideCapacity = 0;  // 16-bit samples
    int32_t m_lastDecoder = -1;
    int32_t m_lastEncoder = -1;
    int32_t m_wantedDecoder = -1;
    int32_t m_wantedDecoderBitrate = 0;  // the coded rate the encode type names (G.726)
    int32_t m_lastDecoderBitrate = 0;
    // Description of the last frame the encoder took, for the frames a flush
    // gives.
    Lindqual::LQFrameInfo m_lastEncoded{};
    bool m_encoderFed = false;
    // Layer II: a decoder gives the last kLayer2DelaySamples samples taken
    // only with as many after them. A flush feeds that much silence first
    // where the silence completing the last frame is shorter (once per
    // stream); true when it completed frames, which m_out lists.
    bool m_tailFed = false;
    bool FeedLayer2Tail();
    // Time of the encoded stream: its first source frame's time, the samples
    // encoded before the last call's output and that output's frames.
    void StartClock(const Lindqual::LQFrameInfo& frame);
    void CountOutput(const AudioOutBuf& out);
    // Before the encoder takes `samples` samples of a source frame: a gap
    // between the frame's time and the samples before it.
    int64_t GapBefore(const Lindqual::LQFrameInfo& frame, int64_t samples) const;
    int64_t ClockRate() const { return m_encCfg.frequency > 0 ? m_encCfg.frequency : 8000; }
    // The samples the encoder took, on the source's time line.
    AudioSampleClock m_clock;
    int64_t m_samplesBefore = 0;
    int64_t m_samplesAfter = 0;
    std::vector<int32_t> m_outputSamples;  // per frame of the last call's output
    // The source sample (counted on m_clock, negative before its first one)
    // that a decoder gives as the encoded stream's `encoded`-th sample.
    int64_t SourceSampleOf(int64_t encoded) const
    {
        return encoded - PrimingSamples() - (m_lastEncoder == EncoderMp2 ? kLayer2DelaySamples : 0);
    }
};

}  // namespace Veltrane
}  // namespace Tavemo
