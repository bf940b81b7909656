// The opening syntax of an AAC raw data block (ISO/IEC 14496-3, 4.4.2), read
// as far as it goes without the Huffman codebooks, and its closing END
// element: enough to tell a frame of the stream from bytes that are none (a
// container whose sample table points at the wrong place, zeros, the end of
// a cut file).
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tavemo {
namespace Codec {

struct AacStreamFormat {
    uint32_t objectType = 2;     // audio object type of the core: 1 Main, 2 LC, 3 SSR, 4 LTP
    uint32_t samplingIndex = 4;  // of the core (0..12)
    uint32_t channelConfig = 2;  // 0: channels described by a program config element
};

// The format stated by the ADTS header at p (7 bytes or more); false when
// there is none.
bool AacFormatOfAdts(const uint8_t* p, size_t length, AacStreamFormat* out);

// False when the raw data block (no ADTS header) cannot be one of this
// format: no END element closes it (zero bytes after it are taken as
// padding), its first channel element is of a kind the channel
// configuration does not start with, or for AAC LC the first channel's
// window information or section data break the syntax. True says only that
// these checks pass; object types other than 1 to 4 are not looked into.
bool AacRawBlockPlausible(const uint8_t* data, size_t length, const AacStreamFormat& format);

}  // namespace Codec
}  // namespace Tavemo
