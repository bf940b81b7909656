#include "CCalcuTime.h"

#include "codec/AdtsHeader.h"
#include "codec/AudioFrames.h"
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

int CCalcuTime::CountAdtsFrames(const uint8_t* data, int length)
{
    if (!data || length <= 0)
        return 0;
    int count = 0;
    int pos = 0;
    // The frame length field ends in the sixth byte.
    while (pos + 6 <= length) {
        const uint32_t frameLength =
            data[pos] == 0xFF && data[pos + 1] == 0xF1 ? Codec::AdtsFrameLengthAt(data + pos) : 0;
        if (frameLength == 0) {
            ++pos;
            continue;
        }
        ++count;
        if (frameLength >= static_cast<uint32_t>(length - pos))
            break;
        pos += static_cast<int>(frameLength);
    }
    return count;
}

int CCalcuTime::CountMpegFrames(const uint8_t* data, int length, int sampleRate, int* version, int* layer)
{
    if (!data || length <= 0)
        return 0;
    int count = 0;
    int pos = 0;
    while (pos + static_cast<int>(Codec::kMpegAudioHeaderLength) <= length) {
        const uint8_t* p = data + pos;
        if (!Codec::IsMpegAudioSync(p)) {
            ++pos;
            continue;
        }
        const int v = Codec::MpegAudioVersionAt(p);
        const int l = Codec::MpegAudioLayerAt(p);
        if (version)
            *version = v;
        if (layer)
            *layer = l;
        // MpegBitrate answers 0 for MPEG-2.5, the reserved version and every
        // layer but II. A rate far above the bit rate gives a length of 0.
        const int kbps = MpegBitrate(v, l, p[2] >> 4);
        const int64_t frameLength = Codec::MpegAudioFrameBytes(v, l, kbps, sampleRate, (p[2] >> 1) & 1);
        if (frameLength <= 0) {
            ++pos;
            continue;
        }
        ++count;
        if (frameLength >= length - pos)
            break;
        pos += static_cast<int>(frameLength);
    }
    return count;
}

double CCalcuTime::AudioFrameDuration(const Lindqual::LQFrameInfo& frame) const
{
    return Codec::OneChannelDurationMs(frame.encodeType, frame.body, frame.bodyLength, frame.samplespersec);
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
