// The verdict on a whole conversion: computed once by the conversion library
// from what became of every frame, and read the same way by every caller
// (the program's conversion worker, remux-file) once the source has ended.
#pragma once

#include <cstdint>

#include "Component/TComPtr.h"

namespace Tavemo {
namespace Veltrane {

class IStreamToStream;
class IStreamToFile;
class IFileToFile;

// The numbers are remux-file's exit statuses.
enum ConvVerdict : int32_t {
    ConvVerdictFinished = 0,  // every frame converted (frames the end of the source cut short aside)
    ConvVerdictFailed = 1,    // nothing usable was written: the output is to be removed
    ConvVerdictLosses = 2,    // the output holds what could be converted; frames or whole streams were lost,
                              // or frames were written damaged
};

// What decided the verdict.
enum ConvCause : int32_t {
    ConvCauseNone = 0,
    ConvCauseUnreadable = 1,  // no frame could be read or used: a format not known here, or damaged throughout
    ConvCauseNotCarried = 2,  // a stream of a codec the target cannot hold (video is never re-encoded)
    ConvCauseNoPicture = 3,   // a target that holds nothing without video got no picture
    ConvCauseDamaged = 4,     // frames that could not be converted
    ConvCauseError = 5,       // the conversion met an error (`error`: 7 a write failed, 14 key mismatch, ...)
    ConvCauseDamagedWritten = 6,  // nothing lost, but frames were written with the damage their payload holds
    ConvCauseLate = 7,        // pictures shown later than their time: the target keeps one picture rate
    ConvCauseNotRead = 8,     // parts of the source this program does not read (an MP4 file's movie fragments)
};

// What became of the frames of one stream of the source (a video or audio
// track), for the streams that lost frames. Counted like the totals below.
struct ConvStreamOutcome {
    int32_t kind = -1;   // 0 video, 1 audio; -1: no stream in this place
    int32_t track = 0;   // its place among the source's streams of its kind (from 0)
    // The source's program it belongs to where that is one left out (its
    // program_number: a transport stream of several programs); 0 for a
    // stream of the program converted, whose `track` counts in it.
    int32_t program = 0;
    int32_t codec = -1;  // encode type (parser numbering); 0 a codec not known here
    int64_t missing = 0;     // frames of stretches missing from the source, or unreadable
    int64_t damaged = 0;     // frames there that could not be converted
    int64_t notCarried = 0;  // frames of a stream the target does not carry
    int64_t leftOut = 0;     // frames of a stream the target leaves out (it carries one of its kind, one program)
    int64_t damagedWritten = 0;  // frames written although damaged (in the output, not lost)
    int64_t notRead = 0;     // frames in parts of the source that are not read
    // 1: the frames not carried are of a codec the stream changed to; the
    // target keeps the codec the stream began with.
    int32_t codecChanged = 0;

    int64_t Lost() const { return missing + damaged + notCarried + leftOut + notRead; }
};

// The streams that lost frames, or had frames written damaged, an outcome
// names one by one: those of the program converted in the order they came,
// then those of the programs left out; the totals count the others too.
constexpr int kConvOutcomeStreams = 12;

// Frame counts are per kind, [0] video and [1] audio; audio is counted in
// codec frames (one MPEG audio, ADTS or AC-3 frame each, one parser frame
// for the other codecs).
struct ConvOutcome {
    int32_t verdict = ConvVerdictFailed;
    int32_t cause = ConvCauseUnreadable;
    int32_t error = 0;  // the ConvError behind ConvCauseError, else 0
    int64_t converted[2] = {0, 0};
    // Whole streams the target does not carry (and, for audio, cannot
    // re-encode to), with the encode type of the first (parser numbering).
    int64_t notCarried[2] = {0, 0};
    int32_t notCarriedCodec[2] = {-1, -1};
    // Frames that could not be converted: damaged, of a codec this program
    // does not know, or refused by the writer (a picture before the stream's
    // first key picture).
    int64_t damaged[2] = {0, 0};
    int64_t damagedOther = 0;  // frames of no known kind
    // Frames written as they are although their payload failed its check: a
    // key picture whose parameter sets are whole, which starts the pictures
    // after it (a decoder shows it with the damage). They are in the output
    // and among `converted`, not lost.
    int64_t damagedWritten[2] = {0, 0};
    // Frames lost with stretches of the source that are missing or could
    // not be read (a cut, bytes passed over, packets lost), as the streams'
    // clocks or the container's counts tell.
    int64_t missing[2] = {0, 0};
    // Frames of the streams a target leaves out, how many such streams there
    // were and the encode type of the first: [0] the video streams beside
    // the one every target carries, [1] the audio tracks beside the one a
    // target of one audio track carries.
    int64_t otherTrackFrames[2] = {0, 0};
    int64_t otherTracks[2] = {0, 0};
    int32_t otherTrackCodec[2] = {-1, -1};
    // Parts of the source that are not read (an MP4 file's movie fragments),
    // and the frames in them, per kind, as the parts' headers count them,
    // and those of tracks that are not read at all (of no kind here).
    int64_t notReadParts = 0;
    int64_t notRead[2] = {0, 0};
    int64_t notReadOther = 0;
    // The programs of the source a target leaves out (a transport stream
    // that multiplexes several: one is converted), and their frames per kind.
    int64_t otherPrograms = 0;
    int64_t otherProgramFrames[2] = {0, 0};
    // Frames that the end of the source cut short: left out, not counted as lost.
    int64_t cut = 0;
    // Pictures in the output that it shows later than their time, by more
    // than a viewer overlooks: the target keeps one picture rate for the
    // whole file (AVI), and the source's pictures came faster (a recorder
    // that raised its rate while recording). The most any was late, and the
    // rate kept (frames every den seconds).
    int64_t latePictures = 0;
    int64_t lateMs = 0;
    int32_t lateRateNum = 0;
    int32_t lateRateDen = 0;
    // Audio frames left out because their sample rate or channel count
    // differs from the first frames' of their track, in a target whose track
    // states one for all its frames (MP4, FLV, ASF, AVI): played by it they
    // would sound at a wrong speed. The rate and channels of the first.
    int64_t formatChanged = 0;
    int32_t formatChangedRate = 0;
    int32_t formatChangedChannels = 0;
    // Each stream that lost frames, with its own counts.
    ConvStreamOutcome streams[kConvOutcomeStreams];

    int64_t Lost() const
    {
        return notCarried[0] + notCarried[1] + otherTrackFrames[0] + otherTrackFrames[1] + otherProgramFrames[0] +
               otherProgramFrames[1] + formatChanged +
               damaged[0] + damaged[1] +
               damagedOther + missing[0] + missing[1] + notRead[0] + notRead[1] + notReadOther;
    }
};

// The outcome of a component's conversion, read once its source has ended:
// StreamToStream after setParam(kOptionFlush, 1), StreamToFile after close,
// FileToFile after stop. Before that it describes the frames so far. An
// empty pointer answers the outcome of a conversion that converted nothing.
ConvOutcome readConvOutcome(const Component::TComPtr<IStreamToStream>& conv);
ConvOutcome readConvOutcome(const Component::TComPtr<IStreamToFile>& conv);
ConvOutcome readConvOutcome(const Component::TComPtr<IFileToFile>& conv);

// getParam: the verdict alone (a ConvVerdict).
constexpr const char* kOptionVerdict = "verdict";

}  // namespace Veltrane
}  // namespace Tavemo
