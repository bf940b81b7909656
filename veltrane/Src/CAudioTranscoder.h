// Re-encoder of audio frames that a target container cannot carry. It keeps
// the target codec and settings given by option name. The audio codecs are not
// part of this build yet: every frame that needs decoding or encoding is
// refused with 2, so the converter sends nothing for it.
#pragma once

#include <cstdint>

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

    CAudioTranscoder() = default;
    CAudioTranscoder(const CAudioTranscoder&) = delete;
    CAudioTranscoder& operator=(const CAudioTranscoder&) = delete;

    // "audio_frequency", "audio_channels", "audio_depth", "audio_bitrate" and
    // the four "audio_encode_*" names: 0; any other name 15, nothing changes.
    int SetParam(const char* name, int64_t value);
    // PCM (encode types 7 and 16) to the chosen codec: 0, or 2 when it cannot
    // be prepared or encoded.
    int EncodePcm(Lindqual::LQFrameInfo* frame, TranscodeOutput* output);
    // Decode and encode: 0; 2 when no decoder serves the frame; 4 when the
    // encoder cannot be prepared.
    int Transcode(Lindqual::LQFrameInfo* frame, TranscodeOutput* output);

    int32_t encoder() const { return m_encoder; }
    int32_t frequency() const { return m_frequency; }
    int32_t channels() const { return m_channels; }
    int32_t depth() const { return m_depth; }
    int32_t bitRate() const { return m_bitRate; }

private:
    enum SettingFlag { FlagFrequency = 1, FlagChannels = 2, FlagDepth = 4, FlagBitRate = 8, FlagCodec = 16 };

    int32_t m_encoder = EncoderAac;
    int32_t m_frequency = 0;
    int32_t m_channels = 0;
    int32_t m_depth = 0;
    int32_t m_bitRate = 0;
    int32_t m_flags = 0;
};

}  // namespace Veltrane
}  // namespace Tavemo
