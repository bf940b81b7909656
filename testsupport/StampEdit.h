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
    std::optional<uint64_t> earliestPes;         // the smallest PTS or DTS
};
StampCensus stampCensus(const std::vector<uint8_t>& bytes);

// Moves every PTS, DTS, ESCR, PCR, OPCR and SCR by `delta` 90 kHz ticks, modulo 2^33 (a PCR's and
// SCR's 27 MHz extension is kept). False, with the bytes unchanged, when the file is neither
// multiplex or a header is unreachable.
bool shiftStamps(std::vector<uint8_t>* bytes, int64_t delta);

// The delta that puts the first video PES's decoding time (DTS, else PTS) at `at` (mod 2^33).
std::optional<int64_t> deltaToFirstVideoAt(const std::vector<uint8_t>& bytes, uint64_t at);

// The delta that puts the earliest PTS or DTS of any stream at `at` (mod 2^33): the clock that
// runs ahead of the first PES then lies that much before it.
std::optional<int64_t> deltaToFirstPesAt(const std::vector<uint8_t>& bytes, uint64_t at);

// A video PES that carries a PTS: whether it states a DTS too, and whether a key picture starts in
// it (the transport stream packet that starts it says random access, or an H.264 IDR slice or an
// MPEG-2 I picture starts in the bytes of the PES that its packet or pack holds).
struct VideoPes {
    bool decodingStated = false;
    bool key = false;
};

// The video PES that carry a PTS, in file order, numbered as dropVideoDecodingTimes counts them.
// None when the file is neither multiplex or a video PES header is unreachable.
std::optional<std::vector<VideoPes>> videoPesOf(const std::vector<uint8_t>& bytes);

// Takes the DTS out of the video PES whose number, counted from 0 among the video PES that carry a
// PTS, lies in one of the ranges (first, last inclusive): the flags say PTS only and the five bytes
// become stuffing (0xFF), so that the header keeps its length. A PES without a DTS is left as it is.
// MPEG-1 PES headers (program streams of MPEG-1 systems) are counted unreachable. The number of PES
// changed; -1 when the file is neither multiplex or a header in the ranges is unreachable (the
// bytes are then unchanged).
long dropVideoDecodingTimes(std::vector<uint8_t>* bytes, const std::vector<std::pair<size_t, size_t>>& ranges);

// Which video PES keep their DTS where keepVideoDecodingTimes takes out the others': those that
// start a key picture, or one only: of those that state a DTS and start no key picture, the one
// nearest the middle of the stream.
enum class DecodingKept { kKeyPictures, kOneInTheMiddle };

// Every video PES loses its DTS (as dropVideoDecodingTimes takes it out) but those `kept` names:
// the decoding times a stream states sparsely. The number of PES changed; -1 when the file is
// neither multiplex, a video PES header is unreachable or no PES would keep a DTS (the bytes are
// then unchanged).
long keepVideoDecodingTimes(std::vector<uint8_t>* bytes, DecodingKept kept);

// Takes the PTS (and a DTS) out of every sound PES (stream ids 0xC0..0xDF), as recorders that
// stamp no sound write them: the flags say no stamp and the bytes become stuffing (0xFF), so that
// the header keeps its length. The number of PES changed; -1 when the file is neither multiplex,
// a sound PES header is unreachable or of MPEG-1 form (the bytes are then unchanged).
long dropSoundStamps(std::vector<uint8_t>* bytes);

// The start of VLC's transport stream of an MP4 whose decoding starts before 0 (its MP4 reader
// times the first pictures on a line of its own): the first video PES takes both stamps of the
// third, and both stamps of the second move on by `ticks`. The decoding times then step back at the
// start (the third's, the second's moved, the third's again) and the first picture is shown with
// the third. False, with the bytes unchanged, when one of the first three video PES states no DTS,
// a video PES header among them is unreachable or the file is neither multiplex.
bool restampFirstPicturesAsVlc(std::vector<uint8_t>* bytes, int64_t ticks);

// Flips bit `bit` (0..32) of the PTS of the sound PES nearest after `at` 90 kHz ticks, as a
// damaged byte flips it: the stamp moves 2^bit ticks, the frames under it stay where they were.
// False, with the bytes unchanged, when the file is neither multiplex or no reachable sound PES
// of MPEG-2 form has a PTS from `at` on.
bool flipSoundStampBit(std::vector<uint8_t>* bytes, uint64_t at, int bit);

// `second` after `first`, as a recorder joins two files: in a transport stream each PID's
// continuity counters in `second` go on from where `first` left them (a program stream has none),
// so that only what the caller changed in `second` (its clock, say) tells the join.
std::vector<uint8_t> joinRecordings(const std::vector<uint8_t>& first, const std::vector<uint8_t>& second);

// Sets the discontinuity_indicator of the first transport stream packet at or after byte `from`
// whose adaptation field carries a PCR, as a muxer flags a break of its clock. False, with the
// bytes unchanged, when there is none.
bool flagClockBreak(std::vector<uint8_t>* bytes, size_t from);

}  // namespace remuxel_test
