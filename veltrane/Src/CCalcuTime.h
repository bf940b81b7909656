// How long an audio frame plays, from its encode type, payload and sample
// rate, and the difference between two millisecond counters that may wrap.
#pragma once

#include <cstdint>

#include "LQFrameInfo.h"

namespace Tavemo {
namespace Veltrane {

class CCalcuTime {
public:
    virtual ~CCalcuTime() {}

    // Milliseconds; 0 for a sample rate of 0 or an encode type without a rule.
    // The channel count is not taken into account.
    double AudioFrameDuration(const Lindqual::LQFrameInfo& frame) const;
    // Two-bit version (3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5) and layer (3 I, 2 II,
    // 1 III) codes of an MPEG audio header; 0 for other codes.
    static int MpegSamplesPerFrame(int version, int layer);
    // kbit/s of a layer II header's bit-rate index; 0 otherwise.
    static int MpegBitrate(int version, int layer, int index);
    // ADTS frames of the MPEG-4 ID without CRC (bytes 0xFF 0xF1 only), each
    // skipped by its 13-bit length; a frame that runs past the end counts. A
    // length of 0 and any other byte move on by one.
    static int CountAdtsFrames(const uint8_t* data, int length);
    // Layer II frames of MPEG-1 and MPEG-2 whose bit-rate index gives a bit
    // rate, each skipped by 144 x bit rate / sampleRate (+1 when padded);
    // MPEG-2.5 and other layers are passed over. *version and *layer (either
    // may be null) get the codes of the last header seen, counted or not.
    static int CountMpegFrames(const uint8_t* data, int length, int sampleRate, int* version, int* layer);
    // Current minus last, across a wrap of the counter when last is greater.
    static int64_t TimestampDelta(const Lindqual::LQFrameInfo& frame, int64_t last);
};

}  // namespace Veltrane
}  // namespace Tavemo
