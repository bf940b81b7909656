#include "PS/CPSStreamConv.h"

#include <cstring>

#include "ConvAudioCodes.h"
#include "ConvAudioSettings.h"
#include "ConvFrameMapping.h"
#include "ConvHandleEntry.h"
#include "ConvTargets.h"
#include "VTLog.h"

namespace Tavemo {
namespace Veltrane {

namespace {

// A sequence that moves on by more than one marks a discontinuity; a jump
// backwards does not.
// Video codes the standard writer carries; frames of others never wait.
bool StandardVideoCode(int32_t code)
{
    using namespace Media::Video;
    return code == kMpeg4 || code == kH264Alt2 || code == kH264 || code == kMpeg2 || code == kSvac || code == kH265;
}

bool SequenceGap(int64_t& previous, int32_t current)
{
    const bool gap = previous != 0 && int64_t(current) - previous > 1;
    previous = current;
    return gap;
}

}  // namespace

CPSStreamConv::CPSStreamConv(int targetType)
    : CMpegStreamConv(targetType, {"ps-output.ps", false})
{
    if (PackageKindOf(targetType) < 0)
        VT_LOG_OBJ(Baskel::LOG_WARN, this, "PS type(%d) not support.\n", targetType);
}

int CPSStreamConv::HeaderCall()
{
    BeginCall();
    const int r = SV_CreateHeader(m_packager, nullptr);
    return EndCall(r) == 0 ? 0 : -1;
}

int CPSStreamConv::SetOutput(const char* path, int mode)
{
    if (!path || !m_packager)
        return -1;
    if (mode == 1 && !OpenOwnFile(path))
        return -1;
    return HeaderCall();
}

int CPSStreamConv::SetOutput(const ConvHandleEntry* entry, int mode)
{
    if (!entry || !m_packager)
        return -1;
    TakeEntrySinks(entry, mode);
    return HeaderCall();
}

int CPSStreamConv::Finish()
{
    return FinishOwnFile();
}

void CPSStreamConv::DrainAudio()
{
    DrainHeldAudio();
    ReleaseHeld();
    ReleaseWaitingPictures();
}

void CPSStreamConv::SetParam(const char* name, int64_t value)
{
    if (!name)
        return;
    if (std::strcmp(name, "target_bitrate") == 0)
        m_targetBitRate = static_cast<int32_t>(value);
    else
        CMpegStreamConv::SetParam(name, value);
}

int CPSStreamConv::ConvertFrame(Lindqual::LQFrameInfo& frame)
{
    BeginCall();
    if (frame.frameType == Media::kFrameVideo)
        return EndCall(ConvertVideo(frame));
    if (frame.frameType == Media::kFrameAudio) {
        const int result = ConvertAudioFrame(frame);
        // Audio the writer refuses ends the wait of the video.
        if (result != 0 && result != kConvOtherAudioTrack)
            ReleaseHeld();
        return EndCall(result);
    }
    return EndCall(0);
}

int CPSStreamConv::ConvertVideo(Lindqual::LQFrameInfo& frame)
{
    SVFrameInfo f = NewFrameInfo();
    MapVideoFrame(frame, f);
    f.timestamp = static_cast<uint32_t>(frame.timestamp);
    f.sequence = static_cast<uint32_t>(frame.sequence);
    f.time = FrameLocalTime(frame);
    if (SequenceGap(m_previousVideoSequence, frame.sequence))
        f.status = 1;
    return PackFrame(f) == 0 ? 0 : -1;
}

bool CPSStreamConv::WriterTakesVideo(int32_t code) const { return StandardVideoCode(code); }

int CPSStreamConv::PackFrame(const SVFrameInfo& frame)
{
    // Only the standard program stream starts its streams by their times; the
    // variants keep their own ways.
    if (!TargetHas(m_targetType, kAlignsStreamStarts))
        return SV_InputFrame(m_packager, &frame);
    return HoldOrPack(frame, frame.frame_type != SV_FRAME_VIDEO ||
                                 (StandardVideoCode(frame.encodetype) && IsKeyFrameSubType(frame.frame_sub_type)));
}

int CPSStreamConv::SendAudio(const Lindqual::LQFrameInfo& frame, const SVFrameInfo& prepared, bool ownTimes)
{
    SVFrameInfo f = prepared;
    f.frame_pointer = frame.body;
    f.frame_size = frame.bodyLength > 0 ? static_cast<uint32_t>(frame.bodyLength) : 0;
    f.encodetype = frame.encodeType;
    f.samplespersec = frame.samplespersec;
    f.timestamp = static_cast<uint32_t>(frame.timestamp);
    f.channels = frame.channels;
    f.bitspersample = frame.bitspersample;
    if (ownTimes)
        f.sequence = static_cast<uint32_t>(frame.sequence);
    return PackFrame(f);
}

// PCM is encoded to G.711 A-law, G.711 at 8000 Hz stays as it is, G.711 at
// another rate is decoded and encoded again; 4 when that fails.
int CPSStreamConv::PrepareG711(Lindqual::LQFrameInfo& frame, TranscodeOutput& output, bool& unchanged)
{
    unchanged = false;
    if (!IsPcm(frame.encodeType) && frame.samplespersec == 8000) {
        unchanged = true;
        return 0;
    }
    SetG711Settings(m_transcoder, false);
    const int r = IsPcm(frame.encodeType) ? m_transcoder.EncodePcm(&frame, &output)
                                          : m_transcoder.Transcode(&frame, &output);
    if (r != 0)
        return ConvErrorInput;
    frame.samplespersec = 8000;
    return 0;
}

int CPSStreamConv::SendG711(Lindqual::LQFrameInfo& frame, const SVFrameInfo& prepared, TranscodeOutput& output,
                            const ArrivingFields& arriving)
{
    bool unchanged = false;
    if (PrepareG711(frame, output, unchanged) != 0)
        return ConvErrorInput;
    if (unchanged)
        return SendAudio(frame, prepared, false);
    return SendTranscoded(frame, prepared, output, 0, &arriving);
}

int CPSStreamConv::ConvertAudio(Lindqual::LQFrameInfo& frame, SVFrameInfo& prepared)
{
    if (SequenceGap(m_previousAudioSequence, frame.sequence))
        prepared.status = 1;

    const int32_t code = frame.encodeType;
    // The gays and cdjf variants describe each re-encoded frame with what
    // arrived.
    ArrivingFields arriving{frame.channels, frame.bitspersample, frame.timestamp, 8000};
    TranscodeOutput output;
    std::memset(&output, 0, sizeof output);

    switch (m_targetType) {
    case ConvTargetPS:
    case ConvTargetQXPSFile:
    case ConvTargetQXPSStream:
        return CarryOrLayer2(frame, prepared);
    case ConvTargetGaysPS: {
        if (code == kG711A || IsPcm(code))
            return SendG711(frame, prepared, output, arriving);
        if (code == Media::Audio::kMp3 || code == Media::Audio::kG729)
            return SendAudio(frame, prepared, false);
        SetG711Settings(m_transcoder, false);
        const int t = m_transcoder.Transcode(&frame, &output);
        arriving.rate = frame.samplespersec;
        return SendTranscoded(frame, prepared, output, t, &arriving);
    }
    case ConvTargetGDPS:
        return SendAudio(frame, prepared, false);
    case ConvTargetCdjfPS: {
        if (code == kG711A || code == kG711U || code == kPcm16)
            return SendG711(frame, prepared, output, arriving);
        if (code == kAac || code == kMp2)
            return SendAudio(frame, prepared, false);
        return ConvErrorTarget;
    }
    default:
        return 0;
    }
}

}  // namespace Veltrane
}  // namespace Tavemo

