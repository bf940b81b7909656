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

}  // namespace Sorvane
}  // namespace Tavemo
