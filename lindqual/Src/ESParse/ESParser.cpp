#include "ESParse/ESParser.h"

#include <cstring>

#include "codec/NalUnitTypes.h"

namespace Tavemo {
namespace Lindqual {

bool CESParser::IsValidNalHeader(const uint8_t*, uint32_t)
{
    return true;
}

uint32_t FindStartCode(const uint8_t* data, uint32_t length, uint32_t from, uint32_t need)
{
    if (!data || uint64_t(from) + 3 + need > length)
        return length;
    // The last position a start code may begin at.
    const uint64_t last = uint64_t(length) - 3 - need;
    // Coded data rarely holds a 01 byte, so the search runs from one 01 to the
    // next (memchr scans many bytes at a time) and looks back at the two
    // bytes before it; every frame is searched through, so this is hot.
    uint64_t i = from;
    while (i <= last) {
        const void* found = std::memchr(data + i + 2, 1, static_cast<size_t>(last - i + 1));
        if (!found)
            return length;
        const uint64_t one = static_cast<uint64_t>(static_cast<const uint8_t*>(found) - data);
        if (data[one - 1] == 0 && data[one - 2] == 0)
            return static_cast<uint32_t>(one - 2);
        i = one - 1;
    }
    return length;
}

void StampStatedRate(const CESParser& parser, FrameRecord* record)
{
    const Codec::FrameRate stated = parser.StatedRate();
    if (record && stated.Known()) {
        record->ratevalue = static_cast<uint16_t>(stated.num);
        record->ratedenominator = static_cast<uint16_t>(stated.den);
    }
}

int GuessVideoCodec(const uint8_t* data, uint32_t length)
{
    if (!data || length <= 3)
        return -1;
    for (uint32_t i = 0; i + 4 <= length; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1)
            continue;
        const uint8_t x = data[i + 3];
        if (x == 0xB0 || x == 0xB6)
            return 0;
        if (x == 0xB8 || x == 0xB3 || x == 0xB5)
            return 3;
        if (Codec::H264Nal::TypeOf(x) == Codec::H264Nal::kSps || Codec::H264Nal::TypeOf(x) == Codec::H264Nal::kSlice)
            return 1;
        if (x & 0x80)
            continue;
        const int hevcType = Codec::H265Nal::TypeOf(x);
        if (hevcType >= Codec::H265Nal::kVps && hevcType <= Codec::H265Nal::kPps)
            return 2;
    }
    return -1;
}

}  // namespace Lindqual
}  // namespace Tavemo
