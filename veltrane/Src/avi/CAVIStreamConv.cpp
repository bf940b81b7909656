#include "avi/CAVIStreamConv.h"

#include <cstring>

#include "ConvAudioCodes.h"
#include "ConvAudioSettings.h"
#include "ConvFrameMapping.h"
#include "ConvHandleEntry.h"

namespace Tavemo {
namespace Veltrane {

CAVIStreamConv::CAVIStreamConv(int targetType) : CStreamConvBase(targetType, SV_PACKAGE_AVI, false) {}

int CAVIStreamConv::SetOutput(const char* path, int)
{
    return StartOwnFile(path);
}

int CAVIStreamConv::SetOutput(const ConvHandleEntry* entry, int)
{
    return StartEntryOutput(entry, ConvTargetAVI2);
}

int CAVIStreamConv::Finish()
{
    return FinishOwnFile();
}

void CAVIStreamConv::DrainAudio()
{
    DrainTranscoder(m_transcoder, [this](const Lindqual::LQFrameInfo& frame, const TranscodeOutput& output) {
        SendTranscodedFrames(m_packager, frame, output, 0);
    });
}

int CAVIStreamConv::StreamConv(uint8_t*, int*, Lindqual::LQFrameInfo* frame)
{
    if (!frame || !m_packager)
        return 0;
    BeginCall();
    if (frame->frameType == Media::kFrameVideo) {
        SVFrameInfo f = NewFrameInfo();
        MapVideoFrame(*frame, f);
        // Video the writer does not carry (MPEG-1/2, ...) counts as lost.
        return EndCall(SV_InputFrame(m_packager, &f));
    }
    if (frame->frameType == Media::kFrameAudio)
        return EndCall(ConvertAudio(*frame));
    return EndCall(0);
}

int CAVIStreamConv::ConvertAudio(Lindqual::LQFrameInfo& frame)
{
    if (!AcceptAudioChannel(frame))
        return 0;
    if (frame.encodeType == kOpus) {
        TranscodeOutput output;
        std::memset(&output, 0, sizeof output);
        const int result = m_transcoder.Transcode(&frame, &output);
        return SendTranscodedFrames(m_packager, frame, output, result);
    }
    SVFrameInfo f = NewFrameInfo();
    f.frame_pointer = frame.body;
    f.frame_size = frame.bodyLength > 0 ? static_cast<uint32_t>(frame.bodyLength) : 0;
    f.frame_type = 2;
    f.encodetype = frame.encodeType;
    f.channels = frame.channels;
    f.bitspersample = frame.bitspersample;
    f.samplespersec = frame.samplespersec;
    // Audio the AVI writer does not carry (MPEG audio, G.726, ...) is refused
    // there; answering that lets the frame count as lost instead of the
    // conversion ending as a success with its audio gone.
    return SV_InputFrame(m_packager, &f);
}

void CAVIStreamConv::OnOutput(const SVOutputData& block, const SVOutputInfo*)
{
    if (m_targetType == ConvTargetAVI2) {
        if (m_dataCallback)
            m_dataCallback(block.data, static_cast<int>(block.length), m_user);
        else if (m_file.isOpen())
            WriteOwnFile(block);
        else
            MarkWriteFailed();
        return;
    }
    if (m_offsetCallback)
        m_offsetCallback(block.data, static_cast<int>(block.length), block.offset,
                         static_cast<int64_t>(block.offset_type), m_user);
    else if (m_file.isOpen())
        WriteOwnFile(block);
    else
        MarkWriteFailed();
}

}  // namespace Veltrane
}  // namespace Tavemo
