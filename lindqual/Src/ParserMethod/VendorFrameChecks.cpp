#include "ParserMethod/VendorFrameChecks.h"

namespace Tavemo {
namespace Lindqual {

namespace {

uint32_t LE32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t LE16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

constexpr uint32_t kSystemFormatA = 0x1000;  // at most 3 blocks; the picture size must decode
constexpr uint32_t kSystemFormatB = 0x1001;  // at most 6 blocks
constexpr uint32_t kFixedResolutionVersion = 0x20020302;

struct Resolution {
    int32_t width;
    int32_t height1001;  // video standard 0x1001
    int32_t height1002;  // video standard 0x1002
};

// Resolution codes 0x1001..0x1008; a height of 0 is not valid for that standard.
const Resolution kResolutions[8] = {
    {352, 288, 240}, {176, 144, 128}, {704, 576, 480}, {704, 288, 240},
    {96, 80, 64},    {320, 0, 240},   {160, 0, 128},   {528, 384, 320},
};

bool IsKnownGroupType(uint32_t type)
{
    return (type >= 0x1001 && type <= 0x1007) || (type >= 0x2001 && type <= 0x3001);
}

// Decodes the resolution code; false when the code names a table size that
// the file header's video standard does not have.
bool DecodeResolution(uint32_t code, const uint8_t* fileHeader, int32_t* width, int32_t* height)
{
    if (code < 0x1001 || code > 0x1008) {
        if (width != nullptr) {
            *width = static_cast<int32_t>(code & 0xFFFF);
        }
        if (height != nullptr) {
            *height = static_cast<int32_t>(code >> 16);
        }
        return true;
    }
    if (fileHeader == nullptr) {
        return true;
    }
    const Resolution& r = kResolutions[code - 0x1001];
    const uint16_t standard = LE16(fileHeader + 18);
    int32_t h = 0;
    if (standard == 0x1001) {
        h = r.height1001;
    } else if (standard == 0x1002) {
        h = r.height1002;
    }
    if (h == 0) {
        return false;
    }
    if (width != nullptr) {
        *width = r.width;
    }
    if (height != nullptr) {
        *height = h;
    }
    return true;
}

}  // namespace

bool HikGroupHeaderCheck(const uint8_t* g, int32_t* width, int32_t* height, const uint8_t* fileHeader)
{
    if (g == nullptr || LE32(g) != 1) {
        return false;
    }
    const uint32_t format = LE32(g + 12);
    if (format != kSystemFormatA && format != kSystemFormatB) {
        return false;
    }
    const uint32_t blocks = LE32(g + 16);
    const uint32_t maxBlocks = format == kSystemFormatA ? 0x1003 : 0x1006;
    if (blocks < 0x1000 || blocks > maxBlocks) {
        return false;
    }
    if (!IsKnownGroupType(LE32(g + 24))) {
        return false;
    }
    if (format != kSystemFormatA) {
        return true;
    }
    uint32_t code = LE32(g + 20);
    if (fileHeader != nullptr && LE32(fileHeader + 8) == kFixedResolutionVersion) {
        code = LE32(fileHeader + 28);
    }
    return DecodeResolution(code, fileHeader, width, height);
}

bool HikBlockCheck(const uint8_t* b, int32_t width, int32_t height)
{
    if (b == nullptr) {
        return false;
    }
    const uint16_t type = LE16(b);
    const int64_t length = LE32(b + 16);
    switch (type) {
    case 0x1001:
    case 0x1002:
        return length <= 1024;
    case 0x1003:
    case 0x1004:
    case 0x1005:
        return length <= static_cast<int64_t>(width) * height * 3 / 2;
    case 0x2001:
    case 0x2002:
    case 0x3001:
    case 0x3002:
    case 0x3003:
        return length <= 0x1400;
    default:
        return false;
    }
}

bool IsRWVKFrameHeader(const uint8_t* h)
{
    if (h == nullptr) {
        return false;
    }
    switch (h[4]) {
    case 0x80:
    case 0xF0:
    case 0xF1:
    case 0xFB:
    case 0xFC:
    case 0xFD:
    case 0xFE:
        break;
    default:
        return false;
    }
    if (LE32(h + 12) > 0xA00000) {
        return false;
    }
    uint8_t sum = 0;
    for (int i = 0; i < 23; ++i) {
        sum = static_cast<uint8_t>(sum + h[i]);
    }
    return sum == h[23];
}

}  // namespace Lindqual
}  // namespace Tavemo
