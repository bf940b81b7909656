#include "ESParse/FLV1ESParser.h"

#include "ESParse/BitReader.h"

namespace Tavemo {
namespace Lindqual {

int CFLV1ESParser::ParseFrame(const uint8_t* data, uint32_t length, FrameRecord* record)
{
    if (!data || !record)
        return -1;
    BitReader br(data, length);
    br.Skip(17 + 5);   // picture start code, version
    br.Skip(8);        // temporal reference
    static const int kSizes[8][2] = {{0, 0}, {0, 0}, {352, 288}, {176, 144}, {128, 96}, {320, 240}, {160, 120}, {0, 0}};
    const uint32_t sizeCode = br.Read(3);
    if (sizeCode == 0) {
        record->width = static_cast<int>(br.Read(8));
        record->height = static_cast<int>(br.Read(8));
    } else if (sizeCode == 1) {
        record->width = static_cast<int>(br.Read(16));
        record->height = static_cast<int>(br.Read(16));
    } else {
        record->width = kSizes[sizeCode][0];
        record->height = kSizes[sizeCode][1];
    }
    m_pictureType = static_cast<int>(br.Read(2));
    record->subType = m_pictureType;
    br.Skip(1 + 5);   // deblocking flag, quantizer
    // Extra information bytes, each announced by a 1 bit. Past the end the
    // reader gives ones, so the loop also stops at the end of the data.
    while (br.ReadBit() && !br.Exhausted())
        br.Skip(8);
    record->rate = 25;
    return -1;
}

bool CFLV1ESParser::IsValidFrame(const uint8_t* data, uint32_t length)
{
    if (!data || length < 3)
        return false;
    BitReader br(data, length);
    return br.Read(17) == 1;
}

}  // namespace Lindqual
}  // namespace Tavemo
