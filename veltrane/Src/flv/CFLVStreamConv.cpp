/*
 * Turns audio frames into what FLV can hold and hands the finished blocks to whichever sink the
 * target uses. SetOutput attaches the sinks and then has the header written; frames follow through
 * ConvertAudio, and the packager's blocks come back through OnOutput. Streams announced beforehand
 * can be declared to the packager, so that the file's start already describes them.
 */
#include "flv/CFLVStreamConv.h"

#include <cstring>

#include "ConvAudioCodes.h"
#include "ConvAudioSettings.h"
#include "ConvFrameMapping.h"
#include "ConvHandleEntry.h"
#include "ConvTargets.h"

namespace Tavemo {
namespace Veltrane {

CFLVStreamConv::CFLVStreamConv(int targetType)
    : CFileTargetConv(targetType, true)
{
    m_gatherOwnFile = true;
}

int CFLVStreamConv::SetOutput(const ConvHandleEntry* entry, int)
{
    // The packager must exist already: this overload attaches sinks and does not create one.
    if (!m_packager)
        return -1;
    // The sinks are stored before the header is created, so that a header block reaching OnOutput
    // finds its receiver.
    if (entry && TargetHas(m_targetType, kEntrySink)) {
        m_dataCallback = entry->dataCallback;
        // A null offset callback keeps the earlier one, whereas the data callback is replaced even
        // by null.
        if (entry->offsetDataCallback)
            m_offsetCallback = entry->offsetDataCallback;
        m_user = entry->user;
    }
    SV_CreateHeader(m_packager, nullptr);
    return 0;
}

void CFLVStreamConv::SetParam(const char* name, int64_t value)
{
    m_transcoder.SetParam(name, value);
}

unsigned CFLVStreamConv::AnnounceStreams(const Lindqual::LQAnnouncedStreams& streams)
{
    if (!m_packager || !TargetHas(m_targetType, kDeclaresAnnounced))
        return 0;
    // Only AAC with a known rate and channel count is described to the packager. The answer below
    // does not depend on this: announced G.711 still returns kDeclaresAudio.
    if (streams.audioPresent && streams.audioEncodeType == kAac && streams.audioSamplesPerSec > 0 &&
        streams.audioChannels > 0) {
        SVHeaderInfo info;
        std::memset(&info, 0, sizeof info);
        info.size = sizeof info;
        info.ts_timestamp_base = -1;
        info.audio_present = 1;
        info.audio_encodetype = kAac;
        info.audio_samplespersec = streams.audioSamplesPerSec;
        info.audio_channels = streams.audioChannels;
        info.audio_bitspersample = 16;
        SV_CreateHeader(m_packager, &info);
    }
    return (streams.videoPresent ? kDeclaresVideo : 0u) | (streams.audioPresent ? kDeclaresAudio : 0u);
}

int CFLVStreamConv::ConvertAudio(Lindqual::LQFrameInfo& frame)
{
    if (!AcceptAudioChannel(frame))
        return kConvOtherAudioTrack;
    if (frame.samplespersec == 0 || frame.channels < 1)
        return ConvErrorInput;
    const int32_t code = frame.encodeType;
    // AAC is carried, so a change of its format within the stream is refused here; the other
    // codecs skip this check.
    if (code == kAac)
        return KeepsAudioFormat(frame) ? SendCarriedAudio(frame) : kConvAudioFormatChanged;
    if (IsLayer3Frame(code, frame.body, frame.bodyLength)) {
        // FLV carries MP3 (SoundFormat 2) as it is.
        return SendCarriedAudio(frame, kMp2);
    }
    TranscodeOutput output;
    std::memset(&output, 0, sizeof output);
    int result;
    if (code == kPcm8 || code == kPcm16) {
        result = m_transcoder.EncodePcm(&frame, &output);
    } else {
        // G.711 stays in its own law, brought to 8000 Hz mono.
        if (code == kG711A || code == kG711U)
            SetG711Settings(m_transcoder, code == kG711U);
        // A failed result is not returned at once; SendOutput receives it together with the
        // output.
        result = m_transcoder.Transcode(&frame, &output);
    }
    return SendOutput(frame, output, result, true);
}

void CFLVStreamConv::OnOutput(const SVOutputData& block, const SVOutputInfo*)
{
    // The plain file case is tested first, so it wins should a target have both properties. The
    // offset goes along with the block because the file's header is rewritten at the end.
    if (TargetHas(m_targetType, kPlainFile)) {
        if (m_offsetCallback)
            m_offsetCallback(block.data, static_cast<int>(block.length), block.offset,
                             static_cast<int64_t>(block.offset_type), m_user);
        else if (m_file.isOpen())
            WriteOwnFile(block);
        else
            MarkWriteFailed();
    } else if (TargetHas(m_targetType, kEntrySink)) {
        // This callback gets bytes and length but no offset, so its receiver can only take the
        // blocks in the order they come.
        if (m_dataCallback)
            m_dataCallback(block.data, static_cast<int>(block.length), m_user);
        else if (m_offsetCallback)
            m_offsetCallback(block.data, static_cast<int>(block.length), block.offset,
                             static_cast<int64_t>(block.offset_type), m_user);
        else
            MarkWriteFailed();
    } else {
        MarkWriteFailed();
    }
}

}  // namespace Veltrane
}  // namespace Tavemo
