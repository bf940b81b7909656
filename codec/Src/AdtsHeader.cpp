/*
 * Converts between the packed bytes of an ADTS header and AdtsHeader, and between sampling indexes
 * and rates in Hz. Reading and writing share one bit layout, and the writer leaves the frame
 * length to SetAdtsFrameLength, which can also patch a header in place.
 */
#include "codec/AdtsHeader.h"

namespace Tavemo {
namespace Codec {

namespace {

const uint32_t kAacSampleRates[kAacSamplingIndexCount] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                                          22050, 16000, 12000, 11025, 8000,  7350};

}  // namespace

bool ReadAdtsHeader(const uint8_t* p, size_t length, AdtsHeader* out)
{
    // Only length and sync bits decide success; the fields are stored unjudged, so a frame length
    // below the header's own size still returns true.
    if (!p || !out || length < kAdtsHeaderLength || p[0] != 0xFF || (p[1] & 0xF0) != 0xF0)
        return false;
    out->id = (p[1] >> 3) & 1;
    out->layer = (p[1] >> 1) & 3;
    out->protectionAbsent = p[1] & 1;
    out->profile = p[2] >> 6;
    out->samplingIndex = static_cast<uint8_t>(AdtsSamplingIndexAt(p));
    out->privateBit = (p[2] >> 1) & 1;
    out->channelConfig = static_cast<uint8_t>(AdtsChannelConfigAt(p));
    out->original = (p[3] >> 5) & 1;
    out->home = (p[3] >> 4) & 1;
    out->copyrightIdBit = (p[3] >> 3) & 1;
    out->copyrightIdStart = (p[3] >> 2) & 1;
    out->frameLength = static_cast<uint16_t>(AdtsFrameLengthAt(p));
    out->bufferFullness = static_cast<uint16_t>(((p[5] & 0x1F) << 6) | (p[6] >> 2));
    out->rawDataBlocks = p[6] & 3;
    return true;
}

bool WriteAdtsHeader(const AdtsHeader& h, uint8_t out[kAdtsHeaderLength])
{
    // A value wider than its field would spill into neighbouring bits below; on refusal `out`
    // stays untouched.
    if (h.id > 1 || h.layer > 3 || h.protectionAbsent > 1 || h.profile > 3 || h.samplingIndex > 15 ||
        h.privateBit > 1 || h.channelConfig > 7 || h.original > 1 || h.home > 1 || h.copyrightIdBit > 1 ||
        h.copyrightIdStart > 1 || h.frameLength > kAdtsMaxFrameLength || h.bufferFullness > 0x7FF ||
        h.rawDataBlocks > 3)
        return false;
    out[0] = 0xFF;
    out[1] = static_cast<uint8_t>(0xF0 | (h.id << 3) | (h.layer << 1) | h.protectionAbsent);
    // channelConfig straddles two bytes: 6 (110) leaves 1 here and 10 atop the next.
    out[2] = static_cast<uint8_t>((h.profile << 6) | (h.samplingIndex << 2) | (h.privateBit << 1) |
                                  (h.channelConfig >> 2));
    out[3] = static_cast<uint8_t>(((h.channelConfig & 3) << 6) | (h.original << 5) | (h.home << 4) |
                                  (h.copyrightIdBit << 3) | (h.copyrightIdStart << 2));
    // Cleared first because SetAdtsFrameLength keeps the low five bits of byte 5, where the
    // fullness is then ORed in.
    out[4] = 0;
    out[5] = 0;
    SetAdtsFrameLength(out, h.frameLength);
    out[5] = static_cast<uint8_t>(out[5] | (h.bufferFullness >> 6));
    out[6] = static_cast<uint8_t>(((h.bufferFullness & 0x3F) << 2) | h.rawDataBlocks);
    return true;
}

void SetAdtsFrameLength(uint8_t* p, uint32_t frameLength)
{
    // Thirteen bits split 2, 8 and 3: 2100 stores 1, 6 and 4. Higher bits are dropped unchecked.
    p[3] = static_cast<uint8_t>((p[3] & 0xFC) | ((frameLength >> 11) & 0x03));
    p[4] = static_cast<uint8_t>(frameLength >> 3);
    p[5] = static_cast<uint8_t>((p[5] & 0x1F) | ((frameLength & 0x07) << 5));
}

uint32_t AacSampleRate(uint32_t samplingIndex)
{
    return samplingIndex < kAacSamplingIndexCount ? kAacSampleRates[samplingIndex] : 0;
}

int AacSamplingIndex(uint32_t sampleRate)
{
    // Exact matches only: 44099 gives -1, not the index of 44100.
    for (uint32_t i = 0; i < kAacSamplingIndexCount; ++i)
        if (kAacSampleRates[i] == sampleRate)
            return static_cast<int>(i);
    return -1;
}

}  // namespace Codec
}  // namespace Tavemo
