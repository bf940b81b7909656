// The audio decoders that read recorded bytes, over any bytes: the G.726
// decoder (every code size, both packings) and the Opus decoder (single
// packets, and the stream of packets behind 8-byte headers, whose parser
// resynchronises on implausible lengths), with the input cut into pieces.
//
// Input: byte 0 chooses the decoder and its configuration, byte 1 the piece
// size; the rest is the coded stream.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "AudioCodec.h"
#include "g726/G726Dec.h"
#include "opus/OpusCodec.h"

using namespace Tavemo::AudioCodec;

namespace {

const size_t kPieceSizes[8] = {1, 3, 8, 9, 60, 257, 1500, 1 << 16};
const int32_t kOpusRates[4] = {8000, 16000, 24000, 48000};

uint32_t g_sum = 0;

void Touch(const AudioOutBuf& out)
{
    for (int32_t i = 0; i < out.dataLen; i += 97)
        g_sum += out.data[i];
}

void FuzzG726(uint8_t choice, const uint8_t* data, size_t size, size_t piece)
{
    G726Decoder* h = nullptr;
    if (g726_Dec_Open(&h) != 0)
        return;
    const G726DecConfig cfg{2 + (choice >> 1 & 3), choice >> 3 & 1};
    g726_Dec_Config(h, &cfg);
    std::vector<uint8_t> out;
    for (size_t pos = 0; pos < size; pos += piece) {
        const size_t n = size - pos < piece ? size - pos : piece;
        out.assign(static_cast<size_t>(g726_Dec_OutputBytes(h, static_cast<int64_t>(n))) + 1, 0);
        AudioOutBuf o{};
        o.data = out.data();
        if (g726_Dec_Decode(h, data + pos, static_cast<int32_t>(n), &o) == 0)
            Touch(o);
    }
    g726_Dec_Close(&h);
}

void FuzzOpus(uint8_t choice, const uint8_t* data, size_t size, size_t piece)
{
    OpusDecInstance* h = nullptr;
    if (OPUS_Dec_Open(&h) != 0)
        return;
    const OpusDecConfig cfg{kOpusRates[choice >> 1 & 3], 1 + (choice >> 3 & 1), choice >> 4 & 1};
    if (OPUS_Dec_Config(&h, &cfg) == 0) {
        std::vector<uint8_t> out(64 * 1024);
        for (size_t pos = 0; pos < size; pos += piece) {
            const size_t n = size - pos < piece ? size - pos : piece;
            OPUS_Dec_SetOutCapacity(&h, static_cast<int32_t>(out.size()));
            AudioOutBuf o{};
            o.data = out.data();
            if (OPUS_Dec_Decode(&h, data + pos, static_cast<int32_t>(n), &o) == 0)
                Touch(o);
        }
    }
    OPUS_Dec_Close(&h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const uint8_t choice = data[0];
    const size_t piece = kPieceSizes[data[1] & 7];
    if (choice & 1)
        FuzzOpus(choice, data + 2, size - 2, piece);
    else
        FuzzG726(choice, data + 2, size - 2, piece);
    return 0;
}
