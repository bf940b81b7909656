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

// Bytes of the AC-3 or E-AC-3 syncframe at p (ATSC A/52), 0 when none
// starts there: E-AC-3 (bsid 11 to 16) states its size in 16-bit words less
// one, AC-3 (bsid up to 8) gives a size code read per sample rate.
int64_t Ac3FrameLength(const uint8_t* p, int64_t left)
{
    if (left < 6 || p[0] != 0x0B || p[1] != 0x77)
        return 0;
    const int bsid = p[5] >> 3;
    if (bsid > 10 && bsid <= 16)
        return ((int64_t(p[2] & 0x07) << 8 | p[3]) + 1) * 2;
    const int fscod = p[4] >> 6;
    const int frmsizecod = p[4] & 0x3F;
    if (bsid > 8 || fscod == 3 || frmsizecod > 37)
        return 0;
    // Words per frame at 48, 44.1 and 32 kHz.
    static const uint16_t kWords[3][38] = {
        {64,  64,  80,  80,  96,  96,  112, 112, 128, 128, 160, 160, 192,  192,  224,  224,  256,  256,  320,
         320, 384, 384, 448, 448, 512, 512, 640, 640, 768, 768, 896, 896, 1024, 1024, 1152, 1152, 1280, 1280},
        {69,  70,  87,  88,  104, 105, 121, 122, 139, 140, 174, 175, 208,  209,  243,  244,  278,  279,  348,
         349, 417, 418, 487, 488, 557, 558, 696, 697, 835, 836, 975, 976, 1114, 1115, 1253, 1254, 1393, 1394},
        {96,  96,  120, 120, 144, 144, 168, 168, 192, 192, 240, 240, 288,  288,  336,  336,  384,  384,  480,
         480, 576, 576, 672, 672, 768, 768, 960, 960, 1152, 1152, 1344, 1344, 1536, 1536, 1728, 1728, 1920, 1920},
    };
    return int64_t(kWords[fscod][frmsizecod]) * 2;
}

}  // namespace

int64_t ConvTally::FramesIn(const Lindqual::LQFrameInfo& frame)
{
    if (frame.frameType != Media::kFrameAudio || !frame.body || frame.bodyLength <= 0)
        return 1;
    const int32_t code = frame.encodeType;
    int64_t count = 0;
    // A PES packet of MPEG audio, AAC or AC-3 usually holds several codec frames;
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
    } else if (code == Media::Audio::kAc3 || code == 0) {
        // AC-3, and E-AC-3, which has no encode type of ours.
        count = CountFrames(frame.body, frame.bodyLength, 6, &Ac3FrameLength);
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
    if (o.notCarried[0] + o.notCarried[1] > 0)
        return decide(ConvVerdictLosses, ConvCauseNotCarried);
    if (o.Lost() > 0)
        return decide(ConvVerdictLosses, ConvCauseDamaged);
    return decide(ConvVerdictFinished, ConvCauseNone);
}

}  // namespace Veltrane
}  // namespace Tavemo
