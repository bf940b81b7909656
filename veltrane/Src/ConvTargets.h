// One row per conversion target: the converter that writes it, the packager
// kind it opens and the ways in which the manager and the converters treat
// it differently from other targets. The manager and the converters ask a
// target's row, never its number, so that a target is added or changed in
// one row.
#pragma once

#include <cstdint>
#include <memory>

namespace Tavemo {
namespace Veltrane {

class IStreamConv;

enum TargetTrait : uint32_t {
    kFinishes = 1u << 0,        // finishes a container when the handle is stopped
    kAnswersHeader = 1u << 1,   // answers a header; the others do nothing there
    kTsOutput = 1u << 2,        // transport-stream output block
    kTsStream = 1u << 3,        // transport-stream handle that hands blocks to the sink
    kPsOutput = 1u << 4,        // program-stream output block
    kEntrySink = 1u << 5,       // hands its blocks to the entry's sink
    kMp4Output = 1u << 6,       // MP4 writer
    kPlainFile = 1u << 7,       // writes a file of its own on the stream road
    kPlainFileToFile = 1u << 8, // writes a file of its own on the file road
    kNeedsPictures = 1u << 9,   // its container holds nothing without a picture
    // No converter: the parsed frames go out as they are, one frame record
    // each.
    kRawFrames = 1u << 10,
    // MVQ frames of the source go out unchanged, with no converter between.
    kKeepsMvqFrames = 1u << 11,
    // The converter hands its output back in the handle's buffer for the
    // manager to deliver; every other converter delivers through its sinks.
    kManagerDelivers = 1u << 12,
    // Made as a component pipeline of objects, without a conversion handle.
    kObjectPipeline = 1u << 13,
    // Takes the source as packets and hands out packaged frames as packets.
    kPackets = 1u << 14,
    // Each output block is one RTP packet; takes the RTP options.
    kRtpPackets = 1u << 15,
    // Writes at offsets (an index or a header rewritten at the end): on the
    // callback road it needs the offset callback.
    kWritesAtOffsets = 1u << 16,
    // On the callback road the stream starts (its header goes out) when the
    // handle is made.
    kStartsOnCreate = 1u << 17,
    // Starts its streams by their times: the first frames of one kind wait
    // for the other kind's first frame.
    kAlignsStreamStarts = 1u << 18,
    // Stamps no times on the frames it packages.
    kStampsNoTimes = 1u << 19,
    // Carries audio as G.711 at 8000 Hz (AAC and MPEG audio layer II as they
    // are); the others re-encode to layer II.
    kAudioAsG711 = 1u << 20,
    // Takes the conversion options by their public names.
    kTakesOptions = 1u << 21,
    // Carries no MPEG audio: the switch to layer II is not passed on.
    kCarriesNoMpegAudio = 1u << 22,
    // Takes the MVQ writer's options under the names the writer knows them by.
    kMvqOptionNames = 1u << 23,
    // Answers the time base its transport stream counts from.
    kAnswersTimeBase = 1u << 24,
    // Declares at its start (the first program table, FLV's first tags) the
    // streams the source announced ahead of their frames, and takes the
    // first frames in time order across them.
    kDeclaresAnnounced = 1u << 25,
};

// Whether the target's row has any of the traits; false for a number that is
// no target.
bool TargetHas(int32_t targetType, uint32_t traits);

// The packager kind the target's converter opens; -1 for none (object
// pipelines, raw frames, numbers that are no target).
int32_t PackageKindOf(int32_t targetType);

// A converter for the target; null when the target has none or memory ran
// out.
std::unique_ptr<IStreamConv> MakeTargetConverter(int32_t targetType);

}  // namespace Veltrane
}  // namespace Tavemo
