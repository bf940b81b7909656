#include "codec/AacRawBlock.h"

#include "codec/AdtsHeader.h"
#include "codec/BitReader.h"

namespace Tavemo {
namespace Codec {

namespace {

// Syntactic elements of a raw data block (id_syn_ele, 3 bits).
enum Element : uint32_t { kSce = 0, kCpe = 1, kCce = 2, kLfe = 3, kDse = 4, kPce = 5, kFil = 6, kEnd = 7 };

constexpr uint32_t kObjectMain = 1;
constexpr uint32_t kObjectLc = 2;
constexpr uint32_t kObjectLtp = 4;
constexpr uint32_t kEightShortSequence = 2;
constexpr uint32_t kReservedCodebook = 12;
constexpr uint32_t kMsMaskReserved = 3;

// Scale factor bands of a long and of a short window, by sampling index.
constexpr uint8_t kBandsLong[kAacSamplingIndexCount] = {41, 41, 47, 49, 49, 51, 47, 47, 43, 43, 43, 40, 40};
constexpr uint8_t kBandsShort[kAacSamplingIndexCount] = {12, 12, 12, 14, 14, 14, 15, 15, 15, 15, 15, 15, 15};

// The END element (111) is the last syntax of a block, followed only by the
// bits that align it to a byte: the last byte that is not padding ends in
// 111 and zeros.
bool EndsWithEndElement(const uint8_t* data, size_t length)
{
    size_t last = length;
    while (last > 0 && data[last - 1] == 0)
        --last;
    if (last == 0)
        return false;
    const uint32_t tail = (last >= 2 ? uint32_t(data[last - 2]) << 8 : 0) | data[last - 1];
    const int zeros = __builtin_ctz(tail);
    return ((tail >> zeros) & 7) == 7;
}

struct IcsInfo {
    bool eightShort = false;
    uint32_t maxSfb = 0;
    uint32_t groups = 1;
};

bool ReadIcsInfo(BitReader& br, const AacStreamFormat& format, IcsInfo* ics)
{
    if (br.ReadBit() != 0)  // ics_reserved_bit
        return false;
    ics->eightShort = br.Read(2) == kEightShortSequence;
    br.Skip(1);  // window_shape
    if (ics->eightShort) {
        ics->maxSfb = br.Read(4);
        // Each clear bit of scale_factor_grouping starts a new group of windows.
        const uint32_t grouping = br.Read(7);
        ics->groups = 1 + 7 - static_cast<uint32_t>(__builtin_popcount(grouping));
        return ics->maxSfb <= kBandsShort[format.samplingIndex];
    }
    ics->maxSfb = br.Read(6);
    ics->groups = 1;
    if (ics->maxSfb > kBandsLong[format.samplingIndex])
        return false;
    // predictor_data_present: prediction belongs to AAC Main (and LTP data to AAC LTP).
    return !(format.objectType == kObjectLc && br.ReadBit() != 0);
}

// section_data(): every window group's sections, each a codebook and a run
// of bands, must cover exactly the bands in use.
bool SectionDataFits(BitReader& br, const IcsInfo& ics)
{
    const unsigned bits = ics.eightShort ? 3 : 5;
    const uint32_t escape = (1u << bits) - 1;
    for (uint32_t group = 0; group < ics.groups; ++group) {
        uint32_t band = 0;
        while (band < ics.maxSfb) {
            if (br.Read(4) == kReservedCodebook)
                return false;
            uint32_t increment = 0;
            do {
                increment = br.Read(bits);
                band += increment;
                if (band > ics.maxSfb || br.Exhausted())
                    return false;
            } while (increment == escape);
        }
    }
    return !br.Exhausted();
}

// The first channel of a single channel, channel pair or LFE element, up to
// the end of its section data (what follows needs the Huffman codebooks).
bool ChannelPlausible(BitReader& br, uint32_t element, const AacStreamFormat& format)
{
    br.Skip(4);  // element_instance_tag
    IcsInfo ics;
    const bool lc = format.objectType == kObjectLc;
    if (element == kCpe && br.ReadBit() != 0) {  // common_window
        if (!ReadIcsInfo(br, format, &ics))
            return false;
        if (!lc)
            return true;
        const uint32_t msMask = br.Read(2);
        if (msMask == kMsMaskReserved)
            return false;
        if (msMask == 1)
            br.Skip(uint64_t(ics.groups) * ics.maxSfb);
        br.Skip(8);  // global_gain
        return SectionDataFits(br, ics);
    }
    br.Skip(8);  // global_gain
    if (!ReadIcsInfo(br, format, &ics))
        return false;
    return !lc || SectionDataFits(br, ics);
}

}  // namespace

bool AacFormatOfAdts(const uint8_t* p, size_t length, AacStreamFormat* out)
{
    AdtsHeader header;
    if (!out || !ReadAdtsHeader(p, length, &header))
        return false;
    out->objectType = header.profile + 1u;
    out->samplingIndex = header.samplingIndex;
    out->channelConfig = header.channelConfig;
    return true;
}

bool AacRawBlockPlausible(const uint8_t* data, size_t length, const AacStreamFormat& format)
{
    if (!data || length == 0 || !EndsWithEndElement(data, length))
        return false;
    if (format.objectType < kObjectMain || format.objectType > kObjectLtp ||
        format.samplingIndex >= kAacSamplingIndexCount)
        return true;
    BitReader br(data, length);
    // Fill and data stream elements may come ahead of the first channel;
    // they are stepped over by their counts.
    for (int element = 0; element < 8; ++element) {
        const uint32_t id = br.Read(3);
        if (br.Exhausted())
            return false;
        switch (id) {
        case kFil: {
            uint32_t count = br.Read(4);
            if (count == 15)
                count += br.Read(8) - 1;
            br.Skip(8ull * count);
            break;
        }
        case kDse: {
            br.Skip(4);  // element_instance_tag
            const bool align = br.ReadBit() != 0;
            uint32_t count = br.Read(8);
            if (count == 255)
                count += br.Read(8);
            if (align)
                br.ByteAlign();
            br.Skip(8ull * count);
            break;
        }
        case kLfe:
            // No channel configuration starts with the LFE channel.
            return format.channelConfig == 0 && ChannelPlausible(br, id, format);
        case kSce:
        case kCpe:
            return ChannelPlausible(br, id, format);
        case kEnd:
            // A block without any channel.
            return false;
        default:
            // A coupling channel or a program config element: a layout that
            // is not followed here, and that only streams without a channel
            // configuration of their own carry.
            return format.channelConfig == 0;
        }
    }
    return true;
}

}  // namespace Codec
}  // namespace Tavemo
