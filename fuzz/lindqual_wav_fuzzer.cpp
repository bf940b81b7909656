// The WAV stream parser over any bytes, fed in blocks as the stream road
// feeds it. Byte 0 chooses the block size; the rest is the stream. Every
// frame handed out is read whole.
#include <cstddef>
#include <cstdint>

#include "StreamAnalzyer/WAVStream/CWavStream.h"
#include "StreamRoadFuzz.h"

using namespace Tavemo::Lindqual;
using stream_road_fuzz::ReadingSink;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    stream_road_fuzz::Quiet();
    static const size_t kBlocks[8] = {1, 3, 36, 44, 100, 4096, 4140, 102400};
    if (size < 1) {
        return 0;
    }
    CWavStream parser;
    CLogicData input;
    input.Init(0);
    ReadingSink sink;
    const size_t block = kBlocks[data[0] & 7];
    for (size_t pos = 1; pos < size; pos += block) {
        const size_t n = size - pos < block ? size - pos : block;
        input.InputData(data + pos, static_cast<int>(n));
        parser.ParseData(&input, &sink);
        // What the parser keeps stays bounded by one frame and one block.
        if (input.GetSize() > 70000 + static_cast<int>(block) + 8) {
            __builtin_trap();
        }
    }
    parser.Flush(&input, &sink);
    return 0;
}
