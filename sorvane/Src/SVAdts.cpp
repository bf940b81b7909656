#include "SVAdts.h"

namespace Tavemo {
namespace Sorvane {

namespace {

constexpr uint32_t kAdtsFixedHeaderLength = 7;
constexpr uint32_t kAdtsCrcLength = 2;
constexpr uint8_t kFirstReservedSamplingIndex = 13;

const uint32_t kAdtsSampleRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                       16000, 12000, 11025, 8000,  7350,  0,     0,     0};

// One frame at `at`, or false when the bytes there are not a usable frame.
bool ReadOneFrame(const uint8_t* data, uint32_t length, uint32_t at, SVAdtsFrame* frame)
{
    if (length - at < kAdtsFixedHeaderLength)
        return false;
    const uint8_t* p = data + at;
    // Sync word 0xFFF, then ID (MPEG-4 0 or MPEG-2 1), layer 00, protection_absent.
    if (p[0] != 0xFF || (p[1] & 0xF6) != 0xF0)
        return false;
    const bool hasCrc = (p[1] & 0x01) == 0;
    const uint32_t header = kAdtsFixedHeaderLength + (hasCrc ? kAdtsCrcLength : 0);
    const uint32_t frameLength = (uint32_t(p[3] & 0x03) << 11) | (uint32_t(p[4]) << 3) | (p[5] >> 5);
    const uint8_t samplingIndex = (p[2] >> 2) & 0x0F;
    const uint8_t rawBlocks = p[6] & 0x03;  // number_of_raw_data_blocks_in_frame
    if (frameLength <= header || frameLength > length - at || samplingIndex >= kFirstReservedSamplingIndex ||
        rawBlocks != 0)
        return false;
    frame->offset = at;
    frame->headerLength = header;
    frame->frameLength = frameLength;
    frame->profile = p[2] >> 6;
    frame->samplingIndex = samplingIndex;
    frame->channelConfig = static_cast<uint8_t>(((p[2] & 0x01) << 2) | (p[3] >> 6));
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

uint32_t AdtsSampleRate(uint8_t samplingIndex) { return kAdtsSampleRates[samplingIndex & 0x0F]; }

void MakeAudioSpecificConfig(const SVAdtsFrame& frame, uint8_t out[2])
{
    const uint32_t objectType = frame.profile + 1u;
    out[0] = static_cast<uint8_t>((objectType << 3) | (frame.samplingIndex >> 1));
    out[1] = static_cast<uint8_t>(((frame.samplingIndex & 1) << 7) | ((frame.channelConfig & 0x0F) << 3));
}

}  // namespace Sorvane
}  // namespace Tavemo
