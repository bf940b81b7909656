#include "ConvHandleEntry.h"

#include "ConvAudioCodes.h"

namespace Tavemo {
namespace Veltrane {

ConvHandleEntry::~ConvHandleEntry()
{
    if (parser)
        LQ_Close(parser);
    if (embeddedParser)
        LQ_Close(embeddedParser);
    // The converter, the buffers, the key copy and the output file go with
    // their members.
}

void ConvHandleEntry::NoteNotTaken(const Lindqual::LQFrameInfo& frame, int answer, bool refused)
{
    const bool audio = frame.frameType == Media::kFrameAudio;
    const int64_t frames = audio ? AudioFramesIn(frame.encodeType, frame.body, frame.bodyLength, frame.samplespersec) : 1;
    if (answer == kConvOtherAudioTrack) {
        if (otherTrackFrames == 0)
            otherTrackCodec = frame.encodeType;
        otherTrackFrames += frames;
        otherTracks.set(frame.macurchannel);
        return;
    }
    const int kind = frame.frameType == Media::kFrameVideo ? 0 : audio ? 1 : -1;
    if (!refused || kind < 0) {
        ++framesSkipped;
        return;
    }
    framesSkipped += frames;
    if (kindRefused[kind] == 0)
        refusedCodec[kind] = frame.encodeType;
    kindRefused[kind] += frames;
}

}  // namespace Veltrane
}  // namespace Tavemo
