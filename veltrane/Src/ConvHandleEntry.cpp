#include "ConvHandleEntry.h"

namespace Tavemo {
namespace Veltrane {

ConvHandleEntry::~ConvHandleEntry()
{
    if (parser)
        LQ_Close(parser);
    if (embeddedParser)
        LQ_Close(embeddedParser);
    // The converter, the buffers, the key copy and the output file go with
    // their members.
}

void ConvHandleEntry::Hand(Lindqual::LQFrameInfo& frame, const Deliver& convert)
{
    if (!originGiven && interleave.HasOrigin() && converter) {
        originGiven = true;
        converter->SetTimeOrigin(interleave.Origin());
    }
    convert(frame);
}

void ConvHandleEntry::Take(Lindqual::LQFrameInfo& frame, const Deliver& convert)
{
    const Deliver hand = [&](Lindqual::LQFrameInfo& next) { Hand(next, convert); };
    decodeTimes.Take(frame, [&](Lindqual::LQFrameInfo& timed) { interleave.Take(timed, hand); });
}

void ConvHandleEntry::Drain(const Deliver& convert)
{
    const Deliver hand = [&](Lindqual::LQFrameInfo& next) { Hand(next, convert); };
    decodeTimes.Drain([&](Lindqual::LQFrameInfo& timed) { interleave.Take(timed, hand); });
    interleave.Drain(hand);
}

}  // namespace Veltrane
}  // namespace Tavemo
