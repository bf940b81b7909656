#include "ConvTally.h"

#include <algorithm>

#include "ConvAudioCodes.h"
#include "MediaVocabulary.h"
#include "VeltraneTypes.h"

namespace Tavemo {
namespace Veltrane {

namespace {

constexpr int kOtherKind = 2;

int KindOf(const Lindqual::LQFrameInfo& frame)
{
    if (frame.frameType == Media::kFrameVideo)
        return 0;
    if (frame.frameType == Media::kFrameAudio)
        return 1;
    return kOtherKind;
}

}  // namespace

int64_t ConvTally::FramesIn(const Lindqual::LQFrameInfo& frame)
{
    // A mark of lost data tells how many frames were lost there, as the
    // stream's clock tells; one where the parser could not tell.
    if (frame.validity == Lindqual::FRAME_LOST_MARK)
        return std::max<int64_t>(frame.lostFrames, 1);
    // A PES packet of MPEG audio, AAC or AC-3 usually holds several codec
    // frames; players and ffprobe count those.
    if (frame.frameType != Media::kFrameAudio)
        return 1;
    return AudioFramesIn(frame.encodeType, frame.body, frame.bodyLength, frame.samplespersec);
}

ConvTally::CodecRow& ConvTally::Row(int kind, int32_t codec)
{
    for (CodecRow& row : m_codecs)
        if (row.kind == kind && row.codec == codec)
            return row;
    m_codecs.push_back({kind, codec, 0, 0, false});
    return m_codecs.back();
}

void ConvTally::Converted(const Lindqual::LQFrameInfo& frame)
{
    ++m_framesConverted;
    const int kind = KindOf(frame);
    if (kind == kOtherKind)
        ++m_convertedOther;
    else
        Row(kind, frame.encodeType).converted += FramesIn(frame);
}

void ConvTally::Refused(const Lindqual::LQFrameInfo& frame)
{
    ++m_framesSkipped;
    const int kind = KindOf(frame);
    if (kind == kOtherKind) {
        ++m_damaged[kOtherKind];
        return;
    }
    CodecRow& row = Row(kind, frame.encodeType);
    row.refused += FramesIn(frame);
    if (kind == 0 && Media::IsKeyPictureOrMvqKey(frame.subType))
        row.keyRefused = true;
}

void ConvTally::OtherTrack(const Lindqual::LQFrameInfo& frame)
{
    ++m_framesSkipped;
    if (m_otherTrackFrames == 0)
        m_otherTrackCodec = frame.encodeType;
    m_otherTrackFrames += FramesIn(frame);
    m_otherTracks.set(static_cast<uint8_t>(frame.macurchannel));
}

void ConvTally::Damaged(const Lindqual::LQFrameInfo* frame)
{
    ++m_framesSkipped;
    m_damaged[frame ? KindOf(*frame) : kOtherKind] += frame ? FramesIn(*frame) : 1;
}

void ConvTally::NoteError(int code)
{
    if (m_error == 0 && code != 0 && code != ConvErrorInput && code != ConvErrorTarget)
        m_error = code;
}

ConvOutcome ConvTally::Judge(bool videoTarget, const WriterDrops& drops) const
{
    ConvOutcome o;
    o.damaged[0] = m_damaged[0];
    o.damaged[1] = m_damaged[1];
    o.damagedOther = m_damaged[kOtherKind];
    o.cut = m_cut;
    o.otherTrackFrames = m_otherTrackFrames;
    o.otherTracks = static_cast<int64_t>(m_otherTracks.count());
    o.otherTrackCodec = m_otherTrackCodec;
    for (const CodecRow& row : m_codecs)
        o.converted[row.kind] += row.converted;
    for (const CodecRow& row : m_codecs) {
        // A codec of which the target took nothing is a stream it does not
        // carry. Pictures count so only once a key picture was refused:
        // pictures that cannot start a stream are damaged ones, whatever
        // their codec. Frames of a codec this program does not know (0) are
        // a stream of their own only when nothing of their kind converted;
        // beside a known codec they are damaged frames of that stream.
        const bool notCarried = row.converted == 0 && (row.codec != 0 || o.converted[row.kind] == 0) &&
                                (row.kind == 1 || row.keyRefused);
        if (!notCarried) {
            o.damaged[row.kind] += row.refused;
        } else if (row.refused > 0) {
            if (o.notCarried[row.kind] == 0)
                o.notCarriedCodec[row.kind] = row.codec;
            o.notCarried[row.kind] += row.refused;
        }
    }
    for (int kind = 0; kind < 2; ++kind) {
        const int64_t dropped = std::min(std::max<int64_t>(drops.frames[kind], 0), o.converted[kind]);
        o.converted[kind] -= dropped;
        o.damaged[kind] += dropped;
    }
    auto decide = [&o](int32_t verdict, int32_t cause) {
        o.verdict = verdict;
        o.cause = cause;
        return o;
    };
    if (m_error != 0) {
        o.error = m_error;
        return decide(ConvVerdictFailed, ConvCauseError);
    }
    const bool nothing = o.converted[0] + o.converted[1] + m_convertedOther == 0;
    if (nothing && o.notCarried[0] > 0)
        return decide(ConvVerdictFailed, ConvCauseNotCarried);
    // A target that holds nothing without pictures got none, from a source
    // that gave frames (audio alone, or pictures none of which could be used).
    const int64_t media = o.converted[1] + o.notCarried[1] + o.damaged[0] + o.damaged[1];
    if (videoTarget && o.converted[0] == 0 && (!nothing || media > 0))
        return decide(ConvVerdictFailed, ConvCauseNoPicture);
    if (nothing)
        return decide(ConvVerdictFailed, o.notCarried[1] > 0 ? ConvCauseNotCarried : ConvCauseUnreadable);
    if (o.notCarried[0] + o.notCarried[1] + o.otherTrackFrames > 0)
        return decide(ConvVerdictLosses, ConvCauseNotCarried);
    if (o.Lost() > 0)
        return decide(ConvVerdictLosses, ConvCauseDamaged);
    return decide(ConvVerdictFinished, ConvCauseNone);
}

}  // namespace Veltrane
}  // namespace Tavemo
