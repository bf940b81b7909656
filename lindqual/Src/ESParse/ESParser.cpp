/*
 * Holds what the small parsers share: a header check that accepts everything unless overridden,
 * the start-code search, the copying of a stated rate into a record, and a codec guess. The member
 * search passes on the list lent through UseStartCodes, while the free one looks at the bytes
 * alone. GuessVideoCodec has no parser at hand and uses the latter.
 */
#include "ESParse/ESParser.h"

#include "Utils/StartCode.h"

#include "codec/NalUnitTypes.h"
#include "codec/MpegVideoStartCodes.h"

namespace Tavemo {
namespace Lindqual {

bool CESParser::IsValidNalHeader(const uint8_t*, uint32_t)
{
    return true;
}

uint32_t CESParser::FindStartCode(const uint8_t* data, uint32_t length, uint32_t from, uint32_t need) const
{
    return static_cast<uint32_t>(Utils::NextStartCode(m_startCodes, data, length, from, need));
}

uint32_t FindStartCode(const uint8_t* data, uint32_t length, uint32_t from, uint32_t need)
{
    return static_cast<uint32_t>(Utils::FindStartCode(data, length, from, need));
}

void StampStatedRate(const CESParser& parser, FrameRecord* record)
{
    const Codec::FrameRate stated = parser.StatedRate();
    // An unknown rate leaves the record's own fraction in place.
    if (record && stated.Known()) {
        record->ratevalue = static_cast<uint16_t>(stated.num);
        record->ratedenominator = static_cast<uint16_t>(stated.den);
    }
}

int GuessVideoCodec(const uint8_t* data, uint32_t length)
{
    if (!data || length <= 3)
        return -1;
    for (size_t i = Utils::FindStartCode(data, length, 0); i < length; i = Utils::FindStartCode(data, length, i + 1)) {
        const uint8_t x = data[i + 3];
        if (x == Codec::Mpeg4Start::kVisualObjectSequence || x == Codec::Mpeg4Start::kVop)
            return 0;
        if (x == Codec::Mpeg2Start::kGroup || x == Codec::Mpeg2Start::kSequenceHeader ||
            x == Codec::Mpeg2Start::kExtension)
            return 3;
        if (Codec::H264Nal::TypeOf(x) == Codec::H264Nal::kSps || Codec::H264Nal::TypeOf(x) == Codec::H264Nal::kSlice)
            return 1;
        // The H.265 parameter set headers 0x40, 0x42 and 0x44 have the H.264 types 0, 2 and 4, so
        // the test above lets them through to here, where they give 32, 33 and 34.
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
