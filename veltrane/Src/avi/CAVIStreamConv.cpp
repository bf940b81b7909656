#include "avi/CAVIStreamConv.h"

#include <cstring>

#include "ConvAudioCodes.h"
#include "ConvAudioSettings.h"
#include "ConvFrameMapping.h"

namespace Tavemo {
namespace Veltrane {

CAVIStreamConv::CAVIStreamConv(int targetType)
    : CFileTargetConv(targetType, true)
{
    m_gatherOwnFile = true;
}

int CAVIStreamConv::ConvertAudio(Lindqual::LQFrameInfo& frame)
{
    if (!AcceptAudioChannel(frame))
        return kConvOtherAudioTrack;
    if (frame.encodeType == kOpus) {
        TranscodeOutput output;
        std::memset(&output, 0, sizeof output);
        const int result = m_transcoder.Transcode(&frame, &output);
        return SendOutput(frame, output, result, true);
    }
    // MP3 from a transport or program stream comes under the layer II label.
    if (IsLayer3Frame(frame.encodeType, frame.body, frame.bodyLength))
        return SendCarriedAudio(frame, kMp3Alt);
    // Audio the AVI writer does not carry (MPEG audio, G.726, ...) is refused
    // there; answering that lets the frame count as lost instead of the
    // conversion ending as a success with its audio gone.
    return SendCarriedAudio(frame);
}

}  // namespace Veltrane
}  // namespace Tavemo
