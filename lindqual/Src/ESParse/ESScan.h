// The start-code walk shared by the MPEG-style picture parsers.
#pragma once

#include "ESParse/BitReader.h"

namespace Tavemo {
namespace Lindqual {

// At each byte boundary look at 32 bits: a start code 00 00 01 xx goes to
// visit(0x100 | xx), which moves the reader itself and answers false to stop;
// anything else moves one byte on. The walk ends when the bits read reach the
// size or after as many steps as the size in bytes.
template <typename F>
void ScanStartCodes(BitReader& br, F visit)
{
    const uint64_t sizeBits = static_cast<uint64_t>(br.Size()) * 8;
    for (size_t steps = 0; steps < br.Size() && br.BitsRead() < sizeBits; ++steps) {
        br.ByteAlign();
        if (br.BitsRead() + 32 > sizeBits)
            break;
        const uint32_t word = br.Peek(32);
        if ((word >> 8) == 1) {
            if (!visit(word & 0x1FF))
                return;
        } else {
            br.Skip(8);
        }
    }
}

}  // namespace Lindqual
}  // namespace Tavemo
