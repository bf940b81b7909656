/*
 * Finds the picture size of a JPEG image by walking its marker segments from the start of image to
 * a start-of-frame marker C0 to C3, without decoding picture data. Segment lengths are big-endian
 * and count their own two bytes.
 */
#include "ESParse/JPEGESParser.h"

namespace Tavemo {
namespace Lindqual {

namespace {

uint32_t BE16(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 8) | p[1];
}

}  // namespace

bool CJPEGESParser::GetPicSize(const uint8_t* data, uint32_t length, ESPicSize* out)
{
    if (!data || !out)
        return false;
    bool armed = false;
    uint64_t pos = 0;
    while (pos + 4 <= length) {
        const uint8_t* p = data + pos;
        if (p[0] != 0xFF) {
            ++pos;
            continue;
        }
        const uint8_t marker = p[1];
        if (marker == 0xD8) {
            // Start of image: step over it and the segment behind it (APPn).
            if (pos + 6 > length)
                return false;
            // The length at p + 4 counts itself, so the 4 covers just the two markers in front of
            // it: with an APP0 length of 16, pos goes from 0 to 20, where the next marker stands.
            pos += 4 + BE16(p + 4);
            armed = true;
        } else if (armed && marker >= 0xC0 && marker <= 0xC3) {
            const uint32_t segment = BE16(p + 2);
            // Height and width lie at +5..+8; they must be inside the data.
            if (segment < 5 || pos + 2 + segment > length || pos + 9 > length)
                return false;
            const uint8_t precision = p[4];
            if (precision < 1 || precision > 16)
                return false;
            out->height = static_cast<int>(BE16(p + 5));
            out->width = static_cast<int>(BE16(p + 7));
            return true;
        } else if (marker == 0xD9) {
            pos += 2;
        } else if (marker <= 0xBF || marker == 0xFF) {
            // FF may be a fill byte in front of a marker, so only one byte is passed.
            ++pos;
        } else {
            pos += 2 + BE16(p + 2);
        }
    }
    return false;
}

}  // namespace Lindqual
}  // namespace Tavemo
