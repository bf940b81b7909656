// The validity filter every road applies to a parser's frames before any
// converter sees them.
#pragma once

#include "ConvHandleEntry.h"
#include "LQFrameInfo.h"

namespace Tavemo {
namespace Veltrane {

// Whether the frame is fit for a converter by its validity (0, or 2: a
// length found by searching). One that is not is counted in the entry's
// tally here, and *error names what makes the whole run fail (a key
// mismatch), else stays 0.
// A damaged key picture that still starts its stream passes too.
bool PassesValidity(ConvHandleEntry& entry, const Lindqual::LQFrameInfo& frame, int* error);

// Every target carries one video stream: the first the source lists, or
// where it lists none, the first that comes. A picture of any other (a
// camera's sub stream beside its main one) is counted in the entry's tally
// as left out, and true is answered: it goes no further, so that the
// decoding times and the interleaving follow the one stream carried. A
// parser's mark of lost data stays with the counting of missing frames.
bool LeavesOutVideo(ConvHandleEntry& entry, const Lindqual::LQFrameInfo& frame);

// Counts a frame the converter took: as converted, or as damaged where it
// passed the filter with a damaged payload.
void NoteConverted(ConvHandleEntry& entry, const Lindqual::LQFrameInfo& frame);

}  // namespace Veltrane
}  // namespace Tavemo
