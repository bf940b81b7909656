// The start-code walk shared by the MPEG-style picture parsers.
#pragma once

#include "ESParse/BitReader.h"
#include "Utils/StartCode.h"

namespace Tavemo {
namespace Lindqual {

// At each byte boundary look at 32 bits: a start code 00 00 01 xx goes to
// visit(0x100 | xx), which moves the reader itself and answers false to stop;
// anything else moves one byte on, which the walk does at once up to the next
// start code. The walk ends when the bits read reach the size or after as many
// steps as the size in bytes.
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
            // Straight to the next 00 00 01 (or the end): the bytes between
            // would each only move one byte on.
            const size_t at = static_cast<size_t>(br.BitsRead() / 8);
            const size_t next = Utils::FindStartCode(br.Data(), br.Size(), at + 1, 1);
            br.Skip(8 * static_cast<uint64_t>(next - at));
        }
    }
}

}  // namespace Lindqual
}  // namespace Tavemo
