#include "G726Dec.h"

#include <cstdint>

#include "LibraryInstance.h"

namespace Tavemo {
namespace AudioCodec {
namespace {

constexpr int kNull = -2;
constexpr int kBadLength = -3;
constexpr int kBadBits = -10;
constexpr int kBadFlags = -11;

bool Configured(const G726Decoder* h) { return h->bits >= 2 && h->bits <= 5; }

// The reconstructed signal has 14-bit resolution; a corrupt stream can drive
// it beyond that, where the 16-bit output saturates instead of wrapping.
void PutSample(uint8_t* out, int32_t sr)
{
    int32_t v = sr * 4;
    if (v > 32767)
        v = 32767;
    if (v < -32768)
        v = -32768;
    const uint16_t u = static_cast<uint16_t>(v);
    out[0] = static_cast<uint8_t>(u & 0xFF);
    out[1] = static_cast<uint8_t>(u >> 8);
}

}  // namespace

const char* g726_Dec_GetVersion() { return "187325"; }

int g726_Dec_Open(G726Decoder** out) { return NewLibraryInstance(out, kNull, kNull); }

int g726_Dec_Config(G726Decoder* h, const G726DecConfig* cfg)
{
    if (!h || !cfg)
        return kNull;
    if (cfg->bits < 2 || cfg->bits > 5)
        return kBadBits;
    const int32_t low = cfg->flags & 0x0F;
    const int32_t high = (cfg->flags >> 4) & 0x0F;
    if ((low != 0 && low != 1) || (high != 0 && high != 1) || (cfg->flags & ~0xFF) != 0)
        return kBadFlags;
    *h = G726Decoder{};
    h->bits = cfg->bits;
    h->flags = cfg->flags;
    h->started = false;
    h->carry = 0;
    h->missing = cfg->bits;
    return 0;
}

int64_t g726_Dec_OutputBytes(const G726Decoder* h, int64_t len)
{
    if (!h || !Configured(h) || len < 0)
        return 0;
    const int64_t carried = h->bits - h->missing;
    return (carried + len * 8) / h->bits * 2;
}

int g726_Dec_Decode(G726Decoder* h, const uint8_t* data, int32_t len, AudioOutBuf* out)
{
    if (!h || !data || !out || !out->data)
        return kNull;
    if (len <= 0)
        return kBadLength;
    // The output length must fit its 32-bit field (2-bit words give 8 bytes
    // per input byte).
    if (g726_Dec_OutputBytes(h, len) > INT32_MAX)
        return kBadLength;
    out->dataLen = 0;
    // A decoder that was never configured has no code size: nothing decodes.
    if (!Configured(h))
        return 0;
    if (!h->started) {
        G726::Reset(&h->state);
        h->started = true;
    }
    const int bits = h->bits;
    const bool lsbFirst = (h->flags & 0x0F) == 1;
    uint8_t* dst = out->data;
    int64_t written = 0;
    for (int32_t n = 0; n < len; ++n) {
        uint32_t byte = data[n];
        int available = 8;
        while (available >= h->missing) {
            const int m = h->missing;
            uint32_t code;
            if (lsbFirst) {
                code = ((byte & ((1u << m) - 1)) << (bits - m)) | h->carry;
                byte >>= m;
            } else {
                code = (h->carry << m) | ((byte >> (available - m)) & ((1u << m) - 1));
            }
            available -= m;
            h->carry = 0;
            h->missing = bits;
            const G726::Step step = G726::Decode(&h->state, bits, static_cast<int>(code));
            PutSample(dst + written, step.sr);
            written += 2;
        }
        if (available > 0) {
            const uint32_t rest = lsbFirst ? (byte & ((1u << available) - 1))
                                           : (byte & ((1u << available) - 1));
            if (lsbFirst)
                h->carry |= rest << (bits - h->missing);
            else
                h->carry = (h->carry << available) | rest;
            h->missing -= available;
        }
    }
    out->dataLen = static_cast<int32_t>(written);
    return 0;
}

int g726_Dec_Close(G726Decoder** h) { return DeleteLibraryInstance(h, kNull); }

}  // namespace AudioCodec
}  // namespace Tavemo
