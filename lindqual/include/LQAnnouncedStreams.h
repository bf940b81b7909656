// The streams a source makes known ahead of their frames: a transport
// stream's program map, a program stream's stream map, the stream headers of
// an AVI or ASF file, the tracks of an MP4 or MOV file, an FLV file's
// metadata. A writer that declares its streams at its start (the program
// tables of transport and program streams) can then declare a stream whose
// first frame lies far into the source.
//
// Only the streams a one-track target keeps are announced: the video stream
// and the audio track a converter keeps, the one whose frame comes first
// among the audio (a transport stream hands it on as channel 0). Where that
// is not known yet, the audio is announced only by a codec that every track
// it could be shares.
#pragma once

#include <stdint.h>

namespace Tavemo {
namespace Lindqual {

struct LQAnnouncedStreams {
    // 1 when the source announces the stream; its encode type (the frame
    // records' codes) may still be 0 where the announcement does not name
    // the codec.
    int32_t videoPresent;
    int32_t videoEncodeType;
    int32_t audioPresent;
    int32_t audioEncodeType;
    // 0 where the announcement does not tell.
    int32_t audioSamplesPerSec;
    int32_t audioChannels;
};

}  // namespace Lindqual
}  // namespace Tavemo
