/*
 * Bounded reads and small tables for parsers of older recorder formats. The integer readers and
 * the start code test on an input go through BytesAt, which turns a range outside the input into
 * null, so that they answer false instead of reading past the end. FillQXAudioFields derives a
 * record's audio format from a codec code and a rate index.
 */
#include "StreamAnalzyer/QXOldFormat.h"

#include <climits>

#include "CodecTable.h"

namespace Tavemo {
namespace Lindqual {

uint8_t* BytesAt(CLogicData* input, int64_t pos, int64_t length)
{
    // Both values are held to INT_MAX before they are added, so the 64-bit sum cannot overflow and
    // the casts below lose nothing.
    if (input == nullptr || pos < 0 || length <= 0 || pos > INT_MAX || length > INT_MAX ||
        pos + length > input->GetSize()) {
        return nullptr;
    }
    return input->GetData(static_cast<int>(pos), static_cast<int>(length));
}

bool ReadBE32(CLogicData* input, int64_t pos, uint32_t* out)
{
    const uint8_t* p = BytesAt(input, pos, 4);
    if (p == nullptr) {
        return false;
    }
    *out = (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
    return true;
}

bool ReadLE32(CLogicData* input, int64_t pos, uint32_t* out)
{
    const uint8_t* p = BytesAt(input, pos, 4);
    if (p == nullptr) {
        return false;
    }
    *out = (static_cast<uint32_t>(p[3]) << 24) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[1]) << 8) | p[0];
    return true;
}

bool ReadLE16(CLogicData* input, int64_t pos, uint16_t* out)
{
    const uint8_t* p = BytesAt(input, pos, 2);
    if (p == nullptr) {
        return false;
    }
    *out = static_cast<uint16_t>(p[0] | (p[1] << 8));
    return true;
}

bool IsStartCodeLike(const uint8_t* b)
{
    if (b[0] != 0 || b[1] != 0) {
        return false;
    }
    if (b[2] == 1) {
        return true;
    }
    // With a third zero the fourth byte decides: 00 00 00 01 passes, 00 00 00 02 does not.
    return b[2] == 0 && (b[3] == 0 || b[3] == 1);
}

bool IsStartCodeLikeAt(CLogicData* input, int64_t pos)
{
    const uint8_t* p = BytesAt(input, pos, 4);
    return p != nullptr && IsStartCodeLike(p);
}

bool IsKnownQXAudioRateIndex(int index)
{
    return index >= 1 && index <= 13;
}

int32_t QXAudioSampleRate(int index)
{
    // Index 0 fails the check below, so the first entry is not read; it keeps the others at their
    // own index.
    static const int32_t kRates[14] = {8000,  4000,  8000,   11025,  16000,  20000,  22050,
                                       32000, 44100, 48000, 96000, 128000, 192000, 64000};
    return IsKnownQXAudioRateIndex(index) ? kRates[index] : 8000;
}

void FillQXAudioFields(FrameRecord* frame, int codec, int rateIndex)
{
    frame->encodeType = codec;
    frame->samplespersec = QXAudioSampleRate(rateIndex);
    frame->channels = 1;
    frame->bitspersample = Media::HasEightBitSamples(codec) ? 8 : 16;
}

}  // namespace Lindqual
}  // namespace Tavemo
