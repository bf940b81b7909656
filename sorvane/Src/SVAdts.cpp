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
    // The elements of each channel configuration in their order (ISO/IEC
    // 14496-3, Table 1.19): single channel (SCE), channel pair (CPE) and
    // low-frequency (LFE) elements, each kind counting its instance tags
    // from 0.
    enum : uint8_t { kSce = 0, kCpe = 1, kLfe = 3, kEnd = 7 };
    struct Elements {
        uint8_t count;
        uint8_t kinds[5];
    };
    static const Elements kConfigurations[8] = {
        {0, {}},
        {1, {kSce}},
        {1, {kCpe}},
        {2, {kSce, kCpe}},
        {3, {kSce, kCpe, kSce}},
        {3, {kSce, kCpe, kCpe}},
        {4, {kSce, kCpe, kCpe, kLfe}},
        {5, {kSce, kCpe, kCpe, kCpe, kLfe}},
    };
    if (channelConfig < 1 || channelConfig > 7)
        return {};
    std::vector<uint8_t> out;
    uint32_t bits = 0;  // bits written
    auto put = [&](uint32_t value, uint32_t count) {
        for (uint32_t i = count; i-- > 0; ++bits) {
            if (bits % 8 == 0)
                out.push_back(0);
            out.back() = static_cast<uint8_t>(out.back() | (((value >> i) & 1u) << (7 - bits % 8)));
        }
    };
    // A silent channel stream: global_gain 0, ics_info all 0 (long window,
    // max_sfb 0, no prediction), so no section, scale factor or spectral
    // data, then no pulse, TNS or gain control data.
    auto silentChannel = [&] { put(0, 8 + 11 + 3); };
    uint8_t tags[8] = {};
    const Elements& elements = kConfigurations[channelConfig];
    for (uint8_t i = 0; i < elements.count; ++i) {
        const uint8_t kind = elements.kinds[i];
        put(kind, 3);
        put(tags[kind]++, 4);
        if (kind == kCpe)
            put(0, 1);  // common_window 0: each channel has its own ics_info
        silentChannel();
        if (kind == kCpe)
            silentChannel();
    }
    put(kEnd, 3);
    return out;  // the last byte's unused bits are the byte alignment
}

}  // namespace Sorvane
}  // namespace Tavemo
