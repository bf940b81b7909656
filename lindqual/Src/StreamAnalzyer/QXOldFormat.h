// Small facts shared by the maker's older frame formats and the raw MPEG-4
// parsers that carry the same private audio frames: bounded reads from the
// input, the start-code-like words that follow a frame head, and the audio
// header's sample-rate index.
#pragma once

#include <cstdint>

#include "CLogicData.h"
#include "FrameRecord.h"

namespace Tavemo {
namespace Lindqual {

// Reads at `pos` of the input; false when the bytes are not all there.
bool ReadBE32(CLogicData* input, int64_t pos, uint32_t* out);
bool ReadLE32(CLogicData* input, int64_t pos, uint32_t* out);
bool ReadLE16(CLogicData* input, int64_t pos, uint16_t* out);
// `length` contiguous bytes at `pos`, null when they are not all there (also
// for positions and lengths outside the int range).
uint8_t* BytesAt(CLogicData* input, int64_t pos, int64_t length);

// 00 00 00 01, 00 00 00 00 or 00 00 01 xx: what a payload of these formats
// starts with.
bool IsStartCodeLike(const uint8_t* four);
// The same test on the input; false when the four bytes are not there.
bool IsStartCodeLikeAt(CLogicData* input, int64_t pos);

// Sample rate of the audio header's index: 1 4000, 2 8000, 3 11025, 4 16000,
// 5 20000, 6 22050, 7 32000, 8 44100, 9 48000, 10 96000, 11 128000,
// 12 192000, 13 64000; 0 and anything above 13 mean 8000.
int32_t QXAudioSampleRate(int index);
// Whether the index names its rate (1..13).
bool IsKnownQXAudioRateIndex(int index);

// Fields of a private audio frame: codec code, its rate index; one channel,
// 8 bits for the 8-bit codecs of the codec table, else 16.
void FillQXAudioFields(FrameRecord* frame, int codec, int rateIndex);

// Longest frame these parsers take from a length field (recorders of these
// formats wrote standard-definition pictures); a longer one is treated as a
// damaged header and the frame is cut at the next head instead of waiting
// for that many bytes.
constexpr int64_t kMaxOldFrameLength = 0x400000;

}  // namespace Lindqual
}  // namespace Tavemo
