#include "ConvHandleEntry.h"

#include "LQFileAPI.h"
#include "LQFrameBytes.h"

namespace Tavemo {
namespace Veltrane {

ConvHandleEntry::ConvHandleEntry()
{
    // Frames that wait keep the parser's bytes where it can hand them over;
    // one that waited in the decoding time line passes its bytes on.
    decodeTimes.SetShare([this](const uint8_t* data, size_t length) { return ShareParserBytes(data, length); });
    interleave.SetShare([this](const uint8_t* data, size_t length) {
        std::shared_ptr<const uint8_t> owner = decodeTimes.ShareHandedOn(data, length);
        return owner ? owner : ShareParserBytes(data, length);
    });
}

std::shared_ptr<const uint8_t> ConvHandleEntry::ShareParserBytes(const uint8_t* data, size_t length) const
{
    std::shared_ptr<const uint8_t> owner = parser ? Lindqual::LQ_ShareFrameBytes(parser, data, length) : nullptr;
    if (!owner && embeddedParser)
        owner = Lindqual::LQ_ShareFrameBytes(embeddedParser, data, length);
    return owner;
}

ConvHandleEntry::~ConvHandleEntry()
{
    if (parser)
        LQ_Close(parser);
    if (embeddedParser)
        LQ_Close(embeddedParser);
    // The converter, the buffers, the key copy and the output file go with
    // their members.
}

void ConvHandleEntry::AnnounceStreams()
{
    streamsAnnounced = true;
    Lindqual::LQAnnouncedStreams streams{};
    if (parser)
        parseMode == kParseFileOnly ? LQ_GetFileAnnouncedStreams(parser, &streams)
                                    : LQ_GetAnnouncedStreams(parser, &streams);
    // A stream carried inside the frames of the main one announces its own.
    if (!streams.videoPresent && !streams.audioPresent && embeddedParser)
        LQ_GetAnnouncedStreams(embeddedParser, &streams);
    if (!streams.videoPresent && !streams.audioPresent)
        return;
    unsigned declared = converter->AnnounceStreams(streams);
    // Writers that open their file with the first key picture place each
    // track's start against it: the key picture waits for the first frame of
    // the audio the source announced as for a declared stream's, also where
    // megabytes of pictures lie before it (audio that plays first may be laid
    // out behind them, in PES packets of many frames).
    if (converter->FrameOrder() == ConvFrameOrder::KeyFirst)
        declared |= (streams.videoPresent ? IStreamConv::kDeclaresVideo : 0u) |
                    (streams.audioPresent ? IStreamConv::kDeclaresAudio : 0u);
    interleave.Expect((declared & IStreamConv::kDeclaresVideo) != 0, (declared & IStreamConv::kDeclaresAudio) != 0);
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
    // What the source announced is known by the time its first frame comes.
    if (!streamsAnnounced && converter)
        AnnounceStreams();
    ++framesTaken;
    const Deliver hand = [&](Lindqual::LQFrameInfo& next) { Hand(next, convert); };
    decodeTimes.Take(frame, [&](Lindqual::LQFrameInfo& timed) { interleave.Take(timed, hand); });
}

bool ConvHandleEntry::Drain(const Deliver& convert, const FrameInterleaver::Pause& pause)
{
    const Deliver hand = [&](Lindqual::LQFrameInfo& next) { Hand(next, convert); };
    decodeTimes.Drain([&](Lindqual::LQFrameInfo& timed) { interleave.Take(timed, hand); });
    return interleave.Drain(hand, pause);
}

}  // namespace Veltrane
}  // namespace Tavemo
