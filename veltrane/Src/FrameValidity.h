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

// Every target carries one program of a source that multiplexes several (the
// parser hands on one): a parser's mark of a frame of another program is
// counted in the entry's tally as left out with its program, and true is
// answered; it goes no further.
bool LeavesOutProgram(ConvHandleEntry& entry, const Lindqual::LQFrameInfo& frame);

// Counts what became of a frame the converter answered `result` for: taken
// (as converted, or as written damaged where it passed the filter with a
// damaged payload), lost with a failed write, or not taken; and the frames
// the converter cut off its payload. `frame` stands as the converter left it
// (re-encoded audio holds the target's codec then); `sourceCodec` is the
// codec the source gave it, under which its stream counts it.
void NoteConverterAnswer(ConvHandleEntry& entry, const Lindqual::LQFrameInfo& frame, int32_t sourceCodec,
                         int result);

}  // namespace Veltrane
}  // namespace Tavemo
