// The names under which the components answer the fields of a conversion's
// outcome through getParam: one table for the manager that answers them, the
// components that keep them after their handle is closed, and the readers.
#pragma once

#include <iterator>
#include <string>
#include <vector>

#include "ConvOutcome.h"
#include "VeltraneTypes.h"

namespace Tavemo {
namespace Veltrane {

// Calls visit(name, field) for every field of the outcome.
template <typename Outcome, typename Visit>
void ForEachOutcomeField(Outcome& o, Visit&& visit)
{
    visit(kOptionVerdict, o.verdict);
    visit("verdict_cause", o.cause);
    visit("verdict_error", o.error);
    // In the two-element arrays index 0 is video and index 1 audio, the same numbering as the kind
    // of a ConvTally row.
    visit(kOptionVideoFramesConverted, o.converted[0]);
    visit(kOptionAudioFramesConverted, o.converted[1]);
    visit(kOptionVideoFramesRefused, o.notCarried[0]);
    visit(kOptionAudioFramesRefused, o.notCarried[1]);
    visit(kOptionVideoCodecRefused, o.notCarriedCodec[0]);
    visit(kOptionAudioCodecRefused, o.notCarriedCodec[1]);
    visit("video_frames_damaged", o.damaged[0]);
    visit("audio_frames_damaged", o.damaged[1]);
    // The name without a kind prefix holds the frames that were neither video nor audio.
    visit("frames_damaged", o.damagedOther);
    visit("video_frames_damaged_written", o.damagedWritten[0]);
    visit("audio_frames_damaged_written", o.damagedWritten[1]);
    visit(kOptionFramesCut, o.cut);
    // Here the audio side, index 1, comes before the video side, index 0, which follows under the
    // video stream names.
    visit(kOptionOtherTrackFrames, o.otherTrackFrames[1]);
    visit(kOptionOtherTracks, o.otherTracks[1]);
    visit(kOptionOtherTrackCodec, o.otherTrackCodec[1]);
    visit(kOptionOtherVideoStreamFrames, o.otherTrackFrames[0]);
    visit(kOptionOtherVideoStreams, o.otherTracks[0]);
    visit(kOptionOtherVideoStreamCodec, o.otherTrackCodec[0]);
    visit(kOptionOtherPrograms, o.otherPrograms);
    visit(kOptionOtherProgramVideoFrames, o.otherProgramFrames[0]);
    visit(kOptionOtherProgramAudioFrames, o.otherProgramFrames[1]);
    visit("video_frames_missing", o.missing[0]);
    visit("audio_frames_missing", o.missing[1]);
    visit("video_frames_late", o.latePictures);
    visit("video_late_ms", o.lateMs);
    // The rate travels as numerator and denominator because readers pass each value through an
    // int64_t, which would lose a fraction.
    visit("video_late_rate_num", o.lateRateNum);
    visit("video_late_rate_den", o.lateRateDen);
    // Counts parts, not frames: a part whose header tells no frames adds one here and nothing to
    // the frame counts below.
    visit("parts_not_read", o.notReadParts);
    visit("video_frames_not_read", o.notRead[0]);
    visit("audio_frames_not_read", o.notRead[1]);
    visit("frames_not_read", o.notReadOther);
    visit("audio_frames_format_changed", o.formatChanged);
    visit("audio_format_changed_rate", o.formatChangedRate);
    visit("audio_format_changed_channels", o.formatChangedChannels);
    // "stream0_kind", "stream0_track", ... for each stream named.
    static const char* const kStreamFields[] = {"kind",        "track",    "codec",           "missing",       "damaged",
                                                "not_carried", "left_out", "damaged_written", "codec_changed", "not_read",
                                                "program"};
    // Built on the first call of each instantiation and not changed afterwards, so the c_str()
    // pointers handed to visit stay valid after it returns.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (int i = 0; i < kConvOutcomeStreams; ++i)
            for (const char* field : kStreamFields)
                all.push_back("stream" + std::to_string(i) + "_" + field);
        return all;
    }();
    for (int i = 0; i < kConvOutcomeStreams; ++i) {
        // The names lie stream by stream, eleven to each: for i = 1 the block starts at index 11,
        // and name[3] is "stream1_missing".
        const std::string* name = &names[static_cast<size_t>(i) * std::size(kStreamFields)];
        // Slots are visited even where fewer streams lost frames; those hold their defaults.
        auto& s = o.streams[i];
        // The subscripts from here on follow the order of kStreamFields. A field inserted in the
        // middle of that list shifts the ones after it, and values would go out under the wrong
        // names unless these lines move too.
        visit(name[0].c_str(), s.kind);
        visit(name[1].c_str(), s.track);
        visit(name[2].c_str(), s.codec);
        visit(name[3].c_str(), s.missing);
        visit(name[4].c_str(), s.damaged);
        visit(name[5].c_str(), s.notCarried);
        visit(name[6].c_str(), s.leftOut);
        visit(name[7].c_str(), s.damagedWritten);
        visit(name[8].c_str(), s.codecChanged);
        visit(name[9].c_str(), s.notRead);
        visit(name[10].c_str(), s.program);
    }
}

}  // namespace Veltrane
}  // namespace Tavemo
