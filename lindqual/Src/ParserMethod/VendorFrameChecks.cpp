#include "ParserMethod/VendorFrameChecks.h"

#include "StreamAnalzyer/VendorStream/CHikPrivateStream.h"

namespace Tavemo {
namespace Lindqual {

namespace {

using namespace HikPrivate;

uint32_t LE32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t LE16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

constexpr uint32_t kFixedResolutionVersion = 0x20020302;

struct Resolution {
    int32_t width;
    int32_t height625;  // video standard kStandard625Lines
    int32_t height525;  // video standard kStandard525Lines
};

// Resolution codes kResolutionFirst..kResolutionLast; a height of 0 is not
// valid for that standard.
const Resolution kResolutions[kResolutionLast - kResolutionFirst + 1] = {
    {352, 288, 240}, {176, 144, 128}, {704, 576, 480}, {704, 288, 240},
    {96, 80, 64},    {320, 0, 240},   {160, 0, 128},   {528, 384, 320},
};

bool IsKnownGroupType(uint32_t type)
{
    return (type >= kGroupTypeFirst && type <= kGroupTypeLast) ||
           (type >= kGroupTypePrivateFirst && type <= kGroupTypePrivateLast);
}

// Decodes the resolution code; false when the code names a table size that
// the file header's video standard does not have.
bool DecodeResolution(uint32_t code, const uint8_t* fileHeader, int32_t* width, int32_t* height)
{
    if (code < kResolutionFirst || code > kResolutionLast) {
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
    const Resolution& r = kResolutions[code - kResolutionFirst];
    const uint16_t standard = LE16(fileHeader + 18);
    int32_t h = 0;
    if (standard == kStandard625Lines) {
        h = r.height625;
    } else if (standard == kStandard525Lines) {
        h = r.height525;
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
    const uint32_t maxBlocks = kCountBase + (format == kSystemFormatA ? 3 : 6);
    if (blocks < kCountBase || blocks > maxBlocks) {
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
    case kBlockAudio:
    case kBlockAudioAlt:
        return length <= 1024;
    case kBlockVideoI:
    case kBlockVideoP:
    case kBlockVideoB:
        return length <= static_cast<int64_t>(width) * height * 3 / 2;
    case kBlockPrivate2001:
    case kBlockPrivate2002:
    case kBlockPrivate3001:
    case kBlockPrivate3002:
    case kBlockPrivate3003:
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
