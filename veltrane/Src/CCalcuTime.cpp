#include "CCalcuTime.h"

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
