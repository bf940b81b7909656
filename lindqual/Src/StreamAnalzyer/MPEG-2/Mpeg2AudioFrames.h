// The codec frames an audio PES of an MPEG-2 stream holds. A muxer joins
// several ADTS, MPEG audio or AC-3 frames into one PES (ffmpeg fills PES
// packets of a few kilobytes), and a player counts and times each of them.
#pragma once

#include <cstdint>

namespace Tavemo {
namespace Lindqual {

// Bytes of the ADTS, MPEG audio, AC-3 or E-AC-3 frames (encode type `code`)
// that follow one another from the start of the data, each whole; `count`
// gets how many there are.
int64_t Mpeg2WholeAudioFrames(const uint8_t* data, int64_t size, int code, int64_t* count = nullptr);

// Where the whole ADTS or MPEG audio frames (encode type `code`) that end
// the data begin: the rest of a PES whose head was lost, up to the next PES
// header. The first of them states the stream's sampling and channels as
// `like`, the first frame of the next PES, does, and the frames follow one
// another up to the last byte. `size` when there are none.
int64_t Mpeg2WholeAudioTail(const uint8_t* data, int64_t size, int code, const uint8_t* like, int64_t likeSize);

// Bytes of an audio PES payload of encode type `code` that go on as its
// frame. ADTS and MPEG audio frames state their lengths: zero bytes after the
// last whole frame are stuffing, and of a `broken` PES (a loss or the end of
// the stream took its end) the bytes after its whole frames are not its own;
// either way only the whole frames go on (0 when there is none). Otherwise
// all `size` bytes.
int64_t Mpeg2KeptAudioBytes(const uint8_t* data, int64_t size, int code, bool broken);

// Codec frames in an audio PES, as players count them: at least 1, and 1 for
// codecs without frame headers.
int64_t Mpeg2AudioFramesIn(const uint8_t* data, int64_t size, int code);

// 90 kHz ticks of the first ADTS, MPEG audio, AC-3 or E-AC-3 frame of a PES, as its header
// states them; 0 when it states none.
double Mpeg2AudioFrameTicks(const uint8_t* data, int64_t size, int code);

}  // namespace Lindqual
}  // namespace Tavemo
