#include "CCalcuTime.h"

namespace Tavemo {
namespace Veltrane {

namespace {

// Layer II bit rates in kbit/s by index: MPEG-1, and the low-sample-rate
// table of MPEG-2.
const int kLayer2Mpeg1[16] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0};
const int kLayer2Mpeg2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};

constexpr int kVersionMpeg1 = 3;
constexpr int kVersionMpeg2 = 2;
constexpr int kVersionMpeg25 = 0;
constexpr int kLayer1 = 3;
constexpr int kLayer2 = 2;
constexpr int kLayer3 = 1;

}  // namespace

int CCalcuTime::MpegSamplesPerFrame(int version, int layer)
{
    if (version != kVersionMpeg1 && version != kVersionMpeg2 && version != kVersionMpeg25)
        return 0;
    if (layer == kLayer1)
        return 384;
    if (layer == kLayer2)
        return 1152;
    if (layer == kLayer3)
        return version == kVersionMpeg1 ? 1152 : 576;
    return 0;
}

int CCalcuTime::MpegBitrate(int version, int layer, int index)
{
    if (layer != kLayer2 || index <= 0 || index >= 15)
        return 0;
    if (version == kVersionMpeg1)
        return kLayer2Mpeg1[index];
    if (version == kVersionMpeg2)
        return kLayer2Mpeg2[index];
    return 0;
}

int CCalcuTime::CountAdtsFrames(const uint8_t* data, int length)
{
    if (!data || length <= 0)
        return 0;
    int count = 0;
    int pos = 0;
    while (pos + 6 <= length) {
        if (data[pos] == 0xFF && data[pos + 1] == 0xF1) {
            const int frameLength = ((data[pos + 3] & 0x03) << 11) | (data[pos + 4] << 3) | (data[pos + 5] >> 5);
            if (frameLength != 0) {
                ++count;
                pos += frameLength;
                continue;
            }
        }
        ++pos;
    }
    return count;
}

int CCalcuTime::CountMpegFrames(const uint8_t* data, int length, int sampleRate, int* version, int* layer)
{
    if (!data || length <= 0)
        return 0;
    int count = 0;
    int pos = 0;
    while (pos + 4 <= length) {
        if (data[pos] != 0xFF || (data[pos + 1] & 0xE0) != 0xE0) {
            ++pos;
            continue;
        }
        const int v = (data[pos + 1] >> 3) & 0x03;
        const int l = (data[pos + 1] >> 1) & 0x03;
        if (version)
            *version = v;
        if (layer)
            *layer = l;
        const int kbps = MpegBitrate(v, l, data[pos + 2] >> 4);
        if (kbps == 0 || sampleRate <= 0) {
            ++pos;
            continue;
        }
        const int padding = (data[pos + 2] >> 1) & 0x01;
        const int64_t frameLength = 144LL * kbps * 1000 / sampleRate + padding;
        ++count;
        pos += frameLength > 0 ? static_cast<int>(frameLength < length ? frameLength : length) : 1;
    }
    return count;
}

double CCalcuTime::AudioFrameDuration(const Lindqual::LQFrameInfo& frame) const
{
    const int rate = frame.samplespersec;
    if (rate <= 0)
        return 0.0;
    const int length = frame.bodyLength > 0 ? frame.bodyLength : 0;
    switch (frame.encodeType) {
    case 31: {
        int version = -1;
        int layer = -1;
        const int frames = CountMpegFrames(frame.body, length, rate, &version, &layer);
        return static_cast<double>(frames) * MpegSamplesPerFrame(version, layer) * 1000.0 / rate;
    }
    case 26:
        return CountAdtsFrames(frame.body, length) * 1024000.0 / rate;
    case 16:
        return length * 1000.0 / (rate * 2.0);
    case 14:
    case 22:
    case 7:
        return length * 1000.0 / rate;
    default:
        return 0.0;
    }
}

int64_t CCalcuTime::TimestampDelta(const Lindqual::LQFrameInfo& frame, int64_t last)
{
    const int64_t current = frame.timestamp;
    if (last <= current)
        return current - last;
    int64_t wrap;
    if (last < 0xFFFF)
        wrap = 0xFFFF;
    else if (last < 0x7FFFFFFF)
        wrap = 0x7FFFFFFF;
    else
        wrap = INT64_MAX;
    // The sum stays in range: wrap - last is not negative and current is small.
    return current + (wrap - last);
}

}  // namespace Veltrane
}  // namespace Tavemo
