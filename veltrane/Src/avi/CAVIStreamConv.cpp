#include "avi/CAVIStreamConv.h"

#include <algorithm>
#include <cstring>

#include "ConvAudioCodes.h"
#include "ConvAudioSettings.h"
#include "ConvFrameMapping.h"
#include "MediaVocabulary.h"

namespace Tavemo {
namespace Veltrane {

CAVIStreamConv::CAVIStreamConv(int targetType)
    : CFileTargetConv(targetType, true)
{
    m_gatherOwnFile = true;
    m_firstVideoCodecOnly = true;
    m_decodingTimesOnly = true;
}

int CAVIStreamConv::StreamConv(uint8_t* outBuffer, int* outLength, Lindqual::LQFrameInfo* frame)
{
    const bool picture = frame && frame->frameType == Media::kFrameVideo;
    const int64_t dropped = WriterDropped(0);
    // The pictures the writer places: from the first key picture on (any
    // Motion JPEG picture, each coded on its own), those it took. While its
    // rate settles it holds them, and puts nothing out.
    const bool keySeen = m_keySeen || (picture && (Media::IsKeyPictureOrMvqKey(frame->subType) ||
                                                   frame->encodeType == Media::Video::kMjpeg));
    m_pictureMayWait = picture && keySeen && !m_late.RateSettled();
    const int result = CFileTargetConv::StreamConv(outBuffer, outLength, frame);
    m_pictureMayWait = false;
    m_keySeen = keySeen;
    if (picture && m_keySeen && result == 0 && WriterDropped(0) == dropped) {
        const int64_t writer = int64_t(frame->timestamp) - std::max(WrittenCompositionOffset(), 0);
        m_late.Take(frame->timestamp != 0 ? writer : -1, int64_t(frame->timestamp), writer,
                    Codec::FrameRateOfRecord(frame->rate, frame->ratevalue, frame->ratedenominator));
    }
    return result;
}

int CAVIStreamConv::ConvertAudio(Lindqual::LQFrameInfo& frame)
{
    if (!AcceptAudioChannel(frame))
        return kConvOtherAudioTrack;
    if (!KeepsAudioFormat(frame))
        return kConvAudioFormatChanged;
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
