// An H.264 or H.265 sample as MP4 files store it (ISO/IEC 14496-15): NAL
// units, each behind a 4-byte big-endian length.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tavemo {
namespace Codec {

// True when the lengths tile the sample (zero bytes may pad its end) with at
// least one unit, every unit has a header of its codec (forbidden bit clear;
// H.265 a temporal id), and no unit holds a three-byte sequence that
// emulation prevention keeps out of NAL units (00 00 00, 00 00 01,
// 00 00 02) with anything but zeros after it. Bytes that are no sample of
// the stream (zeros, another sample's middle, unrelated data) fail it.
bool LengthPrefixedNalsHold(const uint8_t* data, size_t length, bool h265);

}  // namespace Codec
}  // namespace Tavemo
