#include "ConvTally.h"

#include <algorithm>

#include "ConvAudioCodes.h"
#include "IStreamConv.h"
#include "MediaVocabulary.h"
#include "VeltraneTypes.h"

namespace Tavemo {
namespace Veltrane {

namespace {

constexpr int kOtherKind = 2;

// Frames of another sample rate or channel count (about a tenth of a second
// of AAC) that the track's own format follows were damage, not a change.
constexpr int64_t kDamagedFormatRun = 4;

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
    // stream's clock tells; one where the parser could not tell. A mark of a
    // frame of a program left out tells its codec frames.
    if (frame.validity == Lindqual::FRAME_LOST_MARK || frame.validity == Lindqual::FRAME_LEFT_OUT_MARK)
        return std::max<int64_t>(frame.lostFrames, 1);
    // A PES packet of MPEG audio, AAC or AC-3 usually holds several codec
    // frames; players and ffprobe count those.
    if (frame.frameType != Media::kFrameAudio)
        return 1;
    return AudioFramesIn(frame.encodeType, frame.body, frame.bodyLength, frame.samplespersec);
}

ConvTally::CodecRow& ConvTally::Row(const Lindqual::LQFrameInfo& frame) { return Row(frame, frame.encodeType); }

ConvTally::CodecRow& ConvTally::Row(const Lindqual::LQFrameInfo& frame, int32_t codec, int32_t program)
{
    const int kind = KindOf(frame);
    const int32_t track = frame.macurchannel;
    for (CodecRow& row : m_codecs)
        if (row.kind == kind && row.track == track && row.codec == codec && row.program == program)
            return row;
    m_codecs.push_back({kind, track, codec, program, 0, 0, 0, 0, 0, 0, 0, false, false});
    return m_codecs.back();
}

void ConvTally::FormatKept(const Lindqual::LQFrameInfo& frame)
{
    if (m_formatRun == 0 || KindOf(frame) != 1 || frame.macurchannel != m_formatRunTrack)
        return;
    if (m_formatRun <= kDamagedFormatRun) {
        m_formatChanged -= m_formatRun;
        Row(frame).damaged += m_formatRun;
        if (m_formatChanged == 0)
            m_formatChangedRate = m_formatChangedChannels = 0;
    }
    m_formatRun = 0;
}

void ConvTally::Converted(const Lindqual::LQFrameInfo& frame) { Converted(frame, frame.encodeType); }

void ConvTally::Converted(const Lindqual::LQFrameInfo& frame, int32_t sourceCodec)
{
    ++m_framesConverted;
    FormatKept(frame);
    if (KindOf(frame) == kOtherKind)
        ++m_convertedOther;
    else
        Row(frame, sourceCodec).converted += FramesIn(frame);
}

void ConvTally::ConvertedDamaged(const Lindqual::LQFrameInfo& frame) { ConvertedDamaged(frame, frame.encodeType); }

void ConvTally::ConvertedDamaged(const Lindqual::LQFrameInfo& frame, int32_t sourceCodec)
{
    ++m_framesConverted;
    FormatKept(frame);
    if (KindOf(frame) == kOtherKind) {
        ++m_damagedOther;
        return;
    }
    CodecRow& row = Row(frame, sourceCodec);
    const int64_t n = FramesIn(frame);
    row.converted += n;
    row.damagedWritten += n;
}

void ConvTally::Refused(const Lindqual::LQFrameInfo& frame)
{
    ++m_framesSkipped;
    const int kind = KindOf(frame);
    if (kind == kOtherKind) {
        ++m_damagedOther;
        return;
    }
    CodecRow& row = Row(frame);
    row.refused += FramesIn(frame);
    if (kind == 0 && Media::IsKeyPictureOrMvqKey(frame.subType))
        row.keyRefused = true;
}

void ConvTally::CodecChanged(const Lindqual::LQFrameInfo& frame)
{
    Refused(frame);
    if (KindOf(frame) != kOtherKind)
        Row(frame).changed = true;
}

void ConvTally::OtherTrack(const Lindqual::LQFrameInfo& frame)
{
    ++m_framesSkipped;
    const int kind = KindOf(frame);
    if (kind == kOtherKind) {
        ++m_damagedOther;
        return;
    }
    if (m_otherTracks[kind].none())
        m_otherTrackCodec[kind] = frame.encodeType;
    m_otherTracks[kind].set(static_cast<uint8_t>(frame.macurchannel));
    Row(frame).leftOut += FramesIn(frame);
}

void ConvTally::OtherProgram(const Lindqual::LQFrameInfo& mark)
{
    ++m_framesSkipped;
    const int kind = KindOf(mark);
    if (kind == kOtherKind)
        return;
    // A multiplex numbers its programs from 1; a mark that names none still
    // counts apart from the program converted.
    const int32_t program = std::max<int32_t>(mark.programnumber, 1);
    if (std::find(m_otherPrograms.begin(), m_otherPrograms.end(), program) == m_otherPrograms.end())
        m_otherPrograms.push_back(program);
    Row(mark, mark.encodeType, program).leftOut += FramesIn(mark);
}

void ConvTally::FormatChanged(const Lindqual::LQFrameInfo& frame)
{
    ++m_framesSkipped;
    FormatRun(frame.macurchannel, FramesIn(frame), frame.samplespersec, frame.channels);
}

void ConvTally::FormatChangedInside(const Lindqual::LQFrameInfo& frame, const ConvFormatTail& tail)
{
    if (KindOf(frame) != 1)
        return;
    Row(frame).damaged += tail.damagedInside;
    if (tail.frames <= 0)
        return;
    if (tail.damaged) {
        Row(frame).damaged += tail.frames;
        return;
    }
    FormatRun(frame.macurchannel, tail.frames, tail.rate, tail.channels);
}

void ConvTally::FormatRun(int32_t track, int64_t frames, int32_t rate, int32_t channels)
{
    if (m_formatChanged == 0) {
        m_formatChangedRate = rate;
        m_formatChangedChannels = channels;
    }
    m_formatChanged += frames;
    if (m_formatRunTrack != track)
        m_formatRun = 0;
    m_formatRun += frames;
    m_formatRunTrack = track;
}

void ConvTally::NotTaken(const Lindqual::LQFrameInfo& frame, int result)
{
    if (result == kConvOtherAudioTrack)
        OtherTrack(frame);
    else if (result == kConvAudioFormatChanged)
        FormatChanged(frame);
    else if (result == kConvCodecChanged)
        CodecChanged(frame);
    else
        Refused(frame);
}

void ConvTally::Damaged(const Lindqual::LQFrameInfo* frame)
{
    ++m_framesSkipped;
    if (!frame || KindOf(*frame) == kOtherKind) {
        m_damagedOther += frame ? FramesIn(*frame) : 1;
        return;
    }
    CodecRow& row = Row(*frame);
    (frame->validity == Lindqual::FRAME_LOST_MARK ? row.missing : row.damaged) += FramesIn(*frame);
}

void ConvTally::NotRead(const Lindqual::LQFrameInfo& mark)
{
    // The marks of one part follow one another and share its number.
    if (m_notReadParts == 0 || mark.sequence != m_lastNotReadPart)
        ++m_notReadParts;
    m_lastNotReadPart = mark.sequence;
    const int64_t frames = std::max<int64_t>(mark.lostFrames, 0);
    if (KindOf(mark) == kOtherKind)
        m_notReadOther += frames;
    else
        Row(mark).notRead += frames;
}

void ConvTally::NoteError(int code)
{
    if (m_error == 0 && code != 0 && code != ConvErrorInput && code != ConvErrorTarget)
        m_error = code;
}

bool ConvTally::NotCarried(const std::vector<CodecRow>& rows, const CodecRow& row)
{
    // A codec of which the target took nothing is a stream it does not
    // carry. Pictures count so only once a key picture was refused:
    // pictures that cannot start a stream are damaged ones, whatever
    // their codec. Frames of a codec this program does not know (0) are
    // a stream of their own only when nothing of their kind converted;
    // beside a known codec they are damaged frames of that stream.
    int64_t codecConverted = 0;
    int64_t kindConverted = 0;
    for (const CodecRow& other : rows) {
        if (other.kind != row.kind)
            continue;
        kindConverted += other.converted;
        if (other.codec == row.codec)
            codecConverted += other.converted;
    }
    if (row.changed)
        return true;
    return codecConverted == 0 && (row.codec != 0 || kindConverted == 0) && (row.kind == 1 || row.keyRefused);
}

void ConvTally::NameStreams(ConvOutcome& o, const std::vector<CodecRow>& rows, const WriterDrops& drops)
{
    // One row per stream; frames of a codec not known here belong to the
    // stream of that kind and track. A stream that changed its codec to one
    // the target does not carry (AAC, then MPEG audio on one PID) names
    // that part apart, with its own codec.
    struct Stream {
        CodecRow row;
        bool apart;  // the frames of a codec the target does not carry
    };
    std::vector<Stream> streams;
    for (const CodecRow& row : rows) {
        const bool apart = row.refused > 0 && NotCarried(rows, row);
        auto same = std::find_if(streams.begin(), streams.end(), [&](const Stream& s) {
            return s.row.kind == row.kind && s.row.track == row.track && s.row.program == row.program &&
                   (s.apart == apart || row.codec == 0);
        });
        if (same == streams.end()) {
            streams.push_back({row, apart});
            continue;
        }
        CodecRow& merged = same->row;
        if (merged.codec == 0 || (row.codec != 0 && row.converted > merged.converted))
            merged.codec = row.codec;
        merged.converted += row.converted;
        merged.refused += row.refused;
        merged.damaged += row.damaged;
        merged.missing += row.missing;
        merged.leftOut += row.leftOut;
        merged.damagedWritten += row.damagedWritten;
        merged.notRead += row.notRead;
        merged.changed = merged.changed || row.changed;
    }
    // The program converted first, then the programs left out by their
    // numbers; in each, pictures first, then sound, each in the order its
    // streams came.
    std::stable_sort(streams.begin(), streams.end(), [](const Stream& a, const Stream& b) {
        return a.row.program != b.row.program ? a.row.program < b.row.program : a.row.kind < b.row.kind;
    });
    for (int kind = 0; kind < 2; ++kind) {
        CodecRow* most = nullptr;
        for (Stream& s : streams)
            if (s.row.kind == kind && (!most || s.row.converted > most->converted))
                most = &s.row;
        if (most)
            most->damaged += std::min(std::max<int64_t>(drops.frames[kind], 0), most->converted);
    }
    int named = 0;
    for (const Stream& stream : streams) {
        const CodecRow& s = stream.row;
        // Refused frames are the stream's own refusal (not carried) where
        // the kind's totals say so.
        const bool notCarried = s.refused > 0 && o.notCarried[s.kind] > 0 && (s.converted == 0 || stream.apart);
        ConvStreamOutcome out;
        out.kind = s.kind;
        out.track = s.track;
        out.program = s.program;
        out.codec = s.codec;
        out.missing = s.missing;
        out.damaged = s.damaged + (notCarried ? 0 : s.refused);
        out.notCarried = notCarried ? s.refused : 0;
        out.leftOut = s.leftOut;
        out.damagedWritten = s.damagedWritten;
        out.notRead = s.notRead;
        out.codecChanged = notCarried && s.changed ? 1 : 0;
        if ((out.Lost() > 0 || out.damagedWritten > 0) && named < kConvOutcomeStreams)
            o.streams[named++] = out;
    }
}

ConvOutcome ConvTally::Judge(bool videoTarget, const WriterDrops& drops) const
{
    ConvOutcome o;
    o.damagedOther = m_damagedOther;
    o.cut = m_cut;
    o.notReadParts = m_notReadParts;
    o.notReadOther = m_notReadOther;
    for (int kind = 0; kind < 2; ++kind) {
        o.otherTracks[kind] = static_cast<int64_t>(m_otherTracks[kind].count());
        o.otherTrackCodec[kind] = m_otherTrackCodec[kind];
    }
    o.otherPrograms = static_cast<int64_t>(m_otherPrograms.size());
    o.formatChanged = m_formatChanged;
    o.formatChangedRate = m_formatChangedRate;
    o.formatChangedChannels = m_formatChangedChannels;
    for (const CodecRow& row : m_codecs) {
        o.converted[row.kind] += row.converted;
        o.damaged[row.kind] += row.damaged;
        o.missing[row.kind] += row.missing;
        (row.program == 0 ? o.otherTrackFrames : o.otherProgramFrames)[row.kind] += row.leftOut;
        o.damagedWritten[row.kind] += row.damagedWritten;
        o.notRead[row.kind] += row.notRead;
    }
    for (const CodecRow& row : m_codecs) {
        if (!NotCarried(m_codecs, row)) {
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
    NameStreams(o, m_codecs, drops);
    if (drops.late.pictures > 0) {
        o.latePictures = drops.late.pictures;
        o.lateMs = drops.late.mostMs;
        o.lateRateNum = static_cast<int32_t>(drops.late.rate.num);
        o.lateRateDen = static_cast<int32_t>(drops.late.rate.den);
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
    // Nothing read but the movie box of a fragmented file (an empty one).
    if (nothing && o.notReadParts > 0)
        return decide(ConvVerdictFailed, ConvCauseNotRead);
    // A target that holds nothing without pictures got none, from a source
    // that gave frames (audio alone, or pictures none of which could be used).
    const int64_t media = o.converted[1] + o.notCarried[1] + o.damaged[0] + o.damaged[1] + o.missing[0] + o.missing[1];
    if (videoTarget && o.converted[0] == 0 && (!nothing || media > 0))
        return decide(ConvVerdictFailed, ConvCauseNoPicture);
    if (nothing)
        return decide(ConvVerdictFailed, o.notCarried[1] > 0 ? ConvCauseNotCarried : ConvCauseUnreadable);
    if (o.notCarried[0] + o.notCarried[1] + o.otherTrackFrames[0] + o.otherTrackFrames[1] + o.otherProgramFrames[0] +
            o.otherProgramFrames[1] + o.formatChanged >
        0)
        return decide(ConvVerdictLosses, ConvCauseNotCarried);
    // A part not read is a loss even where its header counts no frame.
    if (o.notReadParts > 0)
        return decide(ConvVerdictLosses, ConvCauseNotRead);
    if (o.Lost() > 0)
        return decide(ConvVerdictLosses, ConvCauseDamaged);
    // Nothing lost, but the output holds frames that play with damage.
    if (o.damagedWritten[0] + o.damagedWritten[1] > 0)
        return decide(ConvVerdictLosses, ConvCauseDamagedWritten);
    if (o.latePictures > 0)
        return decide(ConvVerdictLosses, ConvCauseLate);
    return decide(ConvVerdictFinished, ConvCauseNone);
}

}  // namespace Veltrane
}  // namespace Tavemo
