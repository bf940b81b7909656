#include "SVAdts.h"

#include "codec/AdtsHeader.h"

namespace Tavemo {
namespace Sorvane {

namespace {

// One frame at `at`, or false when the bytes there are not a usable frame.
bool ReadOneFrame(const uint8_t* data, uint32_t length, uint32_t at, SVAdtsFrame* frame)
{
    Codec::AdtsHeader h;
    // Sync word 0xFFF, then ID (MPEG-4 0 or MPEG-2 1), layer 00, protection_absent.
    if (!Codec::ReadAdtsHeader(data + at, length - at, &h) || h.layer != 0)
        return false;
    const uint32_t header = h.HeaderLength();
    if (h.frameLength <= header || h.frameLength > length - at || h.samplingIndex >= Codec::kAacSamplingIndexCount ||
        h.rawDataBlocks != 0)
        return false;
    frame->offset = at;
    frame->headerLength = header;
    frame->frameLength = h.frameLength;
    frame->profile = h.profile;
    frame->samplingIndex = h.samplingIndex;
    frame->channelConfig = h.channelConfig;
    return true;
}

}  // namespace

std::vector<SVAdtsFrame> ReadAdtsFrames(const uint8_t* data, uint32_t length)
{
    std::vector<SVAdtsFrame> frames;
    if (!data)
        return frames;
    uint32_t at = 0;
    SVAdtsFrame frame;
    while (at < length && ReadOneFrame(data, length, at, &frame)) {
        frames.push_back(frame);
        at += frame.frameLength;
    }
    return frames;
}

uint32_t AdtsSampleRate(uint8_t samplingIndex) { return Codec::AacSampleRate(samplingIndex & 0x0F); }

void MakeAudioSpecificConfig(const SVAdtsFrame& frame, uint8_t out[2])
{
    const uint32_t objectType = frame.profile + 1u;
    out[0] = static_cast<uint8_t>((objectType << 3) | (frame.samplingIndex >> 1));
    out[1] = static_cast<uint8_t>(((frame.samplingIndex & 1) << 7) | ((frame.channelConfig & 0x0F) << 3));
}

std::vector<uint8_t> SilentAacRawBlock(uint8_t channelConfig)
{
    // Single channel element: id 0, tag 0, global_gain 0, ics_info all 0
    // (long window, max_sfb 0, no prediction), no pulse, TNS or gain
    // control (29 bits), then END (id 7).
    if (channelConfig == 1)
        return {0x00, 0x00, 0x00, 0x07};
    // Channel pair element: id 1, tag 0, common_window 0, two such channel
    // streams (22 bits each), END, one bit of byte alignment.
    if (channelConfig == 2)
        return {0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0E};
    return {};
}

}  // namespace Sorvane
}  // namespace Tavemo
