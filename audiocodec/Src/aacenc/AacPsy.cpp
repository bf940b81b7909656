// Psychoacoustic model of the AAC encoder: decides long or eight-short
// windows from how far the short-window band energies of 256-point FFT
// spectra rise above their running average, and turns the wishes into a legal
// sequence of block types common to all channels.
#include <cmath>
#include <cstring>

#include "AacEncInternal.h"
#include "AacFixed.h"

namespace Tavemo {
namespace AudioCodec {
namespace {

constexpr double kPi = 3.14159265358979323846;

void PsyInit(AacPsyGlobal* g, AacPsyChannel* ch, int32_t channels, uint32_t rate, const int32_t*, int32_t,
             const int32_t*, int32_t, uint32_t bandwidth)
{
    for (int i = 0; i < 256; ++i)
        g->hann[i] = static_cast<int32_t>(16384 * 0.5 * (1 - std::cos(2 * kPi * (i + 0.5) / 256)));
    g->sampleRate = rate;
    for (int32_t c = 0; c < channels; ++c) {
        std::memset(&ch[c], 0, sizeof ch[c]);
        ch[c].size = 1024;
        ch[c].shortSize = 128;
        ch[c].data.bandLimit = rate ? static_cast<int32_t>(static_cast<uint64_t>(bandwidth) * 128 * 2 / rate) : 0;
    }
}

void PsyEnd(AacPsyGlobal*, AacPsyChannel*, int32_t) {}

void PsyBufferUpdate(AacPsyGlobal* g, AacPsyChannel* ch, const int16_t* newest, uint32_t, const int32_t* shortWidths,
                     int32_t numShort)
{
    int32_t x[2048];
    for (int i = 0; i < 1024; ++i) {
        x[i] = ch->previous[i];
        x[1024 + i] = newest[i];
    }
    for (int w = 0; w < 8; ++w) {
        int32_t buf[256];
        for (int i = 0; i < 256; ++i)
            buf[i] = Aac::MulShift14(x[448 + 128 * w + i], g->hann[i]);
        Aac::RealFft256(buf, 8);
        // Rotate: previous <- current <- next <- next-but-one <- old previous.
        int32_t oldest[15];
        std::memcpy(oldest, ch->data.energy[0][w], sizeof oldest);
        for (int s = 0; s < 3; ++s)
            std::memcpy(ch->data.energy[s][w], ch->data.energy[s + 1][w], sizeof oldest);
        std::memcpy(ch->data.energy[3][w], oldest, sizeof oldest);
        int32_t offset = 0;
        int32_t bands = 0;
        for (int32_t b = 0; b < numShort; ++b) {
            int32_t first = offset < 1 ? 1 : offset;
            const int32_t last = offset + shortWidths[b];
            offset = last;
            if (first >= ch->data.bandLimit)
                break;
            int64_t sum = 0;
            for (int32_t l = first; l < last && l < 128; ++l)
                sum += static_cast<int64_t>(buf[l]) * buf[l] + static_cast<int64_t>(buf[128 + l]) * buf[128 + l];
            sum >>= 4;
            // Loud tones exceed 32 bits; the energy saturates rather than wraps.
            ch->data.energy[3][w][b] = sum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sum);
            ++bands;
        }
        ch->data.lastBand = bands;
    }
    std::memcpy(ch->previous, newest, sizeof ch->previous);
}

int32_t ShortCheck(const AacPsyChannel& ch)
{
    const int32_t last = ch.data.lastBand;
    if (last <= 0)
        return AAC_ONLY_LONG;
    int64_t volume = 0;
    int64_t change = 0;
    uint32_t ratio = 0;
    for (int32_t b = 0; b < last; ++b) {
        int32_t raw[16];
        for (int k = 0; k < 4; ++k)
            raw[k] = ch.data.energy[0][4 + k][b];
        for (int k = 0; k < 8; ++k)
            raw[4 + k] = ch.data.energy[1][k][b];
        for (int k = 0; k < 4; ++k)
            raw[12 + k] = ch.data.energy[2][k][b];
        for (int k = 0; k < 16; ++k)
            volume += raw[k];
        if (b == 0)
            continue;
        int32_t v[16];
        for (int k = 0; k < 16; ++k)
            v[k] = static_cast<int32_t>(Aac::IsqrtU32(static_cast<uint32_t>(raw[k] < 0 ? 0 : raw[k])));
        int32_t m[13];
        for (int k = 0; k < 13; ++k)
            m[k] = (v[k] + v[k + 1] + v[k + 2] + v[k + 3]) >> 2;
        int32_t A = 1, B = 1;
        int64_t maxdif = 0;
        for (int j = 0; j < 8; ++j) {
            int32_t J = m[j], K = v[j + 2];
            for (int i = 1; i <= 4; ++i)
                J = m[j + i] < J ? m[j + i] : J;
            for (int i = 1; i <= 3; ++i)
                K = v[j + 2 + i] > K ? v[j + 2 + i] : K;
            if (K != 0 && J != 0) {
                const uint32_t diff = static_cast<uint32_t>(K - J);
                const int64_t d = static_cast<int32_t>(diff * diff);
                if (d > maxdif)
                    maxdif = d;
                const int32_t kb = static_cast<int32_t>(static_cast<uint32_t>(K) * static_cast<uint32_t>(B));
                const int32_t ja = static_cast<int32_t>(static_cast<uint32_t>(J) * static_cast<uint32_t>(A));
                if (kb > ja) {
                    A = K;
                    B = J;
                }
            }
        }
        change += maxdif;
        ratio += static_cast<uint32_t>((static_cast<int32_t>(static_cast<uint32_t>(A - B) << 14)) / B);
    }
    const int64_t s1 = Aac::IsqrtS64(volume);
    const int64_t s2 = change < INT32_MAX ? Aac::IsqrtU32(static_cast<uint32_t>(change)) : Aac::IsqrtS64(change);
    const int64_t X = s1 == 0 ? 0 : (s2 << 14);
    const bool shortWanted = static_cast<int32_t>(ratio) > last * 16384 && static_cast<double>(X) > s1 * 0.04 * 16384;
    return shortWanted ? AAC_EIGHT_SHORT : AAC_ONLY_LONG;
}

void PsyCalculate(const AacChannelInfo* info, AacPsyGlobal*, AacPsyChannel* ch, const int32_t*, int32_t,
                  const int32_t*, int32_t, int32_t channels)
{
    for (int32_t c = 0; c < channels; ++c) {
        if (!info[c].present)
            continue;
        if (info[c].cpe) {
            if (info[c].isLeft) {
                ch[c].blockType = ShortCheck(ch[c]);
                const int32_t r = info[c].pairedChannel;
                ch[r].blockType = ShortCheck(ch[r]);
            }
        } else if (info[c].lfe) {
            ch[c].blockType = AAC_ONLY_LONG;
        } else {
            ch[c].blockType = ShortCheck(ch[c]);
        }
    }
}

void PsyBlockSwitch(AacCoder* coder, const AacChannelInfo* info, AacPsyChannel* ch, int32_t channels)
{
    int32_t desire = AAC_ONLY_LONG;
    for (int32_t c = 0; c < channels; ++c)
        if (ch[c].blockType == AAC_EIGHT_SHORT)
            desire = AAC_EIGHT_SHORT;
    for (int32_t c = 0; c < channels; ++c) {
        const int32_t last = coder[c].blockType;
        if (info[c].lfe && !info[c].cpe) {
            // An LFE element carries long windows only.
            coder[c].blockType = AAC_ONLY_LONG;
        } else if (desire == AAC_EIGHT_SHORT || coder[c].desiredBlockType == AAC_EIGHT_SHORT) {
            coder[c].blockType = (last == AAC_ONLY_LONG || last == AAC_LONG_STOP) ? AAC_LONG_START : AAC_EIGHT_SHORT;
        } else {
            coder[c].blockType = (last == AAC_EIGHT_SHORT || last == AAC_LONG_START) ? AAC_LONG_STOP : AAC_ONLY_LONG;
        }
        coder[c].desiredBlockType = desire;
    }
}

const AacPsyModel kModels[2] = {
    {PsyInit, PsyEnd, PsyCalculate, PsyBufferUpdate, PsyBlockSwitch, "integer transient detector"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

const AacPsyModel* AacPsyModelList() { return kModels; }

}  // namespace AudioCodec
}  // namespace Tavemo
