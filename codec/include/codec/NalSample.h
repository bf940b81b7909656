// An H.264 or H.265 sample as MP4 files store it (ISO/IEC 14496-15): NAL
// units, each behind a big-endian length of the size the avcC or hvcC record
// states (lengthSizeMinusOne + 1: 1, 2 or 4 bytes; 4 is the common one).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tavemo {
namespace Codec {

// True when the lengths tile the sample (zero bytes may pad its end) with at
// least one unit, every unit has a header of its codec (forbidden bit clear;
// H.265 a temporal id), and no unit holds a three-byte sequence that
// emulation prevention keeps out of NAL units (00 00 00, 00 00 01,
// 00 00 02) with anything but zeros after it. Bytes that are no sample of
// the stream (zeros, another sample's middle, unrelated data) fail it.
bool LengthPrefixedNalsHold(const uint8_t* data, size_t length, bool h265, int lengthSize = 4);

// A sample of 4-byte NAL lengths (as MP4 stores it, and as muxers that copy
// MP4 samples into other containers leave it) turned in place into a stream
// of start codes: each length becomes 00 00 00 01. Done, and true, only where
// the sample does not begin with a four-byte start code and
// LengthPrefixedNalsHold holds for it (a first length of 256 to 511 bytes
// begins 00 00 01); the bytes are left as they are otherwise.
bool LengthPrefixedToStartCodes(uint8_t* data, size_t length, bool h265);

// The NAL units an AVC or HEVC decoder configuration record lists (the body
// of an avcC or hvcC box; AVI keeps it after the bitmap header of its stream
// format), each behind a start code 00 00 00 01, in the record's order: the
// parameter sets a decoder needs before the first picture, with any SEI an
// HEVC record holds. `lengthSize` gets the NAL length size of the samples.
// A record cut short gives the units before the cut. False, with `units`
// empty, where the bytes are no record (configurationVersion other than 1)
// or list no whole unit.
bool DecoderConfigUnits(const uint8_t* record, size_t length, bool h265, std::vector<uint8_t>* units,
                        int* lengthSize);

// The NAL length of lengthSize bytes (1 to 4) at p.
inline uint32_t NalLengthAt(const uint8_t* p, int lengthSize)
{
    uint32_t n = 0;
    for (int i = 0; i < lengthSize; ++i)
        n = (n << 8) | p[i];
    return n;
}

}  // namespace Codec
}  // namespace Tavemo
