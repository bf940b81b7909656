// Edits of the 90 kHz clock of an MPEG transport stream (188-byte packets) or program stream, as
// recorders and other muxers leave it: video PES that carry a presentation time and no decoding
// time, a clock that starts at 0 or just below its wrap at 2^33, two recordings joined whose second
// clock starts over. Every edit rewrites stamps in place (the bytes keep their length and layout),
// so that the file's other bytes stay those of the muxer that wrote it. The fixture tools
// (bin/fixture-derive) and the tests use the same edits. No dependency beyond the standard library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace remuxel_test {

enum class MpegMux { kUnknown, kTransport, kProgram };

// A transport stream: a sync byte every 188 bytes from the start; a program stream: a pack header
// at the start.
MpegMux mpegMuxOf(const std::vector<uint8_t>& bytes);

// Where the stamps of a file stand. A PES header that a transport stream packet cuts off before
// the end of its stamps cannot be edited in place: it is counted in `unreachable`, never passed
// over silently.
struct StampCensus {
    size_t pes = 0;            // PES headers read (of streams that carry one)
    size_t videoStamped = 0;   // video PES (stream ids 0xE0..0xEF) with a PTS
    size_t clockStamps = 0;    // PCRs and OPCRs, or SCRs
    size_t unreachable = 0;
    std::optional<uint64_t> firstVideoDecoding;  // the first video PES's DTS, else its PTS
    std::optional<uint64_t> earliest;            // the smallest stamp of all (PTS, DTS, PCR, SCR)
};
StampCensus stampCensus(const std::vector<uint8_t>& bytes);

// Moves every PTS, DTS, ESCR, PCR, OPCR and SCR by `delta` 90 kHz ticks, modulo 2^33 (a PCR's and
// SCR's 27 MHz extension is kept). False, with the bytes unchanged, when the file is neither
// multiplex or a header is unreachable.
bool shiftStamps(std::vector<uint8_t>* bytes, int64_t delta);

// The delta that puts the first video PES's decoding time (DTS, else PTS) at `at` (mod 2^33).
std::optional<int64_t> deltaToFirstVideoAt(const std::vector<uint8_t>& bytes, uint64_t at);

// Takes the DTS out of the video PES whose number, counted from 0 among the video PES that carry a
// PTS, lies in one of the ranges (first, last inclusive): the flags say PTS only and the five bytes
// become stuffing (0xFF), so that the header keeps its length. A PES without a DTS is left as it is.
// MPEG-1 PES headers (program streams of MPEG-1 systems) are counted unreachable. The number of PES
// changed; -1 when the file is neither multiplex or a header in the ranges is unreachable (the
// bytes are then unchanged).
long dropVideoDecodingTimes(std::vector<uint8_t>* bytes, const std::vector<std::pair<size_t, size_t>>& ranges);

// The numbers (as dropVideoDecodingTimes counts them) of the video PES that open a key picture: a
// transport stream packet whose adaptation field marks random access, or a PES whose bytes within
// reach hold a sequence header or GOP header (MPEG-1/2), an SPS or IDR slice (H.264) or a VPS,
// SPS or IRAP slice (H.265), the codec told by the first start code of the payload (an access
// unit delimiter, else MPEG video).
std::vector<size_t> keyVideoPes(const std::vector<uint8_t>& bytes);

// The ranges of video PES numbers up to `count` that leave out the numbers `kept` (ascending): the
// ranges to give dropVideoDecodingTimes so that only those PES keep their DTS.
std::vector<std::pair<size_t, size_t>> rangesOtherThan(const std::vector<size_t>& kept, size_t count);

// `second` after `first`, as a recorder joins two files: in a transport stream each PID's
// continuity counters in `second` go on from where `first` left them (a program stream has none),
// so that only what the caller changed in `second` (its clock, say) tells the join.
std::vector<uint8_t> joinRecordings(const std::vector<uint8_t>& first, const std::vector<uint8_t>& second);

}  // namespace remuxel_test
