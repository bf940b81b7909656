// Big-endian bit reader of the codec configuration tools: the codec layer's
// reader under the names the tools use. It never reads outside its data:
// bits beyond the end read as 1, so that a truncated parameter set ends the
// caller's Exp-Golomb loops instead of running on.
#pragma once

#include <cstdint>

#include "codec/BitReader.h"

namespace Tavemo {
namespace Sorvane {

class BitReader : public Codec::BitReader {
public:
    // Unsigned Exp-Golomb; codes longer than 32 bits answer 0xFFFFFFFF, a
    // value no range check of the tools lets through (and set the error flag).
    uint32_t ReadUE() { return Codec::BitReader::ReadUE(0xFFFFFFFFu); }
    void AlignByte() { ByteAlign(); }
    uint64_t BitPosition() const { return BitsRead(); }
};

}  // namespace Sorvane
}  // namespace Tavemo
