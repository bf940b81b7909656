/*
 * Sorts audio frames for ASF into three paths: carried as they are, passed on as one untouched
 * G.711 block, or run through the transcoder. The channel and format checks come first, so a
 * refused frame never reaches the transcoder. The base class supplies those checks and the
 * sending.
 */
#include "asf/CASFStreamConv.h"

#include <cstring>

#include "ConvAudioCodes.h"
#include "ConvAudioSettings.h"
#include "ConvFrameMapping.h"

namespace Tavemo {
namespace Veltrane {

CASFStreamConv::CASFStreamConv(int targetType)
    : CFileTargetConv(targetType, false)
{
    m_firstVideoCodecOnly = true;
    m_decodingTimesOnly = true;
}

int CASFStreamConv::ConvertAudio(Lindqual::LQFrameInfo& frame)
{
    if (!AcceptAudioChannel(frame))
        return kConvOtherAudioTrack;
    if (!KeepsAudioFormat(frame))
        return kConvAudioFormatChanged;
    const int32_t code = frame.encodeType;
    const bool g711 = code == kG711A || code == kG711U;
    if (code == kPcm8 || code == kPcm16 || code == kAac) {
        // Widening works on the frame itself, so the call below already sends the 16-bit samples.
        if (code == kPcm8 && m_transcoder.WidenPcm8(&frame) != 0)
            return kConvNoMemory;
        return SendCarriedAudio(frame);
    }
    TranscodeOutput output;
    std::memset(&output, 0, sizeof output);
    if (g711 && frame.samplespersec == 8000) {
        // Carried as it is, timed by the packager.
        output.frameCount = 1;
        // The whole body counts as one output frame: 160 bytes of G.711 give one length of 160.
        output.frameLengths[0] = frame.bodyLength;
        return SendOutput(frame, output, 0, false);
    }
    int result;
    if (g711) {
        SetG711Settings(m_transcoder, code == kG711U);
        // A failure ends the call here, while the other codecs hand their result on to SendOutput.
        if (m_transcoder.Transcode(&frame, &output) != 0)
            return ConvErrorInput;
        result = 0;
    } else {
        result = m_transcoder.Transcode(&frame, &output);
    }
    return SendOutput(frame, output, result, true);
}

}  // namespace Veltrane
}  // namespace Tavemo
