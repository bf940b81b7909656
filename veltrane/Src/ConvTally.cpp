#include "ConvTally.h"

#include <algorithm>

#include "ConvAudioCodes.h"
#include "MediaVocabulary.h"
#include "VeltraneTypes.h"
#include "codec/AdtsHeader.h"
#include "codec/MpegAudioHeader.h"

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

// Whole frames laid one after another from the start of the body, each
// length read from its header; 0 when the body does not start with one.
template <typename LengthAt>
int64_t CountFrames(const uint8_t* p, int64_t left, uint32_t headerLength, LengthAt lengthAt)
{
    int64_t count = 0;
    while (p && left >= headerLength) {
        const int64_t length = lengthAt(p, left);
        if (length < headerLength || length > left)
            break;
        ++count;
        p += length;
        left -= length;
    }
    return count;
}

}  // namespace

int64_t ConvTally::FramesIn(const Lindqual::LQFrameInfo& frame)
{
    if (frame.frameType != Media::kFrameAudio || !frame.body || frame.bodyLength <= 0)
        return 1;
    const int32_t code = frame.encodeType;
    int64_t count = 0;
    // A PES packet of MPEG audio or AAC usually holds several codec frames;
    // players and ffprobe count those.
    if (code == kMp2 || code == kMp3 || code == kMp3Alt) {
        count = CountFrames(frame.body, frame.bodyLength, Codec::kMpegAudioHeaderLength,
                            [](const uint8_t* p, int64_t left) -> int64_t {
                                Codec::MpegAudioHeader h;
                                if (!Codec::ReadMpegAudioHeader(p, static_cast<size_t>(left), &h))
                                    return 0;
                                return h.frameLength;
                            });
    } else if (code == kAac) {
        count = CountFrames(frame.body, frame.bodyLength, Codec::kAdtsHeaderLength,
                            [](const uint8_t* p, int64_t) -> int64_t {
                                return Codec::IsAdtsSync(p) ? Codec::AdtsFrameLengthAt(p) : 0;
                            });
    }
    return std::max<int64_t>(count, 1);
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
    if (o.converted[0] + o.converted[1] + m_convertedOther == 0)
        return decide(ConvVerdictFailed,
                      o.notCarried[0] + o.notCarried[1] > 0 ? ConvCauseNotCarried : ConvCauseUnreadable);
    if (videoTarget && o.converted[0] == 0)
        return decide(ConvVerdictFailed, ConvCauseNoPicture);
    if (o.notCarried[0] + o.notCarried[1] > 0)
        return decide(ConvVerdictLosses, ConvCauseNotCarried);
    if (o.Lost() > 0)
        return decide(ConvVerdictLosses, ConvCauseDamaged);
    return decide(ConvVerdictFinished, ConvCauseNone);
}

}  // namespace Veltrane
}  // namespace Tavemo
