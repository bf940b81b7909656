#include "AudioResample.h"

#include <cmath>
#include <cstdint>
#include <new>

#include "AudioResampleHandle.h"
#include "PcmBytes.h"

namespace {

using Tavemo::AudioCodec::LoadLe16;
using Tavemo::AudioCodec::StoreLe16;

constexpr double kPi = 3.14159265358979;
constexpr double kTwoPi = 6.28318530717958;
// The pass band ends this far below half the input rate.
constexpr double kGuardHz = 200.0;

int16_t Saturate16(int64_t v)
{
    if (v > INT16_MAX)
        return INT16_MAX;
    if (v < INT16_MIN)
        return INT16_MIN;
    return static_cast<int16_t>(v);
}

// Windowed-sinc low-pass for upsampling, symmetric, cut-off just below half
// the input rate. The outermost taps come out 0 (the window's ends).
void DesignTaps(AudioResampleHandle* h)
{
    const int half = AudioResampleHandle::kTaps / 2;
    const double w = kTwoPi * (h->inRate * 0.5 - kGuardHz) / h->outRate;
    for (int i = 0; i < half; ++i) {
        const double t = i - 31.5;
        const double window = (1.0 - std::cos(2.0 * i * kPi / 63.0)) * 0.5;
        double v = std::sin(w * t) / (t * kPi) * window * 32768.0;
        v = v > 0 ? v + 0.5 : v - 0.5;
        const int16_t tap = Saturate16(static_cast<int64_t>(v));
        h->taps[i] = tap;
        h->taps[AudioResampleHandle::kTaps - 1 - i] = tap;
    }
}

// The quadratic through the two samples before x and x itself, evaluated at
// the fraction phase / outRate of the way from the previous sample to x.
int16_t Interpolate(const AudioResampleHandle* h, int16_t x, int64_t phase)
{
    const int64_t d = static_cast<int16_t>(phase * 32768 / h->outRate);
    const int64_t e = static_cast<int16_t>((d * d) >> 15);
    const int64_t y0 = h->beforePrevious;
    const int64_t y1 = h->previous;
    const int64_t v = (((((e - d) * y0 + (e + d) * x) >> 1) - e * y1) >> 15) + y1;
    return Saturate16(v);
}

void Emit(const AudioResampleHandle* h, AudioInBuf* out, int16_t v)
{
    StoreLe16(out->data + static_cast<int64_t>(out->dataLen / 2) * 2, v);
    out->dataLen += h->step;
}

void Shift(AudioResampleHandle* h, int16_t x)
{
    h->beforePrevious = h->previous;
    h->previous = x;
}

}  // namespace

extern "C" {

int Audio_Resample_Create(AudioResampleHandle** out)
{
    if (!out)
        return AUDIO_RESAMPLE_ERR_ARG;
    *out = new (std::nothrow) AudioResampleHandle();
    if (!*out)
        return AUDIO_RESAMPLE_ERR_ARG;
    (*out)->inRate = 8000;
    (*out)->outRate = 8000;
    return AUDIO_RESAMPLE_OK;
}

int Audio_Resample_Config(AudioResampleHandle* h, const AudioResampleConfig* cfg)
{
    if (!h || !cfg)
        return AUDIO_RESAMPLE_ERR_ARG;
    // Rates divide: 0 is refused as well as negative rates.
    if (cfg->inRate <= 0 || cfg->outRate <= 0)
        return AUDIO_RESAMPLE_ERR_ARG;
    if (cfg->step < 2)
        return AUDIO_RESAMPLE_ERR_LENGTH;
    h->inRate = cfg->inRate;
    h->outRate = cfg->outRate;
    h->step = cfg->step;
    // The taps depend on the rates only: designed once per pair.
    if (h->inRate < h->outRate && (h->designedIn != h->inRate || h->designedOut != h->outRate)) {
        DesignTaps(h);
        h->designedIn = h->inRate;
        h->designedOut = h->outRate;
    }
    return AUDIO_RESAMPLE_OK;
}

int Audio_Resample_Filter(AudioResampleHandle* h, int16_t sample, int16_t* out)
{
    if (!h || !out)
        return AUDIO_RESAMPLE_ERR_ARG;
    constexpr int n = AudioResampleHandle::kTaps;
    h->history[h->ringIndex] = sample;
    h->history[h->ringIndex + n] = sample;
    h->ringIndex = h->ringIndex + 1 == n ? 0 : h->ringIndex + 1;
    // The oldest sample meets tap 0; the newest would meet tap 63, which every
    // design leaves 0. Each product is scaled before the sum, as the filter
    // has always rounded.
    const int16_t* window = h->history + h->ringIndex;
    const int16_t* taps = h->taps;
    int32_t sum = 0;
    for (int k = 0; k < n - 1; ++k)
        sum += (static_cast<int32_t>(taps[k]) * window[k]) >> 6;
    *out = Saturate16(sum >> 9);
    return AUDIO_RESAMPLE_OK;
}

int Audio_Resample_Process(AudioResampleHandle* h, const AudioInBuf* in, AudioInBuf* out)
{
    if (!h || !in || !out || !in->data || !out->data)
        return AUDIO_RESAMPLE_ERR_ARG;
    if (in->dataLen <= 0)
        return AUDIO_RESAMPLE_ERR_LENGTH;
    if (in->offset < 2)
        return AUDIO_RESAMPLE_ERR_OFFSET;
    if (in->channels != 1)
        return AUDIO_RESAMPLE_ERR_CHANNELS;
    if (in->frequency <= 0)
        return AUDIO_RESAMPLE_ERR_FREQUENCY;

    // The output length must fit its 32-bit field.
    const int64_t maxSamples = static_cast<int64_t>(in->dataLen / in->offset) * h->outRate / in->frequency + 1;
    if (maxSamples * h->step > INT32_MAX)
        return AUDIO_RESAMPLE_ERR_LENGTH;

    out->dataLen = 0;
    out->frequency = h->outRate;
    out->depth = 16;
    out->offset = h->step;
    out->channels = 1;

    const int64_t inRate = in->frequency;
    const int64_t outRate = h->outRate;
    // Only whole samples: a last sample cut short is not read.
    for (int64_t pos = 0; pos + 2 <= in->dataLen; pos += in->offset) {
        const int16_t x = LoadLe16(in->data + pos);
        if (inRate > outRate) {
            if (h->phase < outRate) {
                Emit(h, out, Interpolate(h, x, h->phase));
                h->phase += inRate;
            }
            h->phase -= outRate;
            Shift(h, x);
        } else if (inRate == outRate) {
            Emit(h, out, x);
        } else {
            while (h->phase < outRate) {
                int16_t filtered = 0;
                Audio_Resample_Filter(h, Interpolate(h, x, h->phase), &filtered);
                Emit(h, out, filtered);
                h->phase += inRate;
            }
            Shift(h, x);
            h->phase -= outRate;
        }
    }
    if (inRate == outRate) {
        h->previous = 0;
        h->beforePrevious = 0;
    }
    return AUDIO_RESAMPLE_OK;
}

int Audio_Resample_Destroy(AudioResampleHandle* h)
{
    if (!h)
        return AUDIO_RESAMPLE_ERR_ARG;
    delete h;
    return AUDIO_RESAMPLE_OK;
}

}  // extern "C"
