// What became of the frames of one conversion handle, and the verdict on the
// whole conversion drawn from it. The manager notes every frame once, where
// its fate is decided; the verdict is drawn when a caller asks.
#pragma once

#include <bitset>
#include <cstdint>
#include <vector>

#include "ConvOutcome.h"
#include "KeptRateWatch.h"
#include "LQFrameInfo.h"

namespace Tavemo {
namespace Veltrane {

// Audio frames a converter left out of a payload it carried in part: their
// sample rate or channels changed inside the payload, and the track states
// one configuration; the rate and channels of the first of them, and
// whether the track's own format came back after them in the payload.
struct ConvFormatTail {
    int64_t frames = 0;
    int32_t rate = 0;
    int32_t channels = 0;
    bool damaged = false;
    // Frames amid the payload's whole ones that damage left without a
    // header: the writer that cuts the payload into frames passes over them.
    int64_t damagedInside = 0;
};

class ConvTally {
public:
    // A frame the converter took, or that went out unchanged.
    void Converted(const Lindqual::LQFrameInfo& frame);
    // A frame the converter took as `frame` stands after it (re-encoded
    // audio holds the target's codec then), counted in its stream under the
    // codec the source gave it.
    void Converted(const Lindqual::LQFrameInfo& frame, int32_t sourceCodec);
    // A frame that went out as it is although its payload failed a check: in
    // the output and counted as converted, and named as written damaged.
    void ConvertedDamaged(const Lindqual::LQFrameInfo& frame);
    void ConvertedDamaged(const Lindqual::LQFrameInfo& frame, int32_t sourceCodec);
    // A frame the converter refused (any result but a failed write).
    void Refused(const Lindqual::LQFrameInfo& frame);
    // A frame of another codec than its stream began with in the output:
    // the writer keeps a stream's first codec, and this part of the stream
    // is named as not carried, with its own codec.
    void CodecChanged(const Lindqual::LQFrameInfo& frame);
    // A frame of a stream the target leaves out: a video stream beside the
    // one every target carries, an audio track beside the one a target of
    // one audio track carries.
    void OtherTrack(const Lindqual::LQFrameInfo& frame);
    // A parser's mark of a frame of a program the source multiplexes beside
    // the one converted (FRAME_LEFT_OUT_MARK): its codec frames are counted
    // as left out, under its program, kind, track and codec.
    void OtherProgram(const Lindqual::LQFrameInfo& mark);
    // An audio frame whose sample rate or channel count its track cannot take
    // (kConvAudioFormatChanged). A few such frames after which the track's
    // own format comes back were no change: damage changed their headers,
    // and they count as damaged frames of the track.
    void FormatChanged(const Lindqual::LQFrameInfo& frame);
    // The frames a converter cut off the payload of `frame` (taken, and
    // counted as converted, without them) because their sample rate or
    // channels differ from the track's. Where the track's own format came
    // back after them in the payload, or comes back with the next few
    // frames, damage changed their headers: they count as damaged frames.
    // Otherwise the track's format changed there, as FormatChanged counts.
    void FormatChangedInside(const Lindqual::LQFrameInfo& frame, const ConvFormatTail& tail);
    // A frame the converter answered `result` (not 0) for: refused, of
    // another track, or of a format its track cannot take.
    void NotTaken(const Lindqual::LQFrameInfo& frame, int result);
    // A frame that could not be used before it reached the converter:
    // damaged, undecryptable, failing the key check, or no frame of any kind
    // (the unparsed end of a source). A parser's mark of lost data
    // (FRAME_LOST_MARK: `lostFrames` frames of the stream its frame type,
    // track (`macurchannel`) and encode type name) counts as frames missing
    // from the source.
    void Damaged(const Lindqual::LQFrameInfo* frame);
    // A mark of a part of the source the parser does not read
    // (FRAME_UNREAD_MARK): the part, and the frames of its stream in it.
    void NotRead(const Lindqual::LQFrameInfo& mark);
    // A frame that the end of the source cut short.
    void Cut() { ++m_cut; }
    // An error that makes the run fail: a failed write, a key mismatch, no
    // memory. The per-frame answers (the parser refused a block, a codec not
    // carried) are not errors of the run: their frames are counted.
    void NoteError(int code);

    // Frames the writers dropped after the converter had taken them, per kind,
    // as the converter counted them; pictures before a stream's first key
    // picture, for instance. And the pictures a writer that keeps one rate
    // shows later than their time.
    struct WriterDrops {
        int64_t frames[2] = {0, 0};
        ConvLatePictures late;
    };
    // videoTarget: the target holds nothing without pictures (MP4, FLV, AVI, ASF).
    ConvOutcome Judge(bool videoTarget, const WriterDrops& drops) const;

    // Parser frames that reached the output (of any kind), and parser frames
    // that could not be used, over the handle's life.
    int64_t FramesConverted() const { return m_framesConverted; }
    int64_t FramesSkipped() const { return m_framesSkipped; }

    // Frames of a kind in the counting of the outcome: one for video and
    // other kinds, the MPEG audio, ADTS or AC-3 frames an audio frame holds,
    // the frames a mark of lost data stands for.
    static int64_t FramesIn(const Lindqual::LQFrameInfo& frame);

private:
    // The frames of one codec of one stream (kind and track).
    struct CodecRow {
        int kind;  // 0 video, 1 audio
        int32_t track;
        int32_t codec;
        int32_t program;  // a program left out; 0 for the one converted
        int64_t converted;
        int64_t refused;
        int64_t damaged;
        int64_t missing;
        int64_t leftOut;
        int64_t damagedWritten;  // among `converted`
        int64_t notRead;
        bool keyRefused;         // a key picture of it was refused
        bool changed;            // refused as a codec the stream changed to
    };
    CodecRow& Row(const Lindqual::LQFrameInfo& frame);
    CodecRow& Row(const Lindqual::LQFrameInfo& frame, int32_t codec, int32_t program = 0);
    // A frame of its track's own format taken: the frames of another format
    // just before it were damaged where they were few.
    void FormatKept(const Lindqual::LQFrameInfo& frame);
    // Frames of another format than their track's (the first of them of
    // `rate` and `channels`) left out: counted as such, and as part of the
    // run that FormatKept judges.
    void FormatRun(int32_t track, int64_t frames, int32_t rate, int32_t channels);
    // The row's codec is one the target took none of, a stream it does not
    // carry (see Judge).
    static bool NotCarried(const std::vector<CodecRow>& rows, const CodecRow& row);
    // The per-stream part of the outcome: the rows of each stream that lost
    // frames, merged, with the writers' drops given to the kind's stream
    // that converted most.
    static void NameStreams(ConvOutcome& o, const std::vector<CodecRow>& rows, const WriterDrops& drops);

    std::vector<CodecRow> m_codecs;
    int64_t m_damagedOther = 0;  // frames of no known kind
    int64_t m_convertedOther = 0;
    int64_t m_framesConverted = 0;
    int64_t m_framesSkipped = 0;
    int64_t m_cut = 0;
    int64_t m_notReadParts = 0;
    int64_t m_notReadOther = 0;
    int32_t m_lastNotReadPart = -1;
    // Per kind (video, audio): the streams left out, the codec of the first.
    std::bitset<256> m_otherTracks[2];
    int32_t m_otherTrackCodec[2] = {-1, -1};
    std::vector<int32_t> m_otherPrograms;
    int64_t m_formatChanged = 0;
    int32_t m_formatChangedRate = 0;
    int32_t m_formatChangedChannels = 0;
    int64_t m_formatRun = 0;  // frames of another format since the track's own last came
    int32_t m_formatRunTrack = -1;
    int32_t m_error = 0;
};

}  // namespace Veltrane
}  // namespace Tavemo
