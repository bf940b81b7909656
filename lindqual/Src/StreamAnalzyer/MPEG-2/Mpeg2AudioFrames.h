// The codec frames an audio PES of an MPEG-2 stream holds. A muxer joins
// several ADTS, MPEG audio or AC-3 frames into one PES (ffmpeg fills PES
// packets of a few kilobytes), and a player counts and times each of them.
#pragma once

#include <cstdint>

namespace Tavemo {
namespace Lindqual {

// Bytes of the ADTS or MPEG audio frames (encode type `code`) that follow one
// another from the start of the data, each whole; `count` gets how many
// there are.
int64_t Mpeg2WholeAudioFrames(const uint8_t* data, int64_t size, int code, int64_t* count = nullptr);

// Codec frames in an audio PES, as players count them: at least 1, and 1 for
// codecs without frame headers.
int64_t Mpeg2AudioFramesIn(const uint8_t* data, int64_t size, int code);

// 90 kHz ticks of the first ADTS or MPEG audio frame of a PES, as its header
// states them; 0 when it states none.
double Mpeg2AudioFrameTicks(const uint8_t* data, int64_t size, int code);

}  // namespace Lindqual
}  // namespace Tavemo
