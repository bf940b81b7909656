#include "TS/CTSStreamConv.h"

#include <cstring>

#include "ConvAudioCodes.h"
#include "ConvAudioSettings.h"
#include "ConvFrameMapping.h"
#include "ConvHandleEntry.h"
#include "ConvTargets.h"
#include "VTLog.h"
#include "CodecTable.h"

namespace Tavemo {
namespace Veltrane {

namespace {

// Video codecs the writer gives a stream type (MPEG-4 part 2, H.264, MPEG-2,
// H.265); frames of others are refused by it and never wait.
bool HasVideoStreamType(int32_t code)
{
    const Media::CodecDescriptor* codec = Media::FindCodec(Media::kFrameVideo, code);
    return codec && codec->tsStreamType != 0;
}

}  // namespace

CTSStreamConv::CTSStreamConv(int targetType)
    : CMpegStreamConv(targetType, {"ts-output.ts", true})
{
    if (PackageKindOf(targetType) < 0)
        VT_LOG_OBJ(Baskel::LOG_WARN, this, "ts type(%d) not support.\n", targetType);
}

int CTSStreamConv::SetOutput(const char* path, int mode)
{
    if (!path || !m_packager)
        return -1;
    if (mode != 1)
        return 0;
    return OpenOwnFile(path) ? 0 : -1;
}

int CTSStreamConv::SetOutput(const ConvHandleEntry* entry, int mode)
{
    if (!entry || !m_packager)
        return -1;
    TakeEntrySinks(entry, mode);
    return 0;
}

int CTSStreamConv::Finish()
{
    if (!m_packager)
        return -1;
    BeginCall();
    ReleaseHeld();
    DrainHeldAudio();
    ReleaseWaitingPictures();
    SV_CreateTailer(m_packager);
    // The file stays open for what may follow; what it buffers must reach
    // the disk now, or the finished stream is not whole.
    FlushOwnFile();
    return EndCall(0);
}

void CTSStreamConv::SetParam(const char* name, int64_t value)
{
    if (!name)
        return;
    if (std::strcmp(name, "package_ts_timestamp_base") == 0) {
        m_timestampBase = static_cast<uint32_t>(value);
        m_timestampBasePending = true;
    } else {
        CMpegStreamConv::SetParam(name, value);
    }
}

int64_t CTSStreamConv::GetParam(const char* name)
{
    if (name && std::strcmp(name, "package_ts_timestamp_base") == 0 && m_timestampBasePending)
        return static_cast<int64_t>(m_timestampBase);
    return -1;
}

int CTSStreamConv::ConvertFrame(Lindqual::LQFrameInfo& frame)
{
    BeginCall();
    int header;
    if (m_timestampBasePending) {
        // A new time base applies to the frames after it only.
        ReleaseHeld();
        ReleaseWaitingPictures();
        SVHeaderInfo info;
        std::memset(&info, 0, sizeof info);
        info.size = sizeof info;
        info.ts_timestamp_base = static_cast<int32_t>(m_timestampBase);
        m_timestampBasePending = false;
        header = SV_CreateHeader(m_packager, &info);
    } else {
        header = SV_CreateHeader(m_packager, nullptr);
    }
    if (header != 0)
        return EndCall(header);

    if (frame.frameType == Media::kFrameVideo) {
        SVFrameInfo f = NewFrameInfo();
        MapVideoFrame(frame, f);
        f.timestamp = TargetHas(m_targetType, kStampsNoTimes) ? 0 : static_cast<uint32_t>(frame.timestamp);
        f.sequence = static_cast<uint32_t>(frame.sequence);
        return EndCall(PackFrame(f) == 0 ? 0 : -1);
    }
    if (frame.frameType == Media::kFrameAudio) {
        const int result = ConvertAudioFrame(frame);
        // Audio the writer refuses ends the wait as well: the first program
        // map cannot list it. (Audio still in the encoder, and audio of a
        // track left out, keep the wait.)
        if (result != 0 && result != kConvOtherAudioTrack)
            ReleaseHeld();
        return EndCall(result);
    }
    return EndCall(0);
}

int CTSStreamConv::PackFrame(const SVFrameInfo& frame)
{
    // (The vendor kinds' tables are their own; the standard and CDJF targets
    // are finished at the end of the source, which releases what waits.)
    if (!TargetHas(m_targetType, kAlignsStreamStarts))
        return SV_InputFrame(m_packager, &frame);
    // Video waits, or ends the wait, from its first key frame on: the writer
    // drops the pictures before it.
    const bool video = frame.frame_type == SV_FRAME_VIDEO;
    return HoldOrPack(frame, !video || (HasVideoStreamType(frame.encodetype) && IsKeyFrameSubType(frame.frame_sub_type)));
}

bool CTSStreamConv::WriterTakesVideo(int32_t code) const { return HasVideoStreamType(code); }

void CTSStreamConv::BothKindsCame(const SVFrameInfo& first, const SVFrameInfo& other) { DeclareBoth(first, other); }

int CTSStreamConv::ConvertAudio(Lindqual::LQFrameInfo& frame, SVFrameInfo& prepared)
{
    // A sequence that jumps, forwards or backwards, marks a discontinuity.
    const uint32_t sequence = static_cast<uint32_t>(frame.sequence);
    if (m_previousAudioSequence != 0 && sequence - m_previousAudioSequence > 1)
        prepared.status = 1;
    m_previousAudioSequence = sequence;

    const int32_t code = frame.encodeType;
    const bool g711Target = TargetHas(m_targetType, kAudioAsG711);
    if (!g711Target)
        return CarryOrLayer2(frame, prepared);
    if (code == kAac || code == kMp2)
        return SendAudio(frame, prepared, false);
    if (IsG711(code) && frame.samplespersec == 8000)
        return SendAudio(frame, prepared, false);
    TranscodeOutput output;
    std::memset(&output, 0, sizeof output);
    SetG711Settings(m_transcoder, false);
    int t;
    if (IsPcm(code)) {
        if (m_transcoder.EncodePcm(&frame, &output) != 0)
            return ConvErrorInput;
        t = 0;
    } else if (IsG711(code)) {
        if (m_transcoder.Transcode(&frame, &output) != 0)
            return ConvErrorInput;
        t = 0;
    } else {
        t = m_transcoder.Transcode(&frame, &output);
    }
    if (IsPcm(code) || IsG711(code))
        frame.samplespersec = 8000;
    return SendTranscoded(frame, prepared, output, t, nullptr);
}

int32_t CTSStreamConv::AnnouncedAudioCode(const Lindqual::LQAnnouncedStreams& streams) const
{
    if (!TargetHas(m_targetType, kAudioAsG711))
        return CMpegStreamConv::AnnouncedAudioCode(streams);
    const int32_t code = streams.audioEncodeType;
    if (code == kAac || code == kMp2)
        return code;
    if (IsG711(code)) {
        // Kept at 8000 Hz, made A-law at any other rate: the rate must be told.
        if (streams.audioSamplesPerSec == 8000)
            return code;
        return streams.audioSamplesPerSec > 0 ? kG711A : 0;
    }
    return IsPcm(code) || CAudioTranscoder::Decodes(code) ? kG711A : 0;
}

int CTSStreamConv::SendAudio(const Lindqual::LQFrameInfo& frame, const SVFrameInfo& prepared, bool ownTimes)
{
    SVFrameInfo f = prepared;
    f.frame_pointer = frame.body;
    f.frame_size = frame.bodyLength > 0 ? static_cast<uint32_t>(frame.bodyLength) : 0;
    f.encodetype = frame.encodeType;
    f.samplespersec = frame.samplespersec;
    if (ownTimes) {
        // The stream's own times (none on the targets that stamp none);
        // channels and sample width stay 0, the writer reads them from the
        // audio headers.
        f.sequence = static_cast<uint32_t>(frame.sequence);
        f.timestamp = TargetHas(m_targetType, kStampsNoTimes) ? 0 : static_cast<uint32_t>(frame.timestamp);
    } else {
        f.channels = frame.channels;
        f.bitspersample = frame.bitspersample;
        f.matotalchannels = frame.matotalchannels;
        f.macurchannel = frame.macurchannel;
    }
    return PackFrame(f);
}

}  // namespace Veltrane
}  // namespace Tavemo
