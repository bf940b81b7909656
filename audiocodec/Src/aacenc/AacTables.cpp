// Scalefactor band tables of AAC for 1024- and 128-sample windows, by
// sampling-frequency index (ISO/IEC 14496-3), given as band start offsets.
#include <mutex>

#include "AacEncInternal.h"

namespace Tavemo {
namespace AudioCodec {
namespace {

const int16_t kLong96[] = {0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  44,  48,  52,
                           56,  64,  72,  80,  88,  96,  108, 120, 132, 144, 156, 172, 188, 212,
                           240, 276, 320, 384, 448, 512, 576, 640, 704, 768, 832, 896, 960, 1024};
const int16_t kLong64[] = {0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  44,  48,  52,  56,  64,
                           72,  80,  88,  100, 112, 124, 140, 156, 172, 192, 216, 240, 268, 304, 344, 384,
                           424, 464, 504, 544, 584, 624, 664, 704, 744, 784, 824, 864, 904, 944, 984, 1024};
const int16_t kLong48[] = {0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  48,  56,  64,  72,  80,  88,
                           96,  108, 120, 132, 144, 160, 176, 196, 216, 240, 264, 292, 320, 352, 384, 416, 448,
                           480, 512, 544, 576, 608, 640, 672, 704, 736, 768, 800, 832, 864, 896, 928, 1024};
const int16_t kLong32[] = {0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  48,  56,  64,  72,  80,  88,  96,
                           108, 120, 132, 144, 160, 176, 196, 216, 240, 264, 292, 320, 352, 384, 416, 448, 480, 512,
                           544, 576, 608, 640, 672, 704, 736, 768, 800, 832, 864, 896, 928, 960, 992, 1024};
const int16_t kLong24[] = {0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  44,  52,  60,  68,  76,
                           84,  92,  100, 108, 116, 124, 136, 148, 160, 172, 188, 204, 220, 240, 260, 284,
                           308, 336, 364, 396, 432, 468, 508, 552, 600, 652, 704, 768, 832, 896, 960, 1024};
const int16_t kLong16[] = {0,   8,   16,  24,  32,  40,  48,  56,  64,  72,  80,  88,  100, 112, 124,
                           136, 148, 160, 172, 184, 196, 212, 228, 244, 260, 280, 300, 320, 344, 368,
                           396, 424, 456, 492, 532, 572, 616, 664, 716, 772, 832, 896, 960, 1024};
const int16_t kLong8[] = {0,   12,  24,  36,  48,  60,  72,  84,  96,  108, 120, 132, 144, 156,
                          172, 188, 204, 220, 236, 252, 268, 288, 308, 328, 348, 372, 396, 420,
                          448, 476, 508, 544, 580, 620, 664, 712, 764, 820, 880, 944, 1024};
const int16_t kShort96[] = {0, 4, 8, 12, 16, 20, 24, 32, 40, 48, 64, 92, 128};
const int16_t kShort48[] = {0, 4, 8, 12, 16, 20, 28, 36, 44, 56, 68, 80, 96, 112, 128};
const int16_t kShort24[] = {0, 4, 8, 12, 16, 20, 24, 28, 36, 44, 52, 64, 76, 92, 108, 128};
const int16_t kShort16[] = {0, 4, 8, 12, 16, 20, 24, 28, 32, 40, 48, 60, 72, 88, 108, 128};
const int16_t kShort8[] = {0, 4, 8, 12, 16, 20, 24, 28, 36, 44, 52, 60, 72, 88, 108, 128};

struct SrSource {
    uint32_t rate;
    const int16_t* longOffsets;
    int32_t numLong;
    const int16_t* shortOffsets;
    int32_t numShort;
};

const SrSource kSources[12] = {
    {96000, kLong96, 41, kShort96, 12}, {88200, kLong96, 41, kShort96, 12}, {64000, kLong64, 47, kShort96, 12},
    {48000, kLong48, 49, kShort48, 14}, {44100, kLong48, 49, kShort48, 14}, {32000, kLong32, 51, kShort48, 14},
    {24000, kLong24, 47, kShort24, 15}, {22050, kLong24, 47, kShort24, 15}, {16000, kLong16, 43, kShort16, 15},
    {12000, kLong16, 43, kShort16, 15}, {11025, kLong16, 43, kShort16, 15}, {8000, kLong8, 40, kShort8, 15},
};

}  // namespace

const AacSrInfo& AacSrRow(int32_t index)
{
    static AacSrInfo rows[12];
    static std::once_flag once;
    std::call_once(once, [] {
        for (int i = 0; i < 12; ++i) {
            const SrSource& s = kSources[i];
            AacSrInfo& r = rows[i];
            r.sampleRate = s.rate;
            r.numLong = s.numLong;
            r.numShort = s.numShort;
            for (int b = 0; b < s.numLong; ++b)
                r.longWidths[b] = s.longOffsets[b + 1] - s.longOffsets[b];
            for (int b = 0; b < s.numShort; ++b)
                r.shortWidths[b] = s.shortOffsets[b + 1] - s.shortOffsets[b];
        }
    });
    if (index < 0 || index > 11)
        index = 11;
    return rows[index];
}

}  // namespace AudioCodec
}  // namespace Tavemo
