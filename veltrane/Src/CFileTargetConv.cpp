/*
 * Restamps each incoming frame against a common time origin and feeds it to the packager, while
 * the packager's blocks leave through OnOutput. Pictures are mapped and sent here; sound goes to
 * the derived class's ConvertAudio, which can answer through SendCarriedAudio or SendOutput. An
 * output has to be chosen before blocks appear, or they have no sink.
 */
#include "CFileTargetConv.h"

#include <algorithm>

#include "ConvAudioSettings.h"
#include "ConvFrameMapping.h"
#include "ConvTargets.h"
#include "DecodeTimeLine.h"
#include "MediaVocabulary.h"

namespace Tavemo {
namespace Veltrane {

CFileTargetConv::CFileTargetConv(int targetType, bool noSinkFails)
    : CStreamConvBase(targetType, PackageKindOf(targetType), false), m_noSinkFails(noSinkFails)
{
}

int CFileTargetConv::SetOutput(const char* path, int)
{
    return StartOwnFile(path);
}

int CFileTargetConv::SetOutput(const ConvHandleEntry* entry, int)
{
    return StartEntryOutput(entry);
}

int CFileTargetConv::Finish()
{
    return FinishOwnFile();
}

void CFileTargetConv::DrainAudio()
{
    DrainTranscoder(m_transcoder, [this](const Lindqual::LQFrameInfo& frame, const TranscodeOutput& output) {
        SendOutput(frame, output, 0, true);
    });
}

int CFileTargetConv::SendCarriedAudio(const Lindqual::LQFrameInfo& frame, int encodeType)
{
    SVFrameInfo f = NewFrameInfo();
    MapAudioFrame(frame, f);
    // A negative code keeps the one MapAudioFrame chose.
    if (encodeType >= 0)
        f.encodetype = encodeType;
    f.timestamp = SinceOrigin(frame.timestamp, m_timeOrigin);
    f.stamps_from_start = 1;
    return SV_InputFrame(m_packager, &f);
}

int CFileTargetConv::SendOutput(const Lindqual::LQFrameInfo& frame, const TranscodeOutput& output, int fallback,
                                bool reencoded)
{
    // The transcoder is passed only for frames it made; carried frames have no encoder clock to be
    // timed by.
    return SendTranscodedFrames(m_packager, frame, output, fallback, m_timeOrigin,
                                reencoded ? &m_transcoder : nullptr);
}

int CFileTargetConv::StreamConv(uint8_t*, int*, Lindqual::LQFrameInfo* frame)
{
    if (!frame || !m_packager)
        return 0;
    BeginCall();
    // Both kinds of frame subtract this origin, so it must be taken before either is stamped.
    TakeTimeOrigin(*frame);
    if (frame->frameType == Media::kFrameVideo) {
        SVFrameInfo f = NewFrameInfo();
        MapVideoFrame(*frame, f);
        f.timestamp = SinceOrigin(frame->timestamp, m_timeOrigin);
        f.stamps_from_start = 1;
        if (m_decodingTimesOnly && frame->timestamp != 0) {
            const int64_t shown = frame->timestamp;
            const bool key = Media::IsKeyPictureOrMvqKey(frame->subType);
            // Key pictures carry the parameter sets that state the depth.
            const int depth = key ? StatedReorderDepth(frame->body, frame->bodyLength, frame->encodeType) : -1;
            // The proposed decoding time is the shown time less its offset, a negative offset
            // counting as 0: shown 1000 with offset 80 proposes 920. If Place answers 900, the
            // offset becomes 100, so the shown time itself never moves.
            const int64_t placed = m_places.Place(shown, shown - std::max(frame->compositionOffset, 0), depth);
            f.composition_offset = static_cast<int32_t>(shown - placed);
        }
        // Set before the picture is handed on, so it also holds the offset of one that is then
        // refused.
        m_writtenOffset = f.composition_offset;
        // Video the writer does not carry counts as lost. The stream targets
        // may hold pictures back; the file targets put each one out at once.
        if (TargetHas(m_targetType, kEntrySink))
            return EndCall(SV_InputFrame(m_packager, &f));
        if (m_firstVideoCodecOnly && OtherThanFirstCodec(0, 0, frame->encodeType))
            return EndCall(kConvCodecChanged);
        const int result = InputPicture(f);
        // The codec is noted only after a key picture went in with result 0, so a refused one does
        // not settle it.
        if (m_firstVideoCodecOnly && result == 0 && Media::IsKeyPicture(frame->subType))
            StartedWith(0, 0, frame->encodeType);
        return EndCall(result);
    }
    if (frame->frameType == Media::kFrameAudio)
        return EndCall(ConvertAudio(*frame));
    return EndCall(0);
}

void CFileTargetConv::OnOutput(const SVOutputData& block, const SVOutputInfo*)
{
    // The two callbacks are not interchangeable: a stream target ignores an offset callback and a
    // file target a data callback. Without its own callback either falls back to the own file, and
    // with no file open the block is dropped, failing the call only if m_noSinkFails is set.
    const bool stream = TargetHas(m_targetType, kEntrySink);
    if (stream && m_dataCallback)
        m_dataCallback(block.data, static_cast<int>(block.length), m_user);
    else if (!stream && m_offsetCallback)
        m_offsetCallback(block.data, static_cast<int>(block.length), block.offset,
                         static_cast<int64_t>(block.offset_type), m_user);
    else if (m_file.isOpen())
        WriteOwnFile(block);
    else if (m_noSinkFails)
        MarkWriteFailed();
}

}  // namespace Veltrane
}  // namespace Tavemo
