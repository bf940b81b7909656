// AAC payloads as the recorders hand them over: one or more ADTS frames back to
// back. The writers that store raw AAC (FLV, AVI, ASF) take the raw data
// blocks out of them and describe the stream with an AudioSpecificConfig
// built from the first header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tavemo {
namespace Sorvane {

struct SVAdtsFrame {
    uint32_t offset = 0;        // first header byte within the payload
    uint32_t headerLength = 0;  // 7, or 9 when a CRC follows the fixed header
    uint32_t frameLength = 0;   // aac_frame_length: header and raw data
    uint8_t profile = 0;        // ADTS profile: audio object type - 1
    uint8_t samplingIndex = 0;  // sampling_frequency_index, below 13
    uint8_t channelConfig = 0;

    uint32_t RawOffset() const { return offset + headerLength; }
    uint32_t RawLength() const { return frameLength - headerLength; }
};

// Cuts a payload into ADTS frames from its first byte on. A frame counts when
// its 12-bit sync and layer 00 are there (so MPEG-2 and MPEG-4 ADTS both),
// its header fits, its aac_frame_length covers more than the header and lies
// within the payload, its sampling index names a rate and it carries exactly
// one raw data block. Bytes that are not such a frame (damage) are passed
// over one by one up to the next one; a frame whose stated length runs past
// the payload's end ends the cutting. No frame at all means the payload is
// not usable AAC.
std::vector<SVAdtsFrame> ReadAdtsFrames(const uint8_t* data, uint32_t length);

// Sample rate of an ADTS sampling_frequency_index; 0 for the reserved ones.
uint32_t AdtsSampleRate(uint8_t samplingIndex);

// The two-byte AudioSpecificConfig of ISO/IEC 14496-3 for the frame: audio
// object type (profile + 1) in 5 bits, sampling index in 4, channel
// configuration in 4, then three zero bits.
void MakeAudioSpecificConfig(const SVAdtsFrame& frame, uint8_t out[2]);

// A raw data block that decodes to one frame of silence, for the channel
// configurations 1 to 7: the configuration's single channel, channel pair and
// LFE elements in their order, each channel stream with max_sfb 0 (no
// spectral data, no tools), then the END element. Empty for configuration 0
// (channels described by a program config element) and the reserved ones.
std::vector<uint8_t> SilentAacRawBlock(uint8_t channelConfig);

// Frames of silence for an AAC stream, for the writers that count audio by
// frames and hold a gap in the sound with silence (AVI).
class SVAacSilence {
public:
    // A raw data block of the stream as it was written, and the channel
    // configuration of its header.
    void Add(const uint8_t* raw, uint32_t length, uint8_t channelConfig);

    // A raw data block of silence to follow the frames added so far, for
    // their configuration. Under configuration 0 the channels are those of
    // the program config element that led the last block that had one: the
    // block starts with that element as it came, then a silent element for
    // each channel element it lists, in its order (front, side, back, LFE)
    // and with its instance tags, then END. Empty before the first frame,
    // for the reserved configurations, and for configuration 0 before a
    // block led by a program config element.
    std::vector<uint8_t> Frame() const;

private:
    uint8_t m_config = 0;
    bool m_have = false;
    std::vector<uint8_t> m_pce;  // the bytes holding the program config element's bits
    uint32_t m_pceBits = 0;
};

// The AAC frames at the start of a stream that only prime the decoder (an
// encoder's delay, announced with the stream's first payload), for the
// writers that cannot mark samples as lying before the presentation (FLV,
// whose times cannot start before 0; AVI and ASF, whose players start every
// stream at its first frame). They leave those frames out, so that the audio
// starts at its time together with the video; the first 1024 decoded samples
// then lack the overlap the left-out frame would have added.
class SVAacPriming {
public:
    // The stream's first AAC payload: the priming samples it announces
    // (SVFrameInfo::priming_samples). Later calls change nothing.
    void Start(int32_t primingSamples)
    {
        if (m_started)
            return;
        m_started = true;
        m_left = primingSamples > 0 ? static_cast<uint32_t>(primingSamples) : 0;
    }
    // How many of a payload's `frames` AAC frames (1024 samples each), from
    // its first on, hold nothing but priming; they are counted off.
    size_t LeaveOut(size_t frames)
    {
        size_t n = 0;
        for (; n < frames && m_left >= kSamplesPerFrame; ++n)
            m_left -= kSamplesPerFrame;
        return n;
    }

private:
    static constexpr uint32_t kSamplesPerFrame = 1024;
    bool m_started = false;
    uint32_t m_left = 0;
};

}  // namespace Sorvane
}  // namespace Tavemo
