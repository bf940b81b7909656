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

// Whether `data` begins a stream of length-prefixed NAL units (a container
// without a record that carries an MP4's samples as they are, whose pieces
// need not end where a unit does): the lengths walk at least one whole unit,
// every whole unit holds as LengthPrefixedNalsHold asks, and the last may
// run past the end. `types` gets bit (1 << nal_unit_type) of each whole unit.
bool LengthPrefixedUnitsBegin(const uint8_t* data, size_t length, bool h265, int lengthSize, uint64_t* types);

// Each NAL length of a length-prefixed sample replaced by a start code
// 00 00 00 01, walking from `from` to the end of `buffer`. The walk stops at
// a length of zero or one that runs past the end; the bytes from there on
// stay as they are. Lengths of 4 bytes are replaced in place; shorter ones
// make the sample longer by what each start code adds.
void LengthPrefixedToStartCodes(std::vector<uint8_t>* buffer, size_t from, int lengthSize);

// A picture of a stream whose header's decoder configuration record says
// its NAL units carry lengths of `lengthSize` bytes, as start codes: done,
// and true, only where LengthPrefixedNalsHold holds for the whole sample;
// bytes the lengths do not vouch for are left as they are.
bool LengthPrefixedSampleToStartCodes(std::vector<uint8_t>* sample, bool h265, int lengthSize);

// The NAL units an AVC or HEVC decoder configuration record lists (the body
// of an avcC or hvcC box; AVI keeps it after the bitmap header of its stream
// format, ASF in its type-specific data), each behind a start code
// 00 00 00 01, in the record's order: the parameter sets a decoder needs
// before the first picture, with any SEI an HEVC record holds. Units of no
// bytes are passed over. Where the bytes are a record, `lengthSize` gets the
// NAL length size of the stream's samples (1 to 4); it is left as it is
// where they are none: an avcC of a configurationVersion other than 1, an
// hvcC that begins as a start code does (early writers put 0 in its
// version), or fewer bytes than the record's fixed part. A record cut short
// gives the units before the cut. False, with `units` empty, where the
// bytes are no record or list no whole unit.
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
