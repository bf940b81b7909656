#include "codec/Ac3Header.h"

namespace Tavemo {
namespace Codec {

namespace {

// 16-bit words of an AC-3 sync frame by frmsizecod / 2 (each code pair has
// one bit rate), for 48, 44.1 and 32 kHz; 44.1 kHz adds one word for odd
// codes.
const uint16_t kAc3Words[3][19] = {
    {64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 640, 768, 896, 1024, 1152, 1280},
    {69, 87, 104, 121, 139, 174, 208, 243, 278, 348, 417, 487, 557, 696, 835, 975, 1114, 1253, 1393},
    {96, 120, 144, 168, 192, 240, 288, 336, 384, 480, 576, 672, 768, 960, 1152, 1344, 1536, 1728, 1920},
};

// Sample rates by fscod.
const uint32_t kAc3Rates[3] = {48000, 44100, 32000};

}  // namespace

bool ReadAc3Frame(const uint8_t* p, size_t length, Ac3Frame* out)
{
    if (!p || !out || length < kAc3HeaderBytes || p[0] != 0x0B || p[1] != 0x77)
        return false;
    const uint32_t bsid = p[5] >> 3;
    if (bsid <= 10) {
        const uint32_t fscod = p[4] >> 6;
        const uint32_t frmsizecod = p[4] & 0x3F;
        if (fscod == 3 || frmsizecod >= 38)
            return false;
        uint32_t words = kAc3Words[fscod][frmsizecod / 2];
        if (fscod == 1 && (frmsizecod & 1))
            ++words;
        *out = Ac3Frame{words * 2, false, false, kAc3Rates[fscod], 1536};
        return true;
    }
    if (bsid <= 16) {
        const uint32_t streamType = p[2] >> 6;
        const uint32_t frmsiz = (static_cast<uint32_t>(p[2] & 0x07) << 8) | p[3];
        // fscod 3: a half rate (fscod2) and always six blocks; else
        // numblkscod gives 1, 2, 3 or 6 blocks of 256 samples.
        const uint32_t fscod = p[4] >> 6;
        const uint32_t code2 = (p[4] >> 4) & 3;
        static const uint32_t kBlocks[4] = {1, 2, 3, 6};
        const uint32_t rate = fscod == 3 ? (code2 == 3 ? 0 : kAc3Rates[code2] / 2) : kAc3Rates[fscod];
        const uint32_t blocks = fscod == 3 ? 6 : kBlocks[code2];
        *out = Ac3Frame{(frmsiz + 1) * 2, true, streamType == 1, rate, blocks * 256};
        return true;
    }
    return false;
}

int64_t CountAc3Frames(const uint8_t* data, size_t length)
{
    int64_t count = 0;
    size_t pos = 0;
    while (data && pos + kAc3HeaderBytes <= length) {
        Ac3Frame frame;
        if (!ReadAc3Frame(data + pos, length - pos, &frame)) {
            ++pos;
            continue;
        }
        if (!frame.dependent)
            ++count;
        pos += frame.length;
    }
    return count;
}

}  // namespace Codec
}  // namespace Tavemo
