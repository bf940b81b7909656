// ffprobe's view of a file's first video and first audio track, for the tests
// that judge where a conversion put each packet: codec, packet times in file
// order, ends and counts.
#pragma once

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

namespace veltrane_test {

struct ProbedTrack {
    std::string codec;
    int rate = 0;                  // samples a second (sound)
    std::vector<double> times;     // presentation times (decoding times where none), file order
    std::vector<double> ends;      // each packet's time plus its duration
    std::vector<double> decoding;  // decoding times (presentation times where none), file order
    bool presented = false;        // some packet states its presentation time
    bool durations = true;         // every packet states its duration
    size_t packets = 0;            // every packet of the track, with a time or not
};

struct TrackProbe {
    ProbedTrack video;
    ProbedTrack audio;
    double duration = NAN;  // the container's, as ffprobe reads it (FLV: its onMetaData); NaN none
};

// What the probe makes of a packet that states no time at all.
enum class Untimed {
    kLeftOut,  // not among the times
    // Placed a frame after the packet before it, where that one has a time:
    // program streams leave the time out of some pictures' PES packets.
    kFollowsTheOneBefore,
};

TrackProbe ProbeTracks(const std::string& path, Untimed untimed);

// The probe of a source that many cases judge against, made once a path.
const TrackProbe& SourceProbe(const std::string& path, Untimed untimed);

double Earliest(const std::vector<double>& times);

// When the first picture is shown as ffmpeg decodes the file: a target that
// states only decoding times (AVI, ASF) shows a reordered stream's first
// picture after the decoder's reordering delay, as the source's
// presentation time shows it. Only the first packets are read.
double FirstShownPicture(const std::string& path);

// The distance from `at` to the nearest of the times.
double Nearest(const std::vector<double>& times, double at);

// `got` against `want` index by index, after the shift of the first, within
// the rounding of our times in ms against the source's 90 kHz ticks or ms;
// the test fails where they differ (`what` names the times).
void ExpectSameTimes(const std::vector<double>& got, const std::vector<double>& want, const char* what);

// The usual distance of a track's packets (the median step) among its first
// `first` times, steps from or to a missing time passed over.
double UsualStep(const std::vector<double>& times, size_t first = static_cast<size_t>(-1));

}  // namespace veltrane_test
