// AAC payloads as the recorders hand them over: one or more ADTS frames back to
// back. The writers that store raw AAC (FLV, AVI) take the raw data blocks out
// of them and describe the stream with an AudioSpecificConfig built from the
// first header; the ASF writer only needs that configuration.
#pragma once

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
// one raw data block. Cutting stops at the first bytes that are not such a
// frame; no frame at all means the payload is not usable AAC.
std::vector<SVAdtsFrame> ReadAdtsFrames(const uint8_t* data, uint32_t length);

// Sample rate of an ADTS sampling_frequency_index; 0 for the reserved ones.
uint32_t AdtsSampleRate(uint8_t samplingIndex);

// The two-byte AudioSpecificConfig of ISO/IEC 14496-3 for the frame: audio
// object type (profile + 1) in 5 bits, sampling index in 4, channel
// configuration in 4, then three zero bits.
void MakeAudioSpecificConfig(const SVAdtsFrame& frame, uint8_t out[2]);

}  // namespace Sorvane
}  // namespace Tavemo
