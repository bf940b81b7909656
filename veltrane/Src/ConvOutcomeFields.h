// The names under which the components answer the fields of a conversion's
// outcome through getParam: one table for the manager that answers them, the
// components that keep them after their handle is closed, and the readers.
#pragma once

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
    visit(kOptionVideoFramesConverted, o.converted[0]);
    visit(kOptionAudioFramesConverted, o.converted[1]);
    visit(kOptionVideoFramesRefused, o.notCarried[0]);
    visit(kOptionAudioFramesRefused, o.notCarried[1]);
    visit(kOptionVideoCodecRefused, o.notCarriedCodec[0]);
    visit(kOptionAudioCodecRefused, o.notCarriedCodec[1]);
    visit("video_frames_damaged", o.damaged[0]);
    visit("audio_frames_damaged", o.damaged[1]);
    visit("frames_damaged", o.damagedOther);
    visit(kOptionFramesCut, o.cut);
    visit(kOptionOtherTrackFrames, o.otherTrackFrames);
    visit(kOptionOtherTracks, o.otherTracks);
    visit(kOptionOtherTrackCodec, o.otherTrackCodec);
}

}  // namespace Veltrane
}  // namespace Tavemo
