#include "G711Codec.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "PcmBytes.h"

namespace Tavemo {
namespace AudioCodec {
namespace {

constexpr int kOk = 1;
constexpr int kNull = -1;
constexpr int kBadLength = -2;

// A-law code bytes carry their even bits inverted; bit 7 set means positive.
// Segment 0 and 1 share the step of 16 (on the 16-bit scale); each later
// segment doubles it. A code decodes to the middle of its interval.
constexpr int16_t ALawExpandFormula(uint8_t code)
{
    const int ix = (code ^ 0x55) & 0x7F;
    const int segment = ix >> 4;
    int mantissa = ix & 0x0F;
    if (segment > 0)
        mantissa += 16;
    int value = (mantissa << 4) + 8;
    if (segment > 1)
        value <<= segment - 1;
    return static_cast<int16_t>(code > 127 ? value : -value);
}

// mu-law code bytes are stored complemented; bit 7 of the byte set means
// positive. Values are biased by 33 (132 on the 16-bit scale) so that each
// segment doubles the step of the one before.
constexpr int16_t MuLawExpandFormula(uint8_t code)
{
    const int complemented = ~code & 0xFF;
    const int exponent = (complemented >> 4) & 0x07;
    const int mantissa = complemented & 0x0F;
    const int step = 4 << (exponent + 1);
    const int value = (0x80 << exponent) + step * mantissa + step / 2 - 4 * 33;
    return static_cast<int16_t>(code < 0x80 ? -value : value);
}

template <int16_t (*Formula)(uint8_t)>
constexpr std::array<int16_t, 256> BuildTable()
{
    std::array<int16_t, 256> table{};
    for (int code = 0; code < 256; ++code)
        table[static_cast<size_t>(code)] = Formula(static_cast<uint8_t>(code));
    return table;
}

constexpr std::array<int16_t, 256> kALawTable = BuildTable<ALawExpandFormula>();
constexpr std::array<int16_t, 256> kMuLawTable = BuildTable<MuLawExpandFormula>();

template <uint8_t (*Compress)(int16_t)>
void EncodeSamples(const uint8_t* pcm, uint8_t* out, int32_t samples)
{
    for (int32_t i = 0; i < samples; ++i)
        out[i] = Compress(LoadLe16(pcm + 2 * static_cast<int64_t>(i)));
}

void DecodeCodes(const std::array<int16_t, 256>& table, const uint8_t* codes, uint8_t* pcm, int32_t len)
{
    for (int32_t i = 0; i < len; ++i)
        StoreLe16(pcm + 2 * static_cast<int64_t>(i), table[codes[i]]);
}

int Decode(const std::array<int16_t, 256>& table, const uint8_t* codes, uint8_t* pcm, int32_t len,
           int32_t* outLen)
{
    if (!codes || !pcm || !outLen)
        return kNull;
    // The PCM length must still fit the 32-bit length word.
    if (len <= 0 || len > INT32_MAX / 2)
        return kBadLength;
    DecodeCodes(table, codes, pcm, len);
    *outLen = 2 * len;
    return kOk;
}

}  // namespace

const char* g711_GetVersion() { return "187073"; }

uint8_t G711ALawCompress(int16_t sample)
{
    // Negative samples use the one's complement, so the code is symmetric
    // about -1/2 and -1 falls in the first negative interval.
    int ix = sample < 0 ? (~sample) >> 4 : sample >> 4;
    if (ix > 15) {
        int exponent = 1;
        while (ix > 16 + 15) {
            ix >>= 1;
            ++exponent;
        }
        ix -= 16;
        ix += exponent << 4;
    }
    if (sample >= 0)
        ix |= 0x80;
    return static_cast<uint8_t>(ix ^ 0x55);
}

uint8_t G711MuLawCompress(int16_t sample)
{
    int biased = (sample < 0 ? (~sample) >> 2 : sample >> 2) + 33;
    if (biased > 0x1FFF)
        biased = 0x1FFF;
    int segment = 1;
    for (int i = biased >> 6; i != 0; i >>= 1)
        ++segment;
    const int high = 8 - segment;
    const int low = 0x0F - ((biased >> segment) & 0x0F);
    int code = (high << 4) | low;
    if (sample >= 0)
        code |= 0x80;
    return static_cast<uint8_t>(code);
}

int16_t G711ALawExpand(uint8_t code) { return kALawTable[code]; }

int16_t G711MuLawExpand(uint8_t code) { return kMuLawTable[code]; }

int g711a_Enc_Encode(const uint8_t* pcm, uint8_t* out, int32_t len, int32_t* outLen)
{
    if (!pcm || !out || !outLen)
        return kNull;
    if (len <= 0 || len % 2 != 0)
        return kBadLength;
    EncodeSamples<G711ALawCompress>(pcm, out, len / 2);
    *outLen = len / 2;
    return kOk;
}

int g711u_Enc_Encode(const uint8_t* pcm, uint8_t* out, int32_t len, int32_t* outLen)
{
    if (!pcm || !out || !outLen)
        return kNull;
    if (len <= 0)
        return kBadLength;
    EncodeSamples<G711MuLawCompress>(pcm, out, len / 2);
    *outLen = len / 2;
    return kOk;
}

int g711a_Dec_Decode(const uint8_t* codes, uint8_t* pcm, int32_t len, int32_t* outLen)
{
    return Decode(kALawTable, codes, pcm, len, outLen);
}

int g711u_Dec_Decode(const uint8_t* codes, uint8_t* pcm, int32_t len, int32_t* outLen)
{
    return Decode(kMuLawTable, codes, pcm, len, outLen);
}

}  // namespace AudioCodec
}  // namespace Tavemo
