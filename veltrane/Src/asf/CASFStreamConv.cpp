#include "asf/CASFStreamConv.h"

#include <cstring>

#include "ConvAudioCodes.h"
#include "ConvAudioSettings.h"
#include "ConvFrameMapping.h"
#include "ConvHandleEntry.h"

namespace Tavemo {
namespace Veltrane {

CASFStreamConv::CASFStreamConv(int targetType)
    : CStreamConvBase(targetType, targetType == ConvTargetASFStream ? SV_PACKAGE_ASF_STREAM : SV_PACKAGE_ASF, false)
{
}

int CASFStreamConv::SetOutput(const char* path, int)
{
    return StartOwnFile(path);
}

int CASFStreamConv::SetOutput(const ConvHandleEntry* entry, int)
{
    return StartEntryOutput(entry, ConvTargetASFStream);
}

int CASFStreamConv::Finish()
{
    return FinishOwnFile();
}

void CASFStreamConv::DrainAudio()
{
    DrainTranscoder(m_transcoder, [this](const Lindqual::LQFrameInfo& frame, const TranscodeOutput& output) {
        SendTranscodedFrames(m_packager, frame, output, 0);
    });
}

int CASFStreamConv::StreamConv(uint8_t*, int*, Lindqual::LQFrameInfo* frame)
{
    if (!frame || !m_packager)
        return 0;
    BeginCall();
    if (frame->frameType == Media::kFrameVideo) {
        SVFrameInfo f = NewFrameInfo();
        MapVideoFrame(*frame, f);
        f.timestamp = static_cast<uint32_t>(frame->timestamp);
        return EndCall(SV_InputFrame(m_packager, &f));
    }
    if (frame->frameType == Media::kFrameAudio)
        return EndCall(ConvertAudio(*frame));
    return EndCall(0);
}

int CASFStreamConv::ConvertAudio(Lindqual::LQFrameInfo& frame)
{
    if (!AcceptAudioChannel(frame))
        return 0;
    const int32_t code = frame.encodeType;
    const bool g711 = code == kG711A || code == kG711U;
    if (code == kPcm8 || code == kPcm16 || code == kAac) {
        if (code == kPcm8 && m_transcoder.WidenPcm8(&frame) != 0)
            return 10;
        SVFrameInfo f = NewFrameInfo();
        f.frame_pointer = frame.body;
        f.frame_size = frame.bodyLength > 0 ? static_cast<uint32_t>(frame.bodyLength) : 0;
        f.frame_type = 2;
        f.encodetype = frame.encodeType;
        f.samplespersec = frame.samplespersec;
        f.bitspersample = frame.bitspersample;
        f.channels = frame.channels;
        f.timestamp = static_cast<uint32_t>(frame.timestamp);
        return SV_InputFrame(m_packager, &f);
    }
    TranscodeOutput output;
    std::memset(&output, 0, sizeof output);
    if (g711 && frame.samplespersec == 8000) {
        // Carried as it is, timed by the packager.
        output.frameCount = 1;
        output.frameLengths[0] = frame.bodyLength;
        return SendTranscodedFrames(m_packager, frame, output, 0);
    }
    int result;
    if (g711) {
        SetG711Settings(m_transcoder, code == kG711U);
        if (m_transcoder.Transcode(&frame, &output) != 0)
            return 4;
        result = 0;
    } else {
        result = m_transcoder.Transcode(&frame, &output);
    }
    return SendTranscodedFrames(m_packager, frame, output, result);
}

void CASFStreamConv::OnOutput(const SVOutputData& block, const SVOutputInfo*)
{
    if (m_targetType == ConvTargetASFStream) {
        if (m_dataCallback)
            m_dataCallback(block.data, static_cast<int>(block.length), m_user);
        else if (m_file.isOpen())
            WriteOwnFile(block);
        return;
    }
    if (m_offsetCallback)
        m_offsetCallback(block.data, static_cast<int>(block.length), block.offset,
                         static_cast<int64_t>(block.offset_type), m_user);
    else if (m_file.isOpen())
        WriteOwnFile(block);
}

}  // namespace Veltrane
}  // namespace Tavemo
