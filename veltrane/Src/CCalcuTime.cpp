#include "CCalcuTime.h"

#include "codec/AdtsHeader.h"
#include "codec/MpegAudioHeader.h"
#include "MediaVocabulary.h"

namespace Tavemo {
namespace Veltrane {

int CCalcuTime::MpegSamplesPerFrame(int version, int layer) { return Codec::MpegAudioSamplesPerFrame(version, layer); }

// Layer II of MPEG-1 and MPEG-2 only.
int CCalcuTime::MpegBitrate(int version, int layer, int index)
{
    if (layer != Codec::kMpegAudioLayer2 || version == Codec::kMpegAudio25)
        return 0;
    return Codec::MpegAudioKbps(version, layer, index);
}

// Every ADTS variant: MPEG-2 or MPEG-4, with or without CRC.
int CCalcuTime::CountAdtsFrames(const uint8_t* data, int length)
{
    if (!data || length <= 0)
        return 0;
    int count = 0;
    int pos = 0;
    while (pos + 6 <= length) {
        if (Codec::IsAdtsSync(data + pos)) {
            const int frameLength = static_cast<int>(Codec::AdtsFrameLengthAt(data + pos));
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
        if (!Codec::IsMpegAudioSync(data + pos)) {
            ++pos;
            continue;
        }
        const int v = Codec::MpegAudioVersionAt(data + pos);
        const int l = Codec::MpegAudioLayerAt(data + pos);
        if (version)
            *version = v;
        if (layer)
            *layer = l;
        // Every layer by its own bit rates and frame length: Layer I and III
        // frames counted as none made MP3 frames last nothing.
        const int kbps = Codec::MpegAudioKbps(v, l, data[pos + 2] >> 4);
        if (kbps == 0 || sampleRate <= 0) {
            ++pos;
            continue;
        }
        const int64_t frameLength = Codec::MpegAudioFrameBytes(v, l, kbps, sampleRate, (data[pos + 2] >> 1) & 0x01);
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
    case Media::Audio::kMpegAudio: {
        int version = -1;
        int layer = -1;
        const int frames = CountMpegFrames(frame.body, length, rate, &version, &layer);
        return static_cast<double>(frames) * MpegSamplesPerFrame(version, layer) * 1000.0 / rate;
    }
    case Media::Audio::kAac:
        return CountAdtsFrames(frame.body, length) * 1024000.0 / rate;
    case Media::Audio::kPcm16:
        return length * 1000.0 / (rate * 2.0);
    case Media::Audio::kG711A:
    case Media::Audio::kG711U:
    case Media::Audio::kPcm8:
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
