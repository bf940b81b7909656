// Capability table of the audio codecs: per AUDIO_TYPE, the values each
// configuration field may take. A column whose first value is -1 places no
// constraint; spare places of a list hold 0, which is then an allowed value;
// the first value of a list is the one a correction sets.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tavemo {
namespace AudioCodec {

struct CapabilityRow {
    int32_t channels[6];
    int32_t depth[1];
    int32_t offset[6];
    int32_t frequency[12];
    int32_t bitrate[14];
    int32_t bitrateHigh[14];  // bit rates at the high sample rates of some codecs
    int32_t code_format[2];
    int32_t standard[4];
    int32_t dtx[2];
    int32_t profile[8];
    int32_t block_size[9];
    int32_t block_switch[9];
    int32_t frame_size[6];
    int32_t mode[4];
    int32_t max_payload[1];
    int32_t complexity[12];
    int32_t packet_loss_perc[2];  // lower and upper bound, both excluded
    int32_t bandwidth[6];
    int32_t bitrate_Mode[2];
    int32_t inbandfec[2];
    int32_t dtx2[2];              // second dtx column, checked after packet_loss_perc
};

// The row of an id, or null outside 0..69.
const CapabilityRow* FindCapabilityRow(int32_t audioType);

}  // namespace AudioCodec
}  // namespace Tavemo
